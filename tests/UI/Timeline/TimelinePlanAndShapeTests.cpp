// What a lane builds and fetches, the keyframe diamonds of a block and the waveform outline.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/Timeline/TimelineFixtures.h"
#include "UI/Timeline/TimelineKeyframeMarks.h"
#include "UI/Timeline/TimelineLanePlanning.h"
#include "UI/Timeline/WaveformShape.h"

using namespace tamrin;
using namespace tamrin::test;
using Policy = WaveformStore::FetchPolicy;
using Window = TimelineMetrics::SecondsWindow;
using Channel = TimelineKeyframeMarks::TimelineKeyframeChannel;

// Checks the decisions and shapes behind a lane without any view, by passing small values to the
// planning, keyframe and waveform functions. Planning picks the clips to build and how eagerly
// each waveform is fetched. The keyframe functions first turn a clip into marks in seconds and
// then place those marks inside a block of a given width. A waveform shape turns peaks into a
// closed outline, which topEdge() reads back as heights so that the tests can compare plain lists.
TEST(LanePlanning, FetchPolicyFollowsWidthAndVisibility) {
  const Window visible{10, 20};
  struct Case {
    double start, end, width;
    std::optional<Window> window;
    Policy policy;
  };
  // No comparison with NaN is true, so an unknown width has to end up with the policy for blocks
  // that are too narrow.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Width decides first: 7.9 gets the cache only although the clip is in view, while 8 is enough.
  // After that, touching the window at 10 or 20 counts as visible, lying outside it means
  // prefetch, and having no window counts as visible.
  for (const auto& c : {Case{12, 14, 7.9, visible, Policy::cachedOnly()}, Case{12, 14, 8, visible, Policy::visible()},
                        Case{0, 5, 8, visible, Policy::prefetch()}, Case{5, 10, 50, visible, Policy::visible()},
                        Case{20, 30, 50, visible, Policy::visible()}, Case{0, 5, 50, std::nullopt, Policy::visible()},
                        Case{0, 5, nan, std::nullopt, Policy::cachedOnly()}}) {
    EXPECT_EQ(TimelineLanePlanning::waveformFetchPolicy(c.start, c.end, c.width, c.window), c.policy)
        << c.start << "–" << c.end << " at " << c.width;
  }
}

TEST(LanePlanning, BuildsOnlyClipsMeetingTheRenderWindowPlusTheDraggedOne) {
  std::vector<VideoClip> clips;
  // Clip i covers i to i + 1 seconds, so an index can be read as a time.
  for (int i = 0; i < 100; ++i) clips.push_back(clipAt(sec(i), sec(1)));
  const auto dragged = clips[90].id;
  // Clips 9 to 20 make twelve, as clip 9 ends at 10 and clip 20 starts at 20; the dragged clip 90
  // is the thirteenth. At 10 pt/s each is 10 pt wide, above the fetch minimum.
  const auto plans = TimelineLanePlanning::laneRenderPlan(clips, 10, Window{10, 20}, Window{14, 16}, {dragged});
  // 9…21 meet 10…20 (touching counts), then the dragged clip, in project order.
  ASSERT_EQ(plans.size(), 13u);
  EXPECT_EQ(plans.front().clip.id, clips[9].id);
  EXPECT_EQ(plans.back().clip.id, dragged);
  EXPECT_EQ(plans.back().fetchPolicy, Policy::prefetch());
  EXPECT_EQ(plans[5].fetchPolicy, Policy::visible());  // 14–15
  // Without a render window nothing is left out.
  EXPECT_EQ(TimelineLanePlanning::laneRenderPlan(clips, 10, std::nullopt, std::nullopt, {}).size(), 100u);
}

namespace {

KeyframeTrack<double> scalarKeys(std::initializer_list<platform::CMTime> times) {
  std::vector<Keyframe<double>> keys;
  // The value and easing are the same for each key, as only the times matter to the marks.
  for (const auto& t : times) keys.emplace_back(t, 1.0, KeyframeEasing::linear);
  return KeyframeTrack<double>(std::move(keys));
}

}  // namespace

TEST(KeyframeMarks, VideoAndAudioBlocksShowTheirOwnChannelsWithSpeedPointsLast) {
  auto clip = clipAt(sec(0), sec(4));
  clip.opacityKeyframes() = scalarKeys({sec(1)});
  clip.volumeKeyframes() = scalarKeys({sec(2), sec(9)});
  // The clip is 4 s long: speed points at 0 and 4 are kept, the one at 5 is dropped. The volume
  // key at 9 is still listed, because that channel is not cut to the clip here.
  clip.speed.keyframes = scalarKeys({sec(0), sec(4), sec(5)});
  using Mark = TimelineKeyframeMarks::TimelineKeyframeMark;
  EXPECT_EQ(TimelineKeyframeMarks::videoKeyframeMarks(clip),
            (std::vector<Mark>{{1, Channel::opacity}, {0, Channel::speed}, {4, Channel::speed}}));
  EXPECT_EQ(TimelineKeyframeMarks::audioKeyframeMarks(clip),
            (std::vector<Mark>{{2, Channel::volume}, {9, Channel::volume}, {0, Channel::speed}, {4, Channel::speed}}));
  EXPECT_EQ(TimelineKeyframeMarks::speedRampVisiblePointCount(clip), 2);

  // Zero means a ramp with no point inside the clip; nullopt below means no ramp at all.
  clip.speed.keyframes = scalarKeys({sec(5), sec(6)});
  EXPECT_EQ(TimelineKeyframeMarks::speedRampVisiblePointCount(clip), 0);
  clip.speed.keyframes.reset();
  EXPECT_EQ(TimelineKeyframeMarks::speedRampVisiblePointCount(clip), std::nullopt);
  EXPECT_EQ(TimelineKeyframeMarks::color(Channel::speed), TimelineKeyframeMarks::TimelineKeyframeMark(0, Channel::speed).color());
}

TEST(KeyframeMarks, TicksSitInsideTheBlockAndSkipMarksPastTheClip) {
  using Mark = TimelineKeyframeMarks::TimelineKeyframeMark;
  // For a 2 s clip, 2.0000005 is within the tolerance at the end, while 2.001 and −1 are skipped.
  const std::vector<Mark> marks{{0, Channel::transform}, {2, Channel::transform}, {2.0000005, Channel::opacity},
                                {2.001, Channel::opacity}, {-1, Channel::opacity}};
  const auto centers = TimelineKeyframeMarks::tickCenters(2, 100, marks);
  ASSERT_EQ(centers.size(), 3u);
  // Centres keep 8 pt from either edge: 0 s would fall at 0 and moves to 8, 2 s would fall at 100
  // and moves to 92.
  EXPECT_EQ(centers[0].first, 8);
  EXPECT_EQ(centers[1].first, 92);
  EXPECT_EQ(centers[2].first, 92);
  // A block of 6 pt shows no diamonds, one just wider does. A clip of zero length has no scale to
  // place them by and gives none either.
  EXPECT_TRUE(TimelineKeyframeMarks::tickCenters(2, 6, marks).empty());
  EXPECT_EQ(TimelineKeyframeMarks::tickCenters(2, 6.5, marks).size(), 3u);
  EXPECT_TRUE(TimelineKeyframeMarks::tickCenters(0, 100, marks).empty());
  // Narrower than 16 pt: every diamond at w − 8.
  EXPECT_DOUBLE_EQ(TimelineKeyframeMarks::tickCenters(2, 12, marks)[0].first, 4);
}

namespace {

// The sample heights of the top edge, as fractions of half the height.
std::vector<double> topEdge(const WaveformShape& shape, double width, double height = 2) {
  const auto points = shape.path(platform::CGRect{{0, 0}, {width, height}});
  std::vector<double> heights;
  if (points.empty()) return heights;
  // The path is one start point on the mid-line, then the top edge left to right, then the bottom
  // edge back, so n columns take 1 + 2n points.
  const std::size_t columns = (points.size() - 1) / 2;
  // y grows downwards, so the height is the distance up from the mid-line: y = 0 reads as 1.
  for (std::size_t i = 1; i <= columns; ++i) heights.push_back((height / 2 - points[i].y) / (height / 2));
  return heights;
}

}  // namespace

TEST(WaveformShapeOutline, PicksOnePeakPerColumn) {
  // Width 4 samples at 0, 0.25, 0.5, 0.75 and 1 of the range. The nearest peak is taken, halves
  // rounding up, with no value in between.
  EXPECT_EQ(topEdge({{0, 1}, 0, 1}, 4), (std::vector<double>{0, 0, 1, 1, 1}));
  EXPECT_EQ(topEdge({{0, 1, 2, 3, 4}, 0.25, 0.75}, 2), (std::vector<double>{1, 2, 3}));
  // Samples outside 0…1 repeat the first or last peak: the fractions −0.5, 0, 0.5, 1 and 1.5 pick
  // peaks 0, 0, 1, 2 and 2.
  EXPECT_EQ(topEdge({{0.5, 1, 0.25}, -0.5, 1.5}, 4), (std::vector<double>{0.5, 0.5, 1, 0.25, 0.25}));
  // A width under 2 points still draws one column.
  EXPECT_EQ(topEdge({{0.5, 1}, 0, 1}, 0.5).size(), 2u);
  const platform::CGRect rect{{0, 0}, {10, 2}};
  // A single peak, no peaks, an empty range and a reversed range all give no path.
  for (const auto& empty : {WaveformShape{{1}, 0, 1}, WaveformShape{{}, 0, 1}, WaveformShape{{0, 1}, 1, 1},
                            WaveformShape{{0, 1}, 0.6, 0.4}}) {
    EXPECT_TRUE(empty.path(rect).empty());
  }
  EXPECT_TRUE((WaveformShape{{0, 1}, 0, 1}.path({{0, 0}, {std::numeric_limits<double>::infinity(), 2}}).empty()));
}

TEST(WaveformShapeOutline, IsMirroredAndClosedAtTheMidLine) {
  // In a rect from y 10 to 30 the mid-line is at 20, so 0.5 reaches 15 above and 25 below, and a
  // full peak reaches 10 and 30.
  const WaveformShape shape{{0.5, 1}, 0, 1};
  const auto points = shape.path(platform::CGRect{{0, 10}, {2, 20}});
  ASSERT_EQ(points.size(), 7u);
  EXPECT_EQ(points.front(), (platform::CGPoint{0, 20}));
  EXPECT_EQ(points[1], (platform::CGPoint{0, 15}));
  EXPECT_EQ(points[3], (platform::CGPoint{2, 10}));
  EXPECT_EQ(points[4], (platform::CGPoint{2, 30}));
  EXPECT_EQ(points.back(), (platform::CGPoint{0, 25}));
}

TEST(WaveformShapeOutline, FollowsTheClipsSpeedMap) {
  std::vector<float> peaks{0, 0.25, 0.5, 0.75, 1};
  // Five peaks over 4 s put one peak on each second, so source times read directly as indices.
  const WaveformEnvelope envelope(peaks, sec(4), platform::kCMTimeZero);
  // Identity over the second half of the source.
  const auto identity = envelope.timelineMapping(sec(2), SpeedMap(sec(2), SpeedSpec(), std::nullopt));
  EXPECT_EQ(topEdge({peaks, 0, 1, identity}, 2), (std::vector<double>{0.5, 0.75, 1}));
  // Twice as fast for 1 s on the timeline: the first half of the source.
  const auto fast = envelope.timelineMapping(platform::kCMTimeZero, SpeedMap(sec(1), SpeedSpec(2.0), std::nullopt));
  EXPECT_EQ(topEdge({peaks, 0, 1, fast}, 2), (std::vector<double>{0, 0.25, 0.5}));
  // An envelope without duration cannot turn a time into a fraction, so each column falls back to
  // the first peak.
  const WaveformEnvelope timeless(peaks, platform::kCMTimeZero, platform::kCMTimeZero);
  EXPECT_EQ(topEdge({peaks, 0, 1, timeless.timelineMapping(platform::kCMTimeZero, SpeedMap(sec(1), SpeedSpec(), std::nullopt))}, 2),
            (std::vector<double>{0, 0, 0}));
}

TEST(WaveformShapeOutline, AClippedSpanKeepsTheFullOutlinesPoints) {
  const WaveformShape shape{{0, 0.2, 0.4, 0.6, 0.8, 1}, 0, 1};
  const platform::CGRect rect{{0, 0}, {1000, 10}};
  const auto full = shape.path(rect);
  const auto part = shape.path(rect, 400, 500);
  // The full outline has 1001 columns and so 2003 points; the part must stay below 400, which
  // shows that columns outside the span are not built.
  ASSERT_LT(part.size(), full.size() / 5);
  // Column 399 is the first kept; its top point equals the full outline's.
  EXPECT_EQ(part[1], full[1 + 399]);
}
