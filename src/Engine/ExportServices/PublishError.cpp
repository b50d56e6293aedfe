/*
 * Builds the two publishing errors, each with a fixed diagnostic text for what() and a translated
 * sentence made on request.
 */
#include "Engine/ExportServices/PublishError.h"

#include "Localization/L10n.h"

namespace tamrin {

namespace {
constexpr std::string_view kComment = "Export error";
// The %@ marks are filled in order from the arguments errorDescription passes: the path here, the
// path and then the reason below.
constexpr std::string_view kDestinationExists =
    "A file already appeared at %@ while exporting — nothing was overwritten.";
constexpr std::string_view kPublishFailed = "Couldn't move the finished export into place at %@: %@";
}  // namespace

PublishError::PublishError(Case kind, std::string path, std::string reason)
    : kind_(kind), path_(std::move(path)), reason_(std::move(reason)) {
  // Built from the members because the parameters have been moved from. Storing the text lets
  // what() return a pointer that stays valid as long as the error does.
  whatText_ = kind_ == Case::destinationExists ? "destinationExists(" + path_ + ")"
                                               : "publishFailed(" + path_ + ", " + reason_ + ")";
}

PublishError PublishError::destinationExists(std::string path) {
  return {Case::destinationExists, std::move(path), {}};
}

PublishError PublishError::publishFailed(std::string path, std::string reason) {
  return {Case::publishFailed, std::move(path), std::move(reason)};
}

std::string PublishError::errorDescription() const {
  if (kind_ == Case::destinationExists) return L10n::trf(kDestinationExists, std::nullopt, {path_}, kComment);
  return L10n::trf(kPublishFailed, std::nullopt, {path_, reason_}, kComment);
}

}  // namespace tamrin
