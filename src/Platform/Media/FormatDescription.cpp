#include "Platform/Media/FormatDescription.h"

namespace platform {

std::optional<AttachmentValue> FormatDescription::extension(const std::string& key) const {
  const auto it = extensions.find(key);
  if (it == extensions.end()) return std::nullopt;
  return it->second;
}

ColorTags FormatDescription::colorTags() const {
  auto text = [&](const char* key) -> std::optional<std::string> {
    const auto value = extension(key);
    if (!value) return std::nullopt;
    if (const auto* s = std::get_if<std::string>(&*value)) return *s;
    return std::nullopt;
  };
  auto bytes = [&](const char* key) -> std::optional<std::vector<std::uint8_t>> {
    const auto value = extension(key);
    if (!value) return std::nullopt;
    if (const auto* d = std::get_if<std::vector<std::uint8_t>>(&*value)) return *d;
    return std::nullopt;
  };
  ColorTags tags;
  tags.colorPrimaries = text(kCVImageBufferColorPrimariesKey);
  tags.transferFunction = text(kCVImageBufferTransferFunctionKey);
  tags.yCbCrMatrix = text(kCVImageBufferYCbCrMatrixKey);
  if (const auto value = extension(kCMFormatDescriptionExtension_FullRangeVideo))
    if (!std::holds_alternative<std::string>(*value) && !std::holds_alternative<std::vector<std::uint8_t>>(*value))
      tags.fullRangeVideo = attachmentBool(*value);
  tags.masteringDisplayColorVolume = bytes(kCVImageBufferMasteringDisplayColorVolumeKey);
  tags.contentLightLevelInfo = bytes(kCVImageBufferContentLightLevelInfoKey);
  return tags;
}

std::optional<int> FormatDescription::bitsPerComponent() const {
  const auto value = extension(kCMFormatDescriptionExtension_BitsPerComponent);
  if (!value) return std::nullopt;
  if (const auto* i = std::get_if<std::int64_t>(&*value)) return static_cast<int>(*i);
  if (const auto* d = std::get_if<double>(&*value)) return static_cast<int>(*d);
  return std::nullopt;
}

void FormatDescription::setColorTags(const ColorTags& tags) {
  if (tags.colorPrimaries) extensions[kCVImageBufferColorPrimariesKey] = *tags.colorPrimaries;
  if (tags.transferFunction) extensions[kCVImageBufferTransferFunctionKey] = *tags.transferFunction;
  if (tags.yCbCrMatrix) extensions[kCVImageBufferYCbCrMatrixKey] = *tags.yCbCrMatrix;
  if (tags.fullRangeVideo) extensions[kCMFormatDescriptionExtension_FullRangeVideo] = *tags.fullRangeVideo;
  if (tags.masteringDisplayColorVolume)
    extensions[kCVImageBufferMasteringDisplayColorVolumeKey] = *tags.masteringDisplayColorVolume;
  if (tags.contentLightLevelInfo) extensions[kCVImageBufferContentLightLevelInfoKey] = *tags.contentLightLevelInfo;
}

}  // namespace platform
