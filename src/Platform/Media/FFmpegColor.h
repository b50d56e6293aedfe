#pragma once

#include <cstring>

// Inside the media layer only: colour signalling between FFmpeg's codes and the platform's texts.

#include <optional>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixfmt.h>
}

#include "Platform/Media/ColorTags.h"

struct AVStream;
struct AVCodecParameters;

namespace platform {

std::optional<std::string> colorPrimariesName(AVColorPrimaries value);
std::optional<std::string> transferFunctionName(AVColorTransferCharacteristic value);
std::optional<std::string> yCbCrMatrixName(AVColorSpace value);
std::optional<bool> fullRange(AVColorRange value);

AVColorPrimaries colorPrimariesCode(const std::optional<std::string>& name);
AVColorTransferCharacteristic transferFunctionCode(const std::optional<std::string>& name);
AVColorSpace yCbCrMatrixCode(const std::optional<std::string>& name);

// The platform's packing of HDR metadata (24 and 4 bytes, big-endian); nullopt when not set.
std::optional<std::vector<std::uint8_t>> packMasteringDisplay(const AVMasteringDisplayMetadata& metadata);
std::optional<std::vector<std::uint8_t>> packContentLightLevel(const AVContentLightMetadata& metadata);

// What the container states for a stream (colr/vpcC boxes, mdcv/clli side data).
ColorTags containerColorTags(const AVStream* stream);
// What a decoded frame carries (the bitstream's VUI and SEI); only what the frame states.
// A colour field of a stream or frame as FFmpeg stored it: the codes come from the file, and a
// code outside the enum's list (a damaged header may give 255) reads as unspecified instead of
// being loaded as an enum value it cannot hold.
template <class Enum>
Enum storedColorCode(const Enum& field, int count, Enum unspecified) {
  int code = 0;
  static_assert(sizeof(Enum) == sizeof(int));
  std::memcpy(&code, &field, sizeof code);
  return code >= 0 && code < count ? static_cast<Enum>(code) : unspecified;
}

ColorTags frameColorTags(const AVFrame* frame);
// Frame first, member by member, else the container.
ColorTags mergedColorTags(const ColorTags& frame, const ColorTags& container);

}  // namespace platform
