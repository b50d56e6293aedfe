/*
 * Checks how far a title pinned to a tracked object is moved at a given moment. A timeline time is
 * clamped to the base clip and mapped to source time, the tracked offset is read there, and the
 * spatial chain carries the tracked point from the raw frame to the canvas. The title's shift is
 * the distance between that point now and the same point at the anchor, so motion of the picture
 * itself counts as well as tracked motion. Most tests start from baseClip and contextOn and change
 * one part of the clip.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "Engine/Compositor/PinnedTitleProjection.h"
#include "Engine/Compositor/RenderedOverlays.h"

namespace tamrin {
namespace {

using platform::CGAffineTransform;
using platform::CGSize;
using platform::CMTime;
using platform::CMTimeRange;

// Whole seconds are exact at a timescale of 600, so the mapped times can be compared for equality.
CMTime at(double seconds) { return platform::CMTimeMakeWithSeconds(seconds, 600); }
// The second argument is a length, not an end: range(21, 5) runs from 21 to 26.
CMTimeRange range(double start, double duration) { return {at(start), at(duration)}; }

// Also the canvas size in most tests, so a tracked offset of 0.1 of the width is 192 canvas units
// and 0.05 of the height is 54.
const CGSize kRaw{1920, 1080};

// The base clip sits at timeline [10, 20) showing source [5, 15) at normal speed.
PinnedBaseLayerRef baseClip(ClipTransform geometry = ClipTransform::identity()) {
  return PinnedBaseLayerRef(platform::UUID::random(), range(10, 10), at(5), SpeedMap(at(10), SpeedSpec(1.0), std::nullopt),
                            CGAffineTransform::identity(), geometry, std::nullopt, std::nullopt, std::nullopt);
}

// Anchored at source 7 (timeline 12); the object moves 0.1 of the width right by source 9, then
// 0.05 of the height up by source 11, where tracking was lost.
TitleTrackingContext contextOn(const PinnedBaseLayerRef& base, NormalizedSourceRect roi = {0.4, 0.4, 0.2, 0.2},
                               std::vector<std::array<double, 3>> keys = {{9, 0.1, 0}, {11, 0.1, 0.05}}) {
  // The anchor always comes first with a zero offset. An empty keys list therefore means an object
  // that does not move in the raw frame.
  std::vector<Keyframe<TrackedOffset>> path{Keyframe<TrackedOffset>(at(7), TrackedOffset{0, 0}, KeyframeEasing::linear)};
  // Each key is a source time in seconds, then the offset right and up as fractions of the frame.
  // These are not timeline times.
  for (const auto& k : keys) path.emplace_back(at(k[0]), TrackedOffset{k[1], k[2]}, KeyframeEasing::linear);
  const CodableCMTimeRange analysed(CodableCMTime(at(5)), CodableCMTime(at(10)));
  return TitleTrackingContext{TrackedPath(path, analysed, CodableCMTime(at(12)), 0.1), roi, at(7), kRaw, base, true};
}

struct Shift {
  double x, y;
};

// Also checks that the linear part is exactly the identity: a pinned title is moved but never
// scaled or turned, even when the clip under it zooms.
Shift shiftOf(const CGAffineTransform& t) {
  EXPECT_EQ(t.a, 1);
  EXPECT_EQ(t.b, 0);
  EXPECT_EQ(t.c, 0);
  EXPECT_EQ(t.d, 1);
  return {t.tx, t.ty};
}

TEST(PinnedTitleProjectionTest, TranslationFollowsThePathInsideTheClipAndHoldsAfterIt) {
  const TitleTrackingContext context = contextOn(baseClip());
  struct Case {
    const char* name;
    double time;
    CMTimeRange title;
    bool active;
    Shift expected;
  };
  const CMTimeRange whole = range(0, 30);
  // Timeline 15 is source 10, midway between the keys at 9 and 11, so y is half of 54. Times
  // before the anchor take its zero offset. A title whose range does not overlap the clip stays
  // put, and touching at 10 does not count as overlap. When the base is not shown, the title stays
  // put inside the clip's range but keeps the last offset after its end.
  const Case cases[] = {
      {"at the anchor frame", 12, whole, true, {0, 0}},
      {"before the clip starts", 9, whole, true, {0, 0}},
      {"inside the clip before the anchor", 11, whole, true, {0, 0}},
      {"at the first tracked key", 14, whole, true, {192, 0}},
      {"halfway to the next key", 15, whole, true, {192, 27}},
      {"after the loss the last offset holds", 19, whole, true, {192, 54}},
      {"after the clip's end", 25, whole, true, {192, 54}},
      {"after the end, also where the base is not shown", 25, whole, false, {192, 54}},
      {"inside the clip where the base is not shown", 14, whole, false, {0, 0}},
      {"a title touching the clip only at its start", 14, range(0, 10), true, {0, 0}},
      {"a title apart from the clip", 25, range(21, 5), true, {0, 0}},
  };
  for (const Case& c : cases) {
    // A copy, so that one case's active flag does not carry over to the next.
    TitleTrackingContext ctx = context;
    ctx.activeInInstruction = c.active;
    const Shift expected = c.expected;
    const Shift s = shiftOf(PinnedTitleProjection::translation(ctx, at(c.time), c.title, kRaw));
    EXPECT_NEAR(s.x, expected.x, 1e-6) << c.name;
    EXPECT_NEAR(s.y, expected.y, 1e-6) << c.name;
  }
  // At the anchor the result must be the exact identity, not merely close to it.
  EXPECT_EQ(PinnedTitleProjection::translation(context, at(12), whole, kRaw), CGAffineTransform::identity());
  EXPECT_EQ(context.translation(at(14), whole, kRaw), PinnedTitleProjection::translation(context, at(14), whole, kRaw));
}

TEST(PinnedTitleProjectionTest, TimesMapThroughTheSpeedMapAndClampToTheClip) {
  PinnedBaseLayerRef base = baseClip();
  // 5 + (12 - 10) = 7. Times outside the clip are clamped first, so 3 acts as 10 and 40 as 20.
  // placedTime goes the other way with the same clamping.
  EXPECT_EQ(base.sourceTime(at(12)), at(7));
  EXPECT_EQ(base.sourceTime(at(3)), at(5));
  EXPECT_EQ(base.sourceTime(at(40)), at(15));
  EXPECT_EQ(base.placedTime(at(7)), at(12));
  EXPECT_EQ(base.placedTime(at(1)), at(10));
  // At double speed the 2 s since the clip's start cover 4 s of source: 5 + 2 * 2 = 9.
  base.speedMap = SpeedMap(at(10), SpeedSpec(2.0), at(20));
  EXPECT_EQ(base.sourceTime(at(12)), at(9));
  EXPECT_EQ(base.placedTime(at(9)), at(12));
}

TEST(PinnedTitleProjectionTest, PictureMotionMovesTheTitleWithoutTrackedMotion) {
  // A zoom from 1× to 2× across the clip, the object still at a quarter of the frame.
  ClipTransform start;
  start.fitMode = ClipTransform::FitMode::fit;
  ClipTransform end = start;
  end.scale = 2;
  PinnedBaseLayerRef base = baseClip(start);
  // Keyframe times count from the clip's start, not along the timeline: timeline 12 is 2 s in, a
  // fifth of the way, hence 1.2×.
  base.transformKeyframes =
      KeyframeTrack<ClipTransform>({{at(0), start, KeyframeEasing::linear}, {at(10), end, KeyframeEasing::linear}});
  // The region's centre is 0.2 + 0.1 / 2 = 0.25 of the frame on both axes, and with no keys the
  // tracked offset stays zero. All the movement comes from the zoom.
  const TitleTrackingContext context = contextOn(base, {0.2, 0.2, 0.1, 0.1}, {});
  // The anchor (timeline 12) shows 1.2×, timeline 17 shows 1.7×: the point 480 px left of and
  // 270 px below the centre moves out by half those distances.
  const Shift s = shiftOf(PinnedTitleProjection::translation(context, at(17), range(0, 30), kRaw));
  EXPECT_NEAR(s.x, -0.5 * 480, 1e-6);
  EXPECT_NEAR(s.y, -0.5 * 270, 1e-6);
}

TEST(PinnedTitleProjectionTest, QuarterTurnOrientationSwapsTheDisplayAndRotatesTheTrackedPoint) {
  PinnedBaseLayerRef base = baseClip();
  // Takes (x, y) to (1080 - y, x) with y pointing down, a quarter turn clockwise. The chain's own
  // coordinates have y pointing up.
  base.sourceTransform = CGAffineTransform{0, 1, -1, 0, 1080, 0};
  const auto chain = PinnedTitleProjection::spatialChain(base, kRaw, {1080, 1920}, at(7), at(12));
  EXPECT_EQ(chain.displaySize, (CGSize{1080, 1920}));
  EXPECT_FALSE(chain.cropsAnything());
  // Raw (x, y) shows at (y, 1920 − x): moving right in the raw frame is moving down on screen.
  const auto corner = platform::CGPoint{0, 0}.applying(chain.combined());
  EXPECT_NEAR(corner.x, 0, 1e-9);
  EXPECT_NEAR(corner.y, 1920, 1e-9);
  const Shift s =
      shiftOf(PinnedTitleProjection::translation(contextOn(base), at(14), range(0, 30), CGSize{1080, 1920}));
  EXPECT_NEAR(s.x, 0, 1e-6);
  EXPECT_NEAR(s.y, -192, 1e-6);
}

TEST(PinnedTitleProjectionTest, SuspendedCropIsIgnoredByBothChains) {
  ClipTransform cropped;
  cropped.fitMode = ClipTransform::FitMode::fill;
  cropped.cropLeft = 0.25;
  cropped.cropRight = 0.25;
  const PinnedBaseLayerRef croppedBase = baseClip(cropped);
  ClipTransform uncropped = cropped;
  // The same clip and fill mode without the crop gives the shift that a suspended crop has to
  // reproduce.
  uncropped.cropLeft = uncropped.cropRight = 0;
  const PinnedBaseLayerRef plainBase = baseClip(uncropped);

  const auto shift = [](const PinnedBaseLayerRef& base, const CropSuspensionState& suspension) {
    return shiftOf(PinnedTitleProjection::translation(contextOn(base), at(14), range(0, 30), kRaw, suspension));
  };
  const Shift plain = shift(plainBase, CropSuspensionState::none());
  // Suspension is by clip ID, and baseClip makes a new random ID on each call, so it must come
  // from croppedBase itself.
  const Shift suspended = shift(croppedBase, CropSuspensionState{croppedBase.clipID});
  // The crop leaves 960 of 1920 columns, so filling the frame doubles the picture, and the same
  // tracked move takes the title about twice as far.
  const Shift live = shift(croppedBase, CropSuspensionState::none());
  EXPECT_NEAR(suspended.x, plain.x, 1e-6);
  EXPECT_NEAR(suspended.y, plain.y, 1e-6);
  EXPECT_GT(std::fabs(live.x), std::fabs(plain.x) + 1);  // the crop magnifies the picture
  EXPECT_TRUE(PinnedTitleProjection::spatialChain(croppedBase, kRaw, kRaw, at(7), at(12)).cropsAnything());
  EXPECT_FALSE(PinnedTitleProjection::spatialChain(croppedBase, kRaw, kRaw, at(7), at(12),
                                                   CropSuspensionState{croppedBase.clipID})
                   .cropsAnything());
}

TEST(PinnedTitleProjectionTest, OnlyAnEnabledStabilizationWithSamplesEntersTheChain) {
  ClipStabilization stabilization;
  // The only sample is at source 5, while the chain is asked about source 7, so its value has to
  // hold past its own time.
  stabilization.correction = KeyframeTrack<StabilizationSample>(
      {{at(5), StabilizationSample{0.02, -0.01, 1.05}, KeyframeEasing::linear}});
  // With an identity source transform and a canvas the size of the raw frame, anything other than
  // the identity in toDisplay must come from the stabilization.
  const auto toDisplay = [](std::optional<ClipStabilization> s) {
    PinnedBaseLayerRef base = baseClip();
    base.stabilization = std::move(s);
    return PinnedTitleProjection::spatialChain(base, kRaw, kRaw, at(7), at(12)).toDisplay;
  };
  EXPECT_EQ(toDisplay(std::nullopt), CGAffineTransform::identity());
  ClipStabilization disabled = stabilization;
  disabled.enabled = false;
  EXPECT_EQ(toDisplay(disabled), CGAffineTransform::identity());
  EXPECT_EQ(toDisplay(ClipStabilization{}), CGAffineTransform::identity());
  // Sampled at the source time 7, not at the timeline time 12.
  EXPECT_EQ(toDisplay(stabilization), stabilization.affine(at(7), kRaw));
}

// A clip of zero length gives no progress to divide out, so the move must stay at its start rather
// than yield an undefined or final geometry.
TEST(PinnedTitleProjectionTest, LinearMoveOverAnEmptyRangeShowsItsStartGeometry) {
  ClipTransform start;
  start.fitMode = ClipTransform::FitMode::fit;
  ClipTransform end = start;
  end.scale = 3;
  PinnedBaseLayerRef moving = baseClip(start);
  moving.clipTimeRange = range(10, 0);
  moving.transformEnd = end;
  // A copy keeps the clip ID and everything else, so the end transform is the only difference
  // between the two chains.
  PinnedBaseLayerRef still = moving;
  still.transformEnd.reset();
  EXPECT_EQ(PinnedTitleProjection::spatialChain(moving, kRaw, kRaw, at(7), at(10)),
            PinnedTitleProjection::spatialChain(still, kRaw, kRaw, at(7), at(10)));
}

// Without a context the title stays where it was rendered. With one, it gives the same 192 shift
// as the projection itself.
TEST(PinnedTitleProjectionTest, RenderedTitleMovesOnlyWithATrackingContext) {
  RenderedTitle title;
  title.timeRange = range(0, 30);
  EXPECT_EQ(title.trackingTransform(at(14), kRaw, CropSuspensionState::none()), CGAffineTransform::identity());
  title.trackingContext = std::make_shared<const TitleTrackingContext>(contextOn(baseClip()));
  const Shift s = shiftOf(title.trackingTransform(at(14), kRaw, CropSuspensionState::none()));
  EXPECT_NEAR(s.x, 192, 1e-6);
  title.timeRange = range(0, 10);  // the title's own range decides the overlap
  EXPECT_EQ(title.trackingTransform(at(14), kRaw, CropSuspensionState::none()), CGAffineTransform::identity());
}

}  // namespace
}  // namespace tamrin
