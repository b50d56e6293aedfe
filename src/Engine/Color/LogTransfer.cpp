/*
 * Converts S-Log3 codes to encoded output in three stages: the log curve is undone per channel, a
 * 3×3 matrix changes the primaries, and an output curve encodes the result. rec709Encoded,
 * bt2020PQEncoded and bt2020HLGEncoded run the chain for one colour. The cube functions bake it
 * over the grid on first use, and the image functions send pixels through the baked table, so the
 * formulas are not evaluated per pixel.
 */
#include "Engine/Color/LogTransfer.h"

#include <algorithm>
#include <cmath>

#include "Engine/Color/HDRToneMap.h"
#include "Engine/Color/VideoCubeLUT.h"
#include "Engine/Color/VideoRenderContext.h"

namespace tamrin::LogTransfer {

namespace {

Triple multiply(const double m[9], double r, double g, double b) {
  return {m[0] * r + m[1] * g + m[2] * b, m[3] * r + m[4] * g + m[5] * b, m[6] * r + m[7] * g + m[8] * b};
}

// Row-major, red output first. Each row of both matrices sums to 1 within 0.00004, so neutral
// greys stay neutral. The negative terms can push saturated colours below 0, which the output
// stages have to handle.
constexpr double kToRec709[9] = {1.6269474097,  -0.3578047734, -0.2691087390, -0.1285864329, 1.4080921353,
                                 -0.2795057024, 0.0124562151,  -0.0837633575, 1.0713071424};
constexpr double kToBT2020[9] = {0.9600364531,  0.1195324743,  -0.0795689274, -0.0522377449, 1.2642714545,
                                 -0.2120337096, -0.0288442946, -0.0595291476, 1.0883734421};

Triple linear(double r, double g, double b) { return {sLog3InverseOETF(r), sLog3InverseOETF(g), sLog3InverseOETF(b)}; }

platform::Image applyCube(const colorcube::Table& cube, const platform::ColorSpace& space, const platform::Image& image) {
  return applyColorCube(image, cubeDimension, cube, space).value_or(image);
}

}  // namespace

double sLog3InverseOETF(double v) {
  const double code = v * 1023;
  // The two segments meet at code 171.21, where both give 0.01125. Code 420 gives 0.19 − 0.01 =
  // 0.18, and code 95 on the straight part gives 0.
  if (code >= 171.2102946929) return std::pow(10.0, (code - 420) / 261.5) * 0.19 - 0.01;
  return (code - 95) * 0.01125 / (171.2102946929 - 95);
}

Triple sGamut3CineToRec709(double r, double g, double b) { return multiply(kToRec709, r, g, b); }
Triple sGamut3CineToBT2020(double r, double g, double b) { return multiply(kToBT2020, r, g, b); }

// An input of 0.18 is scaled to 0.27 and comes out near 0.40. The fraction tends to 2.51 / 2.43,
// slightly above 1, so the upper clamp is needed for bright input. rec709Encoded uses the result
// as the final code, with no further curve.
double acesFilmic(double x) {
  const double v = std::max(x, 0.0) * acesFilmicExposure;
  return std::clamp(v * (2.51 * v + 0.03) / (v * (2.43 * v + 0.59) + 0.14), 0.0, 1.0);
}

double pqOETF(double y) {
  using namespace HDRToneMapMath;
  // An input of 1 stands for 10000 nits. Negative input is raised to 0 because pow of a negative
  // base with a fractional exponent is NaN.
  const double p = std::pow(std::max(y, 0.0), m1);
  return std::pow((c1 + c2 * p) / (1 + c3 * p), m2);
}

double hlgOETF(double x) {
  using namespace HDRToneMapMath;
  if (x < 0) return 0;
  // The square-root segment ends at 1/12 with the value 0.5, where the logarithm takes over.
  if (x <= 1.0 / 12.0) return std::sqrt(3 * x);
  return hlgA * std::log(12 * x - hlgB) + hlgC;
}

Triple rec709Encoded(double r, double g, double b) {
  const Triple l = linear(r, g, b);
  const Triple m = sGamut3CineToRec709(l[0], l[1], l[2]);
  return {acesFilmic(m[0]), acesFilmic(m[1]), acesFilmic(m[2])};
}

Triple bt2020PQEncoded(double r, double g, double b) {
  const Triple l = linear(r, g, b);
  const Triple m = sGamut3CineToBT2020(l[0], l[1], l[2]);
  Triple out{};
  // Scene value 0.9 becomes 203 nits, so pqOETF receives 0.0203.
  for (int i = 0; i < 3; ++i) out[i] = std::clamp(pqOETF(std::max(m[i], 0.0) * pqNitsPerScene / 10000), 0.0, 1.0);
  return out;
}

Triple bt2020HLGEncoded(double r, double g, double b) {
  const Triple l = linear(r, g, b);
  const Triple m = sGamut3CineToBT2020(l[0], l[1], l[2]);
  Triple out{};
  // Scene value 0.9 is scaled to 1/12, the joint of the HLG curve, and so encodes to about 0.5.
  for (int i = 0; i < 3; ++i) out[i] = m[i] < 0 ? 0.0 : std::clamp(hlgOETF(m[i] * hlgSceneScale), 0.0, 1.0);
  return out;
}

const colorcube::Table& cubeData() {
  // A function-local static makes concurrent first callers wait for one bake, and the returned
  // reference stays good for the life of the process.
  static const colorcube::Table t = colorcube::bake(cubeDimension, [](const Triple& c) { return rec709Encoded(c[0], c[1], c[2]); });
  return t;
}

const colorcube::Table& cubeDataPQ() {
  static const colorcube::Table t = colorcube::bake(cubeDimension, [](const Triple& c) { return bt2020PQEncoded(c[0], c[1], c[2]); });
  return t;
}

const colorcube::Table& cubeDataHLG() {
  static const colorcube::Table t = colorcube::bake(cubeDimension, [](const Triple& c) { return bt2020HLGEncoded(c[0], c[1], c[2]); });
  return t;
}

platform::Image sLog3SGamut3ToRec709(const platform::Image& image) {
  return applyCube(cubeData(), VideoRenderContext::rec709(), image);
}

platform::Image sLog3SGamut3ToBT2020PQ(const platform::Image& image) {
  return applyCube(cubeDataPQ(), platform::ColorSpace::rec2100PQ(), image);
}

platform::Image sLog3SGamut3ToBT2020HLG(const platform::Image& image) {
  return applyCube(cubeDataHLG(), platform::ColorSpace::rec2100HLG(), image);
}

}  // namespace tamrin::LogTransfer
