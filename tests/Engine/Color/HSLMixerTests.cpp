/*
 * Pins the hue-band mixer at three levels: how a hue is split over eight bands, how one RGB colour
 * is then turned, saturated and brightened, and how the image kernel does the same to a strip of
 * pixels. The scalar functions are held to hand-worked numbers. The kernel test then takes the
 * scalar mix as its reference, so the numbers in the second test also anchor the third. Settings
 * come from a small helper that changes one band and leaves the others at their defaults.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ColorTestSupport.h"
#include "Engine/Color/HSLProcessor.h"
#include "Platform/Image/ScopedUnavailable.h"

namespace tamrin {
namespace {

using Band = HSLAdjustments::Band;

HSLAdjustments mixer(Band band, HSLBand value) {
  HSLAdjustments m;
  m.set(band, value);
  return m;
}

TEST(HSLProcessor, BandWeightsBlendNeighbouringCentres) {
  struct Case {
    double hue;
    std::array<double, 8> weights;
  };
  // Weights fall linearly between neighbouring centres, which are not evenly spaced. Hue 315 lies
  // a quarter of the way from 300 to 360, so the last band gets 0.75 and red, across the wrap,
  // gets 0.25. A hue of -60 wraps to 300.
  const Case cases[] = {
      {0, {1, 0, 0, 0, 0, 0, 0, 0}},      {15, {0.5, 0.5, 0, 0, 0, 0, 0, 0}},
      {60, {0, 0, 1, 0, 0, 0, 0, 0}},     {90, {0, 0, 0.5, 0.5, 0, 0, 0, 0}},
      {300, {0, 0, 0, 0, 0, 0, 0, 1}},    {315, {0.25, 0, 0, 0, 0, 0, 0, 0.75}},
      {360, {1, 0, 0, 0, 0, 0, 0, 0}},    {-60, {0, 0, 0, 0, 0, 0, 0, 1}},
      {255, {0, 0, 0, 0, 0, 0.5, 0.5, 0}},
  };
  for (const auto& c : cases) {
    const auto w = HSLProcessor::bandWeights(c.hue);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(w[i], c.weights[i], 1e-12) << c.hue << " band " << i;
  }
  EXPECT_EQ(HSLProcessor::rgbToHSL(1, 1, 0), (HSLProcessor::Triple{60, 1, 0.5}));
  EXPECT_EQ(HSLProcessor::rgbToHSL(0.3, 0.3, 0.3), (HSLProcessor::Triple{0, 0, 0.3}));
}

TEST(HSLProcessor, ScalarMixRotatesSaturatesAndScalesLuminance) {
  // A full hue setting on a pure red turns the colour by 15° and keeps the channel mean at 1/3, so
  // the mean is taken off before the angle is measured.
  const auto rotated = HSLProcessor::mix(mixer(Band::red, {1, 0, 0}), 1, 0, 0);
  EXPECT_NEAR((rotated[0] + rotated[1] + rotated[2]) / 3, 1.0 / 3, 1e-12);
  // The chroma vector turned by 15° about the grey axis.
  const double a[] = {2.0 / 3, -1.0 / 3, -1.0 / 3};
  double dot = 0, len = 0;
  for (int i = 0; i < 3; ++i) dot += a[i] * (rotated[std::size_t(i)] - 1.0 / 3), len += std::pow(rotated[std::size_t(i)] - 1.0 / 3, 2);
  EXPECT_NEAR(std::acos(dot / (std::sqrt(len) * std::sqrt(2.0 / 3))) * 180 / M_PI, 15, 1e-9);
  EXPECT_GT(rotated[1], rotated[2]);  // toward orange

  // Saturation -1 pulls the channels to their mean, (0.2 + 0.8 + 0.2) / 3 = 0.4, and not to the
  // HSL lightness of 0.5.
  const auto grey = HSLProcessor::mix(mixer(Band::green, {0, -1, 0}), 0.2, 0.8, 0.2);
  for (double v : grey) EXPECT_NEAR(v, 0.4, 1e-12);

  const auto brighter = HSLProcessor::mix(mixer(Band::red, {0, 0, 1}), 0.8, 0, 0);
  EXPECT_NEAR(brighter[0], 1.2, 1e-12);  // rel 1: ×1.5
  const auto half = HSLProcessor::mix(mixer(Band::red, {0, 0, 1}), 1, 0.5, 0.5);
  EXPECT_NEAR(half[0], 1.25, 1e-12);  // rel 0.5: ×1.25
  EXPECT_NEAR(half[1], 0.625, 1e-12);

  // A grey has no chroma and so no hue to pick a band by; even full settings must return it
  // exactly.
  const auto untouched = HSLProcessor::mix(mixer(Band::red, {1, 1, 1}), 0.5, 0.5, 0.5);
  EXPECT_EQ(untouched, (HSLProcessor::Triple{0.5, 0.5, 0.5}));
  // Out-of-range channels are handled without clamping.
  const auto wide = HSLProcessor::mix(mixer(Band::red, {0, 0, 1}), 2, -0.5, -0.5);
  // The relative chroma is 2.5 / 2 = 1.25 and is not capped at 1, so the gain is 1.625 and red
  // becomes 3.25.
  EXPECT_NEAR(wide[0], 2 * (1 + 0.5 * 2.5 / 2), 1e-12);
}

TEST(HSLProcessor, KernelMatchesTheScalarFormAndLeavesGreysAndAlpha) {
  HSLAdjustments m;
  m.set(Band::orange, {0.6, 0.3, -0.4});
  m.set(Band::blue, {-1, 0.5, 0.5});
  m.set(Band::magenta, {0.2, -0.5, 1});
  HSLAdjustments wide = m;
  wide.set(Band::green, {5, 0, 0});  // 75°: beyond the small-angle series
  // Opaque rows, and rows with a translucent pixel (mixed on the straight colour), both give the
  // scalar form's result.
  const std::vector<test::RGBA> opaqueRow{{0.9f, 0.4f, 0.1f, 1}, {0.1f, 0.2f, 0.9f, 1}, {0.8f, 0.1f, 0.6f, 1},
                                          {0.5f, 0.5f, 0.5f, 1}, {1.4f, -0.2f, 0.3f, 1}, {0.2f, 0.9f, 0.3f, 1},
                                          {0.3f, 0.3f, 0.3f, 1}, {0.7f, 0.7f, 0.7f, 1}, {0.8f, 0.1f, 0.1f, 1},
                                          {0.2f, 0.8f, 0.8f, 1}, {0, 0, 1, 1}};
  std::vector<test::RGBA> mixedRowValues = opaqueRow;
  // Premultiplied at alpha 0.5, this is the same straight colour as the first pixel (0.9, 0.4,
  // 0.1).
  mixedRowValues[5] = {0.45f, 0.2f, 0.05f, 0.5f};
  const std::vector<test::RGBA>& mixedRow = mixedRowValues;
  for (const auto* mixer : {&m, &wide}) {
    for (const auto* pixels : {&opaqueRow, &mixedRow}) {
      const auto out = test::render(HSLProcessor::apply(*mixer, test::strip(*pixels)));
      for (std::size_t i = 0; i < pixels->size(); ++i) {
        const auto& p = (*pixels)[i];
        const float a = p[3];
        const auto expected = HSLProcessor::mix(*mixer, p[0] / a, p[1] / a, p[2] / a);
        // The rendered pixels are premultiplied, so the scalar result is multiplied by alpha again
        // before comparing.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[i][std::size_t(c)], expected[std::size_t(c)] * a, 2e-5) << i;
        EXPECT_EQ(out[i][3], a);
      }
      // Pixel 3 is grey and must come through bit for bit, not just within the tolerance used
      // above.
      EXPECT_EQ(out[3], (*pixels)[3]);
    }
  }
  const auto& pixels = mixedRow;
  const auto image = test::strip(pixels);
  // With neutral settings, or with nullopt as the third argument, apply returns the input's own
  // recipe and adds no step.
  EXPECT_TRUE(HSLProcessor::apply(HSLAdjustments{}, image).isSameRecipe(image));
  EXPECT_TRUE(HSLProcessor::apply(m, image, std::nullopt).isSameRecipe(image));
  const auto source = HSLProcessor::kernelSource();
  for (const char* piece : {"hslMixer", "h >= 300.0", "/ 60.0", "else if (h >= 270.0)", "15.0 *", "0.5 *"}) {
    EXPECT_NE(source.find(piece), std::string::npos) << piece;
  }
}

}  // namespace
}  // namespace tamrin
