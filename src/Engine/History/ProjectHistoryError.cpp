#include "Engine/History/ProjectHistoryError.h"

namespace tamrin {

ProjectHistoryError ProjectHistoryError::unsafeHistoryPath(std::string path) {
  std::string description = "Unsafe project history directory: " + path;
  return {Kind::unsafeHistoryPath, std::move(path), std::move(description)};
}

ProjectHistoryError ProjectHistoryError::fileSystem(std::string operation, std::string path,
                                                    std::string reason) {
  std::string description = operation + " failed for " + path + ": " + reason;
  return {Kind::fileSystem, std::move(path), std::move(description)};
}

ProjectHistoryError ProjectHistoryError::notASnapshot(std::string path) {
  std::string description = "Not a version of this project: " + path;
  return {Kind::notASnapshot, std::move(path), std::move(description)};
}

}  // namespace tamrin
