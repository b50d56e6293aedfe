#pragma once

// Inside the media layer only: what codec configuration records and parameter sets say about
// the pictures (bit depth, chroma), and which of that the container states itself.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// What a sequence parameter set says (NAL unit including its header, emulation prevention in place).
struct SequenceParameters {
  int width = 0;
  int height = 0;
  int chromaFormat = 1;
  int bitDepthLuma = 8;
  int bitDepthChroma = 8;
  int maxSubLayers = 1;                       // HEVC
  std::vector<std::uint8_t> profileTierLevel;  // avcC bytes 1–3, or HEVC's 12 general bytes
};
std::optional<SequenceParameters> parseH264Sps(std::span<const std::uint8_t> nal);
std::optional<SequenceParameters> parseHevcSps(std::span<const std::uint8_t> nal);

// Configuration records from parameter sets (each a NAL unit with its header).
std::vector<std::uint8_t> buildAvcC(const std::vector<std::vector<std::uint8_t>>& sps,
                                    const std::vector<std::vector<std::uint8_t>>& pps,
                                    const SequenceParameters& parameters, int nalLengthSize);
std::vector<std::uint8_t> buildHvcC(const std::vector<std::vector<std::uint8_t>>& vps,
                                    const std::vector<std::vector<std::uint8_t>>& sps,
                                    const std::vector<std::vector<std::uint8_t>>& pps,
                                    const SequenceParameters& parameters, int nalLengthSize);

}  // namespace platform
