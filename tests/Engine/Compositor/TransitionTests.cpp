#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Color/LumaCut.h"
#include "Engine/Color/VideoRenderContext.h"
#include "Engine/Compositor/ShapeWipe.h"
#include "Engine/Compositor/ViziVideoCompositor.h"
#include "Engine/Compositor/ZoomPunchCurve.h"
#include "Platform/Image/RenderContext.h"

namespace tamrin {
namespace {

using platform::CGRect;
using platform::Image;
using RGBA = std::array<float, 4>;

Image flat(long w, long h, RGBA c) {
  std::vector<float> data;
  for (long i = 0; i < w * h; ++i) data.insert(data.end(), c.begin(), c.end());
  return Image::fromRGBA(w, h, std::move(data), std::nullopt);
}

// Rows top first.
std::vector<RGBA> pixels(const Image& image, const CGRect& rect) {
  const auto f = VideoRenderContext::context().renderRGBA(image, rect, std::nullopt);
  std::vector<RGBA> out;
  for (std::size_t i = 0; i + 3 < f.size(); i += 4) out.push_back({f[i], f[i + 1], f[i + 2], f[i + 3]});
  return out;
}

void expectPixel(const RGBA& p, const RGBA& c, const std::string& what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(p[i], c[i], 2e-3) << what << " channel " << i;
}

constexpr RGBA red{1, 0, 0, 1}, blue{0, 0, 1, 1};
const CGRect R{{0, 0}, {20, 10}};

TEST(ZoomPunchCurve, ScaleAndShutterPlans) {
  EXPECT_DOUBLE_EQ(ZoomPunchCurve::scale(0.5), 2.4);
  EXPECT_DOUBLE_EQ(ZoomPunchCurve::scale(0.25), 1.35);
  EXPECT_DOUBLE_EQ(ZoomPunchCurve::scale(0), 1);
  EXPECT_DOUBLE_EQ(ZoomPunchCurve::scale(1), 1);

  const auto mid = ZoomPunchCurve::shutterSamples(0.5).samples();
  const double fractions[] = {0.422857142857, 0.448571428571, 0.474285714286, 0.5, 0.525714285714, 0.551428571429, 0.577142857143};
  const double weights[] = {0.04, 0.12, 0.2, 0.28, 0.2, 0.12, 0.04};
  ASSERT_EQ(mid.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_NEAR(mid[i].fraction, fractions[i], 1e-9) << i;
    EXPECT_NEAR(mid[i].weight, weights[i], 1e-12) << i;
    EXPECT_EQ(mid[i].layer, i < 3 ? ZoomPunchCurve::Layer::outgoing : ZoomPunchCurve::Layer::incoming) << i;
  }
  const auto still = ZoomPunchCurve::shutterSamples(0.01);
  EXPECT_EQ(still, (ZoomPunchCurve::Plan{{0.01, 1, ZoomPunchCurve::Layer::outgoing}, {}}));
  EXPECT_EQ(ZoomPunchCurve::shutterSamples(0.02).samples().size(), 7u);
  for (const double x : {0.0, 0.02, 0.3, 0.5, 0.93, 1.0}) {
    double total = 0;
    for (const auto& s : ZoomPunchCurve::shutterSamples(x).samples()) total += s.weight;
    EXPECT_NEAR(total, 1, 1e-12) << x;
  }
}

TEST(Transition, EveryKindReturnsItsEndPicturesAtTheEnds) {
  // Large enough that the spin's 2 % margin is more than a pixel of resampling.
  const CGRect R{{0, 0}, {200, 100}};
  const auto O = flat(200, 100, red), I = flat(200, 100, blue);
  for (std::size_t k = 0; k < transitionKindCount; ++k) {
    TransitionRenderParams p;
    p.kind = static_cast<TransitionKind>(k);
    const auto& S = VideoRenderContext::rec709();
    EXPECT_TRUE(ViziVideoCompositor::transition(p, O, I, 0, R, S).isSameRecipe(O)) << k;
    EXPECT_TRUE(ViziVideoCompositor::transition(p, O, I, -0.2, R, S).isSameRecipe(O)) << k;
    EXPECT_TRUE(ViziVideoCompositor::transition(p, O, I, 1, R, S).isSameRecipe(I)) << k;
    // Midway every kind draws a picture that covers the frame.
    const auto mid = pixels(ViziVideoCompositor::transition(p, O, I, 0.5, R, S), R);
    for (std::size_t i = 0; i < mid.size(); ++i) ASSERT_NEAR(mid[i][3], 1, 2e-3) << k << " pixel " << i;
  }
}

TEST(Transition, KindsDrawTheirPicturesWhereTheyBelong) {
  const auto smoke = [](TransitionKind kind, double f) { return pixels(ViziVideoCompositor::smokeRender(kind, f, {20, 10}), R); };
  for (const auto& px : smoke(TransitionKind::dipToBlack, 0.5)) expectPixel(px, {0, 0, 0, 1}, "dip to black");
  for (const auto& px : smoke(TransitionKind::flash, 0.5)) expectPixel(px, {1, 1, 1, 1}, "flash");
  // A wipe up at 0.3 shows the incoming picture in the bottom three rows of ten.
  const auto wipe = smoke(TransitionKind::wipeUp, 0.3);
  const RGBA outgoing = smoke(TransitionKind::wipeUp, 0)[0], incoming = smoke(TransitionKind::wipeUp, 1)[0];
  for (int y = 0; y < 10; ++y) expectPixel(wipe[y * 20 + 5], y >= 7 ? incoming : outgoing, "wipe row " + std::to_string(y));
  // A push left at 0.25: the incoming picture's left quarter at the right edge.
  const auto push = smoke(TransitionKind::pushLeft, 0.25);
  expectPixel(push[5 * 20 + 14], outgoing, "push left of the seam");
  expectPixel(push[5 * 20 + 15], incoming, "push right of the seam");
}

// A zoom enlarges the whole canvas as sharply as an enlarged picture: stripes of four pixels a
// cycle (which two bilinear taps flatten between pixels) keep their contrast where they grow,
// midway through a zoom in, both pictures at 1.15.
TEST(Transition, AZoomEnlargesTheCanvasSharply) {
  const auto stripe = [](double q) { return float(0.5 + 0.4 * std::cos(M_PI / 2 * q)); };
  std::vector<float> data;
  for (long j = 0; j < 100; ++j)
    for (long i = 0; i < 200; ++i) data.insert(data.end(), {stripe(double(i)), 0.5f, 0.5f, 1});
  const Image stripes = Image::fromRGBA(200, 100, std::move(data), std::nullopt);
  const CGRect R{{0, 0}, {200, 100}};
  TransitionRenderParams p;
  p.kind = TransitionKind::zoomIn;
  const auto px = pixels(ViziVideoCompositor::transition(p, stripes, stripes, 0.5, R, VideoRenderContext::rec709()), R);
  double worst = 0;
  for (long x = 40; x < 160; ++x) {
    const double q = (x + 0.5 - 100) / 1.15 + 100 - 0.5;
    worst = std::max(worst, double(std::abs(px[std::size_t(50 * 200 + x)][0] - stripe(q))));
  }
  EXPECT_LT(worst, 0.03);
}

// A push moves each picture by whole pixels: stripes two pixels a cycle keep every sample as it
// is (taps between pixels would flatten them) on either side of the seam, and neither picture
// leaves a gap or an overlap, at a move that falls between pixels.
TEST(Transition, APushShiftsThePicturesByWholePixels) {
  const auto stripes = [](float hi) {
    std::vector<float> data;
    for (long j = 0; j < 10; ++j)
      for (long i = 0; i < 200; ++i) data.insert(data.end(), {i % 2 ? hi : 0.0f, 0.25f, 0.5f, 1});
    return Image::fromRGBA(200, 10, std::move(data), std::nullopt);
  };
  const CGRect R{{0, 0}, {200, 10}};
  TransitionRenderParams p;
  p.kind = TransitionKind::pushLeft;
  const double f = 0.2537;  // 50.74 pixels
  const auto px = pixels(ViziVideoCompositor::transition(p, stripes(1), stripes(0.5f), f, R, VideoRenderContext::rec709()), R);
  const long seam = 200 - 51;
  for (long x = 0; x < 200; ++x) {
    const long from = x < seam ? x + 51 : x - seam;
    const float expected = from % 2 ? (x < seam ? 1.0f : 0.5f) : 0.0f;
    EXPECT_NEAR(px[std::size_t(5 * 200 + x)][0], expected, 1e-5) << x;
    EXPECT_NEAR(px[std::size_t(5 * 200 + x)][3], 1, 1e-5) << x;
  }
}

TEST(Transition, AnIrisFromACornerGrowsAcrossTheWholeDiagonal) {
  const auto iris = [](double f) {
    return pixels(ViziVideoCompositor::smokeRender(TransitionKind::irisPunch, f, {20, 10}, std::nullopt,
                                                   ZoomPunchAnchor::make(0, 0), -1.0),
                  R);
  };
  const RGBA outgoing = iris(0)[0], incoming = iris(1)[0];
  // Halfway (eased 0.5) the hard-edged circle about the bottom-left corner reaches half the diagonal.
  const auto half = iris(0.5);
  expectPixel(half[9 * 20 + 0], incoming, "next to the anchor");
  expectPixel(half[0 * 20 + 19], outgoing, "the far corner");
  // Nearly at the end it covers even the far corner.
  expectPixel(iris(0.97)[0 * 20 + 19], incoming, "far corner at the end");
}

TEST(Transition, LumaCutWithoutSoftnessUsesAQuarter) {
  // A horizontal ramp of greys: each pixel's mix follows the luma-cut alpha at softness 0.25.
  std::vector<float> data;
  for (int x = 0; x < 20; ++x) {
    const float v = x / 19.0f;
    data.insert(data.end(), {v, v, v, 1});
  }
  const auto O = Image::fromRGBA(20, 1, data, std::nullopt), I = flat(20, 1, {1, 0, 1, 1});
  const CGRect strip{{0, 0}, {20, 1}};
  const double f = 0.4;
  TransitionRenderParams p;
  p.kind = TransitionKind::lumaCut;
  const auto out = pixels(ViziVideoCompositor::transition(p, O, I, f, strip, VideoRenderContext::rec709()), strip);
  for (int x = 0; x < 20; ++x) {
    const double v = x / 19.0;
    const double a = LumaCut::alpha(v, v, v, LumaCut::rec709Weights, f, 0.25, LumaCutDirection::lightsFirst);
    EXPECT_NEAR(out[x][1], v * (1 - a), 3e-3) << x;  // green: the outgoing grey where the incoming is not
  }
  EXPECT_DOUBLE_EQ(LumaCut::halfSoftness(0.25), 0.125);
}

TEST(Transition, AlignedDissolvesOnlyWithTrustedConfidence) {
  std::vector<float> data;
  for (int i = 0; i < 20 * 10; ++i) data.insert(data.end(), {float(i % 20) / 19, 0.5f, float(i / 20) / 9, 1});
  const auto O = Image::fromRGBA(20, 10, data, std::nullopt);
  const auto I = flat(20, 10, blue);
  const auto plain = pixels(ViziVideoCompositor::smokeRender(TransitionKind::dissolve, 0.5, {20, 10}, std::nullopt,
                                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, O, I), R);
  const auto low = ClipTransitionAlignment::make(0.2, 0, 0.4), trusted = ClipTransitionAlignment::make(0.2, 0, 0.9);
  const auto untrusted = pixels(ViziVideoCompositor::smokeRender(TransitionKind::dissolve, 0.5, {20, 10}, low,
                                                                std::nullopt, std::nullopt, std::nullopt, std::nullopt, O, I), R);
  const auto shifted = pixels(ViziVideoCompositor::smokeRender(TransitionKind::dissolve, 0.5, {20, 10}, trusted,
                                                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, O, I), R);
  EXPECT_EQ(untrusted, plain);
  EXPECT_NE(shifted, plain);
}

TEST(ShapeWipe, RadialMasksGrowFromNothingAndInvertedOnesCloseToAPoint) {
  const CGRect E{{0, 0}, {40, 20}};
  EXPECT_EQ(ShapeWipe::authored(std::nullopt), ShapeWipe::defaultMask());
  EXPECT_FALSE(ShapeWipe::mask(ShapeWipe::defaultMask(), 0, E));
  EXPECT_FALSE(ShapeWipe::mask(ShapeWipe::defaultMask(), std::nan(""), E));
  EXPECT_FALSE(ShapeWipe::mask(ShapeWipe::defaultMask(), 0.5, CGRect{{0, 0}, {0, 20}}));
  // At the end the default shape covers the frame.
  const auto full = ShapeWipe::mask(ShapeWipe::defaultMask(), 1, E);
  ASSERT_TRUE(full);
  for (const auto& px : pixels(*full, E)) ASSERT_GT(px[3], 0.95);  // the core's edge reaches the corners
  // Inverted at progress 1: a vanishing hole, the frame all opaque.
  const auto hole = ShapeWipe::mask(ClipMask::radial(0.5, 0.5, 0.35, 0.35, 0, 0.25, true), 1, E);
  ASSERT_TRUE(hole);
  for (const auto& px : pixels(*hole, E)) ASSERT_NEAR(px[3], 1, 2e-3);
  // A linear wipe halfway sits where it was drawn: one side opaque, the other clear.
  const auto half = pixels(*ShapeWipe::mask(ClipMask::linear(0.5, 0.5, 0, 0.01, false), 0.5, E), E);
  EXPECT_NE(std::lround(half[10 * 40 + 2][3]), std::lround(half[10 * 40 + 37][3]));
}

}  // namespace
}  // namespace tamrin
