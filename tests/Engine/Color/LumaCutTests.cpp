/*
 * Checks a transition that reveals the incoming picture by brightness: progress moves a soft edge
 * through the luma range, and each pixel's alpha says how far it has turned. The scalar alpha is
 * tested for its end points, easing and softness limits, and then serves as the reference for the
 * kernel's mask. The last test covers which luma weights go with a working space.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ColorTestSupport.h"
#include "Engine/Color/LumaCut.h"
#include "Platform/Image/ScopedUnavailable.h"

namespace tamrin {
namespace {

using D = LumaCutDirection;

double alphaAt(double y, double progress, D direction, double softness = LumaCut::defaultSoftness) {
  // A grey of luma y under the BT.709 weights.
  return LumaCut::alpha(y, y, y, LumaCut::rec709Weights, progress, softness, direction);
}

TEST(LumaCut, SweepsTheEdgeThroughTheBrightnessRange) {
  for (D d : {D::lightsFirst, D::shadowsFirst}) {
    for (double y : {0.0, 0.3, 1.0, 4.0}) {
      // Progress at or beyond either end must give exactly 0 or 1, even for luma 4, or a trace of
      // the other picture would remain. NaN counts as finished.
      EXPECT_EQ(alphaAt(y, 0, d), 0) << y;
      EXPECT_EQ(alphaAt(y, -0.3, d), 0) << y;
      EXPECT_EQ(alphaAt(y, 1, d), 1) << y;
      EXPECT_EQ(alphaAt(y, 1.7, d), 1) << y;
      EXPECT_EQ(alphaAt(y, NAN, d), 1) << y;
    }
  }
  // Eased progress at 0.5 is 0.5, and the centre of the edge is then at white, so its width has no
  // effect there.
  for (double softness : {0.0, 0.25, 0.9}) EXPECT_NEAR(alphaAt(1, 0.5, D::lightsFirst, softness), 0.5, 1e-9);

  // Default softness: white starts to show the incoming picture at eased progress 0.4.
  const double p = std::sqrt(0.4 / 2);  // 2p² = 0.4
  EXPECT_EQ(alphaAt(1, p - 1e-6, D::lightsFirst), 0);
  EXPECT_GT(alphaAt(1, p + 1e-3, D::lightsFirst), 0);
  // Lights first keeps black until the end; shadows first turns it first.
  EXPECT_LT(alphaAt(0, 0.99, D::lightsFirst), 1);
  EXPECT_GT(alphaAt(0, 0.3, D::shadowsFirst), alphaAt(1, 0.3, D::shadowsFirst));

  // Zero and negative softness are raised to a tiny positive half width, so the edge never has
  // zero width; large values and NaN end at 0.5.
  EXPECT_EQ(LumaCut::halfSoftness(-1), 0.0000001);
  EXPECT_EQ(LumaCut::halfSoftness(0), 0.0000001);
  EXPECT_EQ(LumaCut::halfSoftness(0.4), 0.2);
  for (double s : {1.0, 2.0, double(NAN)}) EXPECT_EQ(LumaCut::halfSoftness(s), 0.5);
  // 2 × 0.25² = 0.125, and mirrored 1 - 2 × 0.25² = 0.875.
  EXPECT_EQ(LumaCut::easedProgress(0.25), 0.125);
  EXPECT_EQ(LumaCut::easedProgress(0.75), 0.875);
}

TEST(LumaCut, KernelMaskMatchesTheScalarForm) {
  const std::vector<test::RGBA> pixels{{0, 0, 0, 1}, {0.3f, 0.6f, 0.1f, 1}, {1, 1, 1, 1}, {2.5f, 0.4f, 0.2f, 1}};
  for (D d : {D::lightsFirst, D::shadowsFirst}) {
    for (double progress : {0.3, 0.55, 0.8}) {
      const auto mask = LumaCut::mask(test::strip(pixels), progress, 0.5, d, VideoRenderContext::rec709());
      ASSERT_TRUE(mask);
      const auto out = test::render(*mask);
      for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The mask carries its value in alpha alone; the colour stays black.
        EXPECT_EQ(out[i][0], 0);
        EXPECT_NEAR(out[i][3], LumaCut::alpha(pixels[i][0], pixels[i][1], pixels[i][2], LumaCut::rec709Weights, progress, 0.5, d), 1e-5);
      }
    }
  }
  // The kernel is unavailable from here to the end of the test, and mask must then return nothing.
  platform::ScopedUnavailable missing(platform::ScopedUnavailable::Kind::kernel, "lumaCutMask");
  EXPECT_FALSE(LumaCut::mask(test::strip(pixels), 0.5, 0.5, D::lightsFirst, VideoRenderContext::rec709()));
}

TEST(LumaCut, WeightsFollowTheWorkingSpace) {
  EXPECT_TRUE(LumaCut::uses2020(VideoRenderContext::linearRec2020()));
  EXPECT_TRUE(LumaCut::uses2020(platform::ColorSpace::linearRec2020()));  // same name, another object
  EXPECT_FALSE(LumaCut::uses2020(VideoRenderContext::rec709()));
  EXPECT_FALSE(LumaCut::uses2020(platform::ColorSpace{platform::ColorSpace::Primaries::bt2020, platform::ColorSpace::Transfer::linear, ""}));
  EXPECT_EQ(LumaCut::weights(VideoRenderContext::linearRec2020()).r, 0.2627);
  const auto source = LumaCut::kernelSource();
  // The weights are written into the kernel text with six decimals.
  for (const char* piece : {"lumaCutMask", "0.262700", "0.715200", "1.000000"}) EXPECT_NE(source.find(piece), std::string::npos);
}

}  // namespace
}  // namespace tamrin
