#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "Engine/Color/ColorCubeBaking.h"
#include "Platform/Image/Image.h"

namespace platform {
class PixelBuffer;
}

namespace tamrin {

// Constants, per-pixel maths and the two baked cubes that map PQ or HLG BT.2020 frames to
// BT.709 SDR: inverse transfer, primaries, an extended Reinhard curve, BT.709 encoding.
namespace HDRToneMapMath {

using Triple = std::array<double, 3>;

inline constexpr double m1 = 0.1593017578125;
inline constexpr double m2 = 78.84375;
inline constexpr double c1 = 0.8359375;
inline constexpr double c2 = 18.8515625;
inline constexpr double c3 = 18.6875;
inline constexpr double hlgA = 0.17883277;
inline constexpr double hlgB = 0.28466892;
inline constexpr double hlgC = 0.55991073;
inline constexpr double pqRefWhiteNits = 203;
inline constexpr double pqPeakNits = 1000;
inline constexpr int cubeDimension = 33;

// PQ code → linear luminance, 1 = 10,000 cd/m².
double pqInverseEOTF(double code);
// HLG signal → scene-linear 0…1 (no system gamma).
double hlgInverseOETF(double signal);
Triple bt2020ToRec709(const Triple& rgb);
double reinhardExtended(double x, double whitePoint);
// BT.709 code of a linear value, clamped to 0…1 (non-finite → 0).
double rec709Encode(double linear);
Triple rec709FromPQ(const Triple& pq);
Triple rec709FromHLG(const Triple& hlg);

// 33³ RGBA float entries, red fastest; baked once per process on first use.
const colorcube::Table& cubeDataPQtoRec709();
const colorcube::Table& cubeDataHLGtoRec709();

}  // namespace HDRToneMapMath

// The tone map of one HDR transfer function.
struct HDRToneMap {
  enum class Kind { pq, hlg };
  Kind kind;

  static constexpr HDRToneMap pq() { return {Kind::pq}; }
  static constexpr HDRToneMap hlg() { return {Kind::hlg}; }
  // From a pixel buffer's transfer-function attachment.
  static std::optional<HDRToneMap> from(const std::optional<std::string>& transferFunction);
  // From an H.273 transfer-characteristics code: 16 PQ, 18 HLG.
  static std::optional<HDRToneMap> fromTransferCharacteristics(std::optional<int> code);

  // The image's codes through the cube, the result BT.709-encoded; nothing when the filter
  // cannot be made.
  std::optional<platform::Image> tonemapped(const platform::Image& image) const;
  platform::Image apply(const platform::Image& image) const;
  // The buffer read without colour management, then tone-mapped.
  std::optional<platform::Image> tonemapped(std::shared_ptr<const platform::PixelBuffer> buffer) const;

  bool operator==(const HDRToneMap&) const = default;
};

}  // namespace tamrin
