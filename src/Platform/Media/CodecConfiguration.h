#pragma once

// Inside the media layer only: what codec configuration records and parameter sets say about
// the pictures (bit depth, chroma), and which of that the container states itself.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "Platform/Media/FourCharCode.h"

namespace platform {

struct PictureFormat {
  std::optional<int> bitDepth;
  std::optional<std::string> chromaSubsampling;  // "4:2:0", "4:2:2", "4:4:4", "4:0:0"
  // True when the record states the depth itself (the BitsPerComponent extension).
  bool stated = false;
};

PictureFormat pictureFormatFromAvcC(std::span<const std::uint8_t> avcC);
PictureFormat pictureFormatFromHvcC(std::span<const std::uint8_t> hvcC);
// The vpcC payload including its version and flags.
PictureFormat pictureFormatFromVpcC(std::span<const std::uint8_t> vpcC);
PictureFormat pictureFormatFromProRes(FourCharCode subtype);

}  // namespace platform
