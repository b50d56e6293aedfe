/*
 * Converts PQ and HLG pictures to Rec. 709 by looking colours up in precomputed cubes. The math
 * decodes a signal to linear light, changes the primaries, compresses highlights and encodes
 * again; a baked table holds the results for each transfer function. HDRToneMap is chosen from a
 * tag or a numeric code and applies the matching table.
 */
#include "Engine/Color/HDRToneMap.h"

#include <algorithm>
#include <cmath>

#include "Engine/Color/VideoCubeLUT.h"
#include "Engine/Color/VideoRenderContext.h"
#include "Platform/Media/ColorTags.h"
#include "Platform/Media/PixelBuffer.h"

namespace tamrin {

namespace HDRToneMapMath {

// Returns light as a fraction of the 10000-nit PQ peak; the caller scales it.
double pqInverseEOTF(double code) {
  const double x = std::clamp(code, 0.0, 1.0);
  const double p = std::pow(x, 1 / m2);
  const double d = c2 - c3 * p;
  // Written as a negation so that NaN also ends here.
  if (!(d > 0)) return 0;
  const double n = std::max(p - c1, 0.0);
  return std::pow(n / d, 1 / m1);
}

// The two branches meet at 0.5, where the result is 1/12; rec709FromHLG multiplies by 12, which
// makes that level 1.
double hlgInverseOETF(double signal) {
  const double x = std::clamp(signal, 0.0, 1.0);
  if (x <= 0.5) return x * x / 3;
  return (std::exp((x - hlgC) / hlgA) + hlgB) / 12;
}

// Each row sums to 1, so greys stay grey. Saturated colours can come out negative, and the callers
// raise those to 0.
Triple bt2020ToRec709(const Triple& v) {
  return {1.660491 * v[0] - 0.587641 * v[1] - 0.07285 * v[2], -0.12455 * v[0] + 1.1329 * v[1] - 0.008349 * v[2],
          -0.018151 * v[0] - 0.100579 * v[1] + 1.11873 * v[2]};
}

// Maps whitePoint to exactly 1 and compresses what lies below: with a white point of 12, an input
// of 1 gives about 0.503.
double reinhardExtended(double x, double whitePoint) {
  const double v = std::max(x, 0.0);
  return v * (1 + v / (whitePoint * whitePoint)) / (1 + v);
}

double rec709Encode(double linear) {
  const double v = std::max(linear, 0.0);
  double code = v < 0.018 ? 4.5 * v : 1.099 * std::pow(v, 0.45) - 0.099;
  if (!std::isfinite(code)) code = 0;
  return std::clamp(code, 0.0, 1.0);
}

Triple rec709FromPQ(const Triple& pq) {
  Triple nits{};
  for (int i = 0; i < 3; ++i) nits[i] = pqInverseEOTF(pq[i]) * 10000;
  const Triple rec709 = bt2020ToRec709(nits);
  Triple out{};
  for (int i = 0; i < 3; ++i) {
    out[i] = rec709Encode(reinhardExtended(std::max(rec709[i] / pqRefWhiteNits, 0.0), pqPeakNits / pqRefWhiteNits));
  }
  return out;
}

Triple rec709FromHLG(const Triple& hlg) {
  Triple scene{};
  for (int i = 0; i < 3; ++i) scene[i] = hlgInverseOETF(hlg[i]);
  const Triple rec709 = bt2020ToRec709(scene);
  Triple out{};
  for (int i = 0; i < 3; ++i) out[i] = rec709Encode(reinhardExtended(std::max(12 * rec709[i], 0.0), 12));
  return out;
}

const colorcube::Table& cubeDataPQtoRec709() {
  // Baked at the first call, which bears the whole cost; initialization of the static is
  // thread-safe.
  static const colorcube::Table table = colorcube::bake(cubeDimension, rec709FromPQ);
  return table;
}

const colorcube::Table& cubeDataHLGtoRec709() {
  static const colorcube::Table table = colorcube::bake(cubeDimension, rec709FromHLG);
  return table;
}

}  // namespace HDRToneMapMath

std::optional<HDRToneMap> HDRToneMap::from(const std::optional<std::string>& transferFunction) {
  if (!transferFunction) return std::nullopt;
  if (*transferFunction == platform::kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ) return pq();
  if (*transferFunction == platform::kCVImageBufferTransferFunction_ITU_R_2100_HLG) return hlg();
  return std::nullopt;
}

std::optional<HDRToneMap> HDRToneMap::fromTransferCharacteristics(std::optional<int> code) {
  // An empty code equals neither number and so falls through to nullopt.
  if (code == 16) return pq();
  if (code == 18) return hlg();
  return std::nullopt;
}

std::optional<platform::Image> HDRToneMap::tonemapped(const platform::Image& image) const {
  const auto& cube = kind == Kind::hlg ? HDRToneMapMath::cubeDataHLGtoRec709() : HDRToneMapMath::cubeDataPQtoRec709();
  return applyColorCube(image, HDRToneMapMath::cubeDimension, cube, VideoRenderContext::rec709());
}

// Falls back to the unmapped image when the cube can't be applied.
platform::Image HDRToneMap::apply(const platform::Image& image) const { return tonemapped(image).value_or(image); }

std::optional<platform::Image> HDRToneMap::tonemapped(std::shared_ptr<const platform::PixelBuffer> buffer) const {
  if (!buffer) return std::nullopt;
  return tonemapped(platform::Image::fromPixelBuffer(std::move(buffer), std::nullopt));
}

}  // namespace tamrin
