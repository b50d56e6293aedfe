#pragma once

// The static metadata an HDR10 movie carries beside its pictures, as the encoder takes them:
// the mastering display colour volume (Display P3 primaries, D65 white, a luminance range) and
// the content light level, both big-endian as in HEVC SEI and the "mdcv"/"clli" boxes.

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace tamrin {

struct HDR10Metadata {
  std::vector<std::uint8_t> mdcv;  // 24 bytes
  std::vector<std::uint8_t> clli;  // 4 bytes

  // Luminance in cd/m²; each must give 0…4,294,967,295 in units of 0.0001 after rounding, else
  // std::invalid_argument (a NaN or an out-of-range number would otherwise wrap silently).
  static std::vector<std::uint8_t> masteringDisplayColorVolume(double maxNits = 1000, double minNits = 0.0001);
  static std::vector<std::uint8_t> contentLightLevelInfo(std::uint16_t maxCLL, std::uint16_t maxFALL);
  static HDR10Metadata defaultHDR10();

  bool operator==(const HDR10Metadata&) const = default;
};

}  // namespace tamrin
