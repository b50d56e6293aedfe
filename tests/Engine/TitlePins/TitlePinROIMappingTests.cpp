/*
 * Checks how a box drawn on the render canvas becomes a tracking region in the raw source frame.
 * effectiveROI takes the box, a base clip, a source time and the raw and render sizes; it returns
 * either a region in fractions of the raw frame together with its outline back on the canvas, or a
 * rejection. The tests cover the mapping through fit, crop and quarter turn, the sizes below which
 * a box is refused, and the polygon clipping that keeps points inside the unit square.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include "Engine/TitlePins/TitlePinROIMapping.h"

namespace tamrin {
namespace {

using platform::CGPoint;
using platform::CGRectMake;
using platform::CGSize;
using platform::CMTime;
using R = TitlePinROIMapping::Rejection;

CMTime at(double seconds) { return platform::CMTimeMakeWithSeconds(seconds, 600); }

// Plays source 5 to 15 s at normal speed on timeline 10 to 20 s. Source time 7 s, which the tests
// pass, is therefore timeline 10 + (7 - 5) = 12 s. Geometry and orientation are what varies
// between tests.
PinnedBaseLayerRef baseClip(ClipTransform geometry = ClipTransform::identity(),
                            platform::CGAffineTransform orientation = platform::CGAffineTransform::identity()) {
  return PinnedBaseLayerRef(platform::UUID::random(), {at(10), at(10)}, at(5),
                            SpeedMap(at(10), SpeedSpec(1.0), std::nullopt), orientation, geometry, std::nullopt,
                            std::nullopt, std::nullopt);
}

ClipTransform fitted() {
  ClipTransform t;
  t.fitMode = ClipTransform::FitMode::fit;
  return t;
}

const CGSize kHD{1920, 1080};

std::optional<R> rejectionOf(const TitlePinROIMapping::Result& result) {
  if (const auto* r = std::get_if<R>(&result)) return *r;
  return std::nullopt;
}

TEST(TitlePinROIMappingTest, IdentityChainDividesTheBoxByTheRawSize) {
  const auto result = TitlePinROIMapping::effectiveROI(CGRectMake(96, 216, 384, 108), baseClip(), at(7), kHD, kHD);
  ASSERT_TRUE(std::holds_alternative<TitlePinROIMapping::EffectiveROI>(result));
  const auto& roi = std::get<TitlePinROIMapping::EffectiveROI>(result);
  EXPECT_NEAR(roi.roi.x, 0.05, 1e-12);
  EXPECT_NEAR(roi.roi.y, 0.2, 1e-12);
  EXPECT_NEAR(roi.roi.width, 0.2, 1e-12);
  EXPECT_NEAR(roi.roi.height, 0.1, 1e-12);
  const std::vector<CGPoint> expected{{96, 216}, {480, 216}, {480, 324}, {96, 324}};
  ASSERT_EQ(roi.renderQuad.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(roi.renderQuad[i].x, expected[i].x, 1e-9) << i;
    EXPECT_NEAR(roi.renderQuad[i].y, expected[i].y, 1e-9) << i;
  }
}

TEST(TitlePinROIMappingTest, RefusalsAndTheTrackableSize) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    platform::CGRect box;
    CGSize raw;
    CGSize render;
    ClipTransform geometry;
    std::optional<R> expected;
  };
  // The smallest accepted side is 8 pixels at analysis size: 32 of a 1920 source at a quarter is
  // 8, while 31 is 7.75. A box without area counts as outside the source, not as too small. In the
  // last row the fit scale is 1e-7 / 1920, about 5e-11, too close to zero for the mapping to be
  // inverted usefully.
  const Case cases[] = {
      {"32 × 32 of a 1920 source, analysed at a quarter", CGRectMake(100, 100, 32, 32), kHD, kHD, {}, std::nullopt},
      {"31 wide", CGRectMake(100, 100, 31, 32), kHD, kHD, {}, R::tooSmall},
      {"31 high", CGRectMake(100, 100, 32, 31), kHD, kHD, {}, R::tooSmall},
      {"a 480 source is analysed unscaled", CGRectMake(10, 10, 8, 8), {480, 270}, {480, 270}, {}, std::nullopt},
      {"7 pixels of a 480 source", CGRectMake(10, 10, 7, 8), {480, 270}, {480, 270}, {}, R::tooSmall},
      {"zero width", CGRectMake(100, 100, 0, 32), kHD, kHD, {}, R::outsideSource},
      {"not a number", CGRectMake(nan, 100, 32, 32), kHD, kHD, {}, R::outsideSource},
      {"no raw size", CGRectMake(100, 100, 32, 32), {0, 1080}, kHD, {}, R::outsideSource},
      {"no render size", CGRectMake(100, 100, 32, 32), kHD, {1920, 0}, {}, R::outsideSource},
      {"wholly off the picture", CGRectMake(2000, 100, 32, 32), kHD, kHD, {}, R::outsideSource},
      {"over the letterbox bars", CGRectMake(100, 1300, 200, 100), kHD, {1080, 1920}, fitted(), R::outsideSource},
      {"a placement that shrinks the picture to nothing", CGRectMake(0, 0, 1e-8, 1e-8), kHD, {1e-7, 1e-7}, fitted(),
       R::degenerateGeometry},
  };
  for (const Case& c : cases) {
    const auto result = TitlePinROIMapping::effectiveROI(c.box, baseClip(c.geometry), at(7), c.raw, c.render);
    EXPECT_EQ(rejectionOf(result), c.expected) << c.name;
  }
}

TEST(TitlePinROIMappingTest, BoxHalfOverTheBarsShrinksToThePicture) {
  // 1920 × 1080 fitted into 1080 × 1920: scale 0.5625, the picture spans y 656.25…1263.75.
  const auto result =
      TitlePinROIMapping::effectiveROI(CGRectMake(108, 1200, 216, 127.5), baseClip(fitted()), at(7), kHD, {1080, 1920});
  ASSERT_FALSE(rejectionOf(result));
  const auto& roi = std::get<TitlePinROIMapping::EffectiveROI>(result).roi;
  // Going from canvas to raw divides by the scale: 108 / 0.5625 = 192, a tenth of 1920, and 216 /
  // 0.5625 = 384, a fifth.
  EXPECT_NEAR(roi.x, 0.1, 1e-9);
  EXPECT_NEAR(roi.width, 0.2, 1e-9);
  EXPECT_NEAR(roi.y + roi.height, 1, 1e-12);
  // The box runs from y 1200 to 1327.5, but the picture ends at 1263.75. That leaves 63.75 canvas
  // pixels, or about 113.3 raw ones.
  EXPECT_NEAR(roi.height, 63.75 / 0.5625 / 1080, 1e-9);
  EXPECT_TRUE(roi.isValid());
}

TEST(TitlePinROIMappingTest, CroppedAwayPictureIsNotSelectable) {
  ClipTransform cropped = fitted();
  cropped.cropLeft = 0.5;
  const PinnedBaseLayerRef base = baseClip(cropped);
  const auto chain = PinnedTitleProjection::spatialChain(base, kHD, kHD, at(7), at(12));
  const auto allowed = TitlePinROIMapping::allowedRawRect(chain, kHD);
  EXPECT_NEAR(allowed.minX(), 0.5, 1e-12);
  EXPECT_NEAR(allowed.width(), 0.5, 1e-12);
  EXPECT_NEAR(allowed.height(), 1, 1e-12);
  // Whatever the box, the region lies in the kept right half.
  const auto result = TitlePinROIMapping::effectiveROI(CGRectMake(0, 0, 1920, 1080), base, at(7), kHD, kHD);
  ASSERT_FALSE(rejectionOf(result));
  EXPECT_GE(std::get<TitlePinROIMapping::EffectiveROI>(result).roi.x, 0.5 - 1e-12);
}

TEST(TitlePinROIMappingTest, QuarterTurnMakesAWideBoxATallRegion) {
  // The matrix sends raw (x, y) to canvas (1080 - y, x). The box at x 100 to 500 and y 500 to 600
  // thus comes from raw x 500 to 600 and raw y 580 to 980.
  const PinnedBaseLayerRef base = baseClip({}, {0, 1, -1, 0, 1080, 0});
  const auto result = TitlePinROIMapping::effectiveROI(CGRectMake(100, 500, 400, 100), base, at(7), kHD, {1080, 1920});
  ASSERT_FALSE(rejectionOf(result));
  const auto& roi = std::get<TitlePinROIMapping::EffectiveROI>(result);
  EXPECT_NEAR(roi.roi.width * 1920, 100, 1e-9);  // the canvas's 100 high is the raw frame's width
  EXPECT_NEAR(roi.roi.height * 1080, 400, 1e-9);
  // After a turn the outline may start at another corner, so its extent is compared and not its
  // points in order.
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (const CGPoint& p : roi.renderQuad) {
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  EXPECT_NEAR(maxX - minX, 400, 1e-9);
  EXPECT_NEAR(maxY - minY, 100, 1e-9);
  EXPECT_NEAR(minX, 100, 1e-9);
  EXPECT_NEAR(minY, 500, 1e-9);
}

TEST(TitlePinROIMappingTest, ClippingKeepsEdgeVerticesAndInsidePolygons) {
  const std::vector<CGPoint> inside{{0.2, 0.2}, {0.8, 0.2}, {0.5, 0.9}};
  // Compared exactly: a polygon already inside must come back with the same vertices in the same
  // order, not recomputed ones.
  EXPECT_EQ(TitlePinROIMapping::clipToUnitSquare(inside), inside);
  const std::vector<CGPoint> touching{{0, 0.2}, {0.8, 0.2}, {0.5, 1}};
  EXPECT_EQ(TitlePinROIMapping::clipToUnitSquare(touching), touching);
  EXPECT_TRUE(TitlePinROIMapping::clipToUnitSquare({{2, 2}, {3, 2}, {3, 3}}).empty());
  EXPECT_TRUE(TitlePinROIMapping::clipToUnitSquare({}).empty());
  // A square hanging over the right edge is cut at x = 1 exactly.
  const auto cut = TitlePinROIMapping::clipToUnitSquare({{0.5, 0.25}, {1.5, 0.25}, {1.5, 0.75}, {0.5, 0.75}});
  // Two corners stay, and the two edges crossing x = 1 add (1, 0.25) and (1, 0.75).
  ASSERT_EQ(cut.size(), 4u);
  for (const CGPoint& p : cut) EXPECT_LE(p.x, 1.0);
  EXPECT_EQ(std::count_if(cut.begin(), cut.end(), [](const CGPoint& p) { return p.x == 1.0; }), 2);
}

}  // namespace
}  // namespace tamrin
