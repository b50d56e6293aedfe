#include "Engine/History/ProjectHistoryError.h"

#include <optional>

#include "Localization/L10n.h"

namespace tamrin {
namespace {

constexpr const char* comment = "Project version history error";

}  // namespace

ProjectHistoryError ProjectHistoryError::unsafeHistoryPath(std::string path) {
  std::string description = L10n::trf("Unsafe project history directory: %@", std::nullopt, {path}, comment);
  return {Kind::unsafeHistoryPath, std::move(path), std::move(description)};
}

ProjectHistoryError ProjectHistoryError::fileSystem(std::string operation, std::string path,
                                                    std::string reason) {
  // The person is told whether a version could not be read or not be kept; the call is for the logs.
  const bool reading = operation == "read" || operation == "open";
  std::string description = L10n::trf(reading ? "“%@” could not be read: %@" : "“%@” could not be written: %@",
                                      std::nullopt, {path, reason}, comment);
  return {Kind::fileSystem, std::move(path), std::move(description)};
}

ProjectHistoryError ProjectHistoryError::notASnapshot(std::string path) {
  std::string description = L10n::trf("Not a version of this project: %@", std::nullopt, {path}, comment);
  return {Kind::notASnapshot, std::move(path), std::move(description)};
}

}  // namespace tamrin
