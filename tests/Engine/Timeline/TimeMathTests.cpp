/*
 * Frame rounding, clamping, range intersection and snapping are checked here on rational CMTime
 * values. Two such times compare equal when they mean the same moment, so where the exact stored
 * value and timescale matter the tests go through a helper that looks at both. Unusable input,
 * such as invalid times, infinities or non-positive frame lengths, is given to the functions on
 * purpose to fix what they return for it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Timeline/TimeMath.h"
#include "Engine/Timeline/TimelineSnap.h"

namespace tamrin {
namespace {

using platform::CMTime;
using platform::CMTimeMake;
using platform::CMTimeRange;

CMTime ms(std::int64_t v) { return CMTimeMake(v, 1000); }

// Plain equality treats 1/2 and 300/600 as the same time, so it can't show which representation
// came back. This compares the fields themselves.
void expectStored(const CMTime& actual, std::int64_t value, std::int32_t timescale) {
  EXPECT_TRUE(actual.isNumeric()) << CMTimeDescription(actual);
  EXPECT_EQ(actual.value, value) << CMTimeDescription(actual);
  EXPECT_EQ(actual.timescale, timescale) << CMTimeDescription(actual);
}

TEST(TimeMathTest, RoundToFrameRoundsHalvesAwayFromZeroInTheFrameTimescale) {
  const CMTime frame30 = CMTimeMake(1, 30);
  struct Case {
    CMTime t;
    std::int64_t frames;
  };
  // The times are in 1/600 s and 1/1000 s, but a result must be in the frame's own timescale of
  // 30. 1010 ms, for instance, is 30.3 frames and becomes 30/30.
  const std::vector<Case> cases = {
      {CMTimeMake(30, 600), 2},    // 1.5 frames
      {CMTimeMake(-30, 600), -2},  // -1.5 frames
      {CMTimeMake(29, 600), 1},    // 1.45 frames
      {ms(1010), 30},
      {CMTimeMake(0, 1), 0},
  };
  for (const auto& c : cases) expectStored(TimeMath::roundToFrame(c.t, frame30), c.frames, 30);

  // 1.02 s at 25 fps is 25.5 frames: away from zero to 26.
  expectStored(TimeMath::roundToFrame(ms(1020), CMTimeMake(1, 25)), 26, 25);
  // NTSC frames count exactly: 1 s at 29.97 is 29.97 frames → 30 × 1001/30000.
  expectStored(TimeMath::roundToFrame(CMTimeMake(1, 1), CMTimeMake(1001, 30000)), 30030, 30000);
}

// With a zero, negative or non-numeric frame there is nothing to round to, so the time comes back
// in its own timescale, 1234/1000. Invalid and infinite times pass through as they are.
TEST(TimeMathTest, RoundToFrameLeavesUnusableInputAlone) {
  const CMTime t = ms(1234);
  for (const CMTime& frame :
       {CMTimeMake(0, 30), CMTimeMake(-1, 30), platform::kCMTimeInvalid, platform::kCMTimePositiveInfinity}) {
    expectStored(TimeMath::roundToFrame(t, frame), 1234, 1000);
  }
  EXPECT_FALSE(TimeMath::roundToFrame(platform::kCMTimeInvalid, CMTimeMake(1, 30)).isValid());
  EXPECT_TRUE(TimeMath::roundToFrame(platform::kCMTimePositiveInfinity, CMTimeMake(1, 30)).isPositiveInfinity());
  // A frame whose tick count exceeds 32 bits still rounds exactly.
  const CMTime longFrame = CMTimeMake(3'000'000'000LL, 1'000'000'000);  // 3 s
  // 4.6 s is 1.53 frames of 3 s and rounds to two, that is 6 s counted in billionths.
  expectStored(TimeMath::roundToFrame(CMTimeMake(46, 10), longFrame), 6'000'000'000LL, 1'000'000'000);
}

TEST(TimeMathTest, ClampSwapsBoundsAndIgnoresInvalidOnes) {
  const CMTime one = ms(1000), two = ms(2000), three = ms(3000);
  EXPECT_EQ(TimeMath::clamp(ms(500), one, three), one);
  EXPECT_EQ(TimeMath::clamp(ms(3500), one, three), three);
  EXPECT_EQ(TimeMath::clamp(two, three, one), two);  // swapped bounds
  EXPECT_EQ(TimeMath::clamp(ms(500), three, one), one);
  // An invalid lower bound is dropped while the upper one still holds: 500 ms stays and 5000 ms
  // comes down to 1000.
  EXPECT_EQ(TimeMath::clamp(ms(500), platform::kCMTimeInvalid, one), ms(500));
  EXPECT_EQ(TimeMath::clamp(ms(5000), platform::kCMTimeInvalid, one), one);
  // An invalid time orders after every valid one.
  EXPECT_EQ(TimeMath::clamp(platform::kCMTimeInvalid, one, three), three);
}

// Ranges are half-open. 0–2000 and 2000–3000 only touch, so they have no intersection, and the
// result is an invalid range rather than an empty one.
TEST(TimeMathTest, IntersectionAndContainsExcludeTheEnd) {
  const auto range = [](std::int64_t start, std::int64_t length) { return CMTimeRange{ms(start), ms(length)}; };
  EXPECT_FALSE(TimeMath::intersection(range(0, 2000), range(2000, 1000)).isValid());
  EXPECT_EQ(TimeMath::intersection(range(0, 2000), range(1000, 2000)), range(1000, 1000));
  EXPECT_FALSE(TimeMath::intersection(range(0, 2000), platform::kCMTimeRangeInvalid).isValid());
  EXPECT_FALSE(TimeMath::intersection(range(0, 1000), range(3000, 1000)).isValid());

  EXPECT_TRUE(range(1000, 2000).containsTime(ms(1000)));
  EXPECT_FALSE(range(1000, 2000).containsTime(ms(3000)));
  // A range of zero length contains nothing, not even its own start.
  EXPECT_FALSE(range(1000, 0).containsTime(ms(1000)));
  EXPECT_FALSE(range(1000, 2000).containsTime(platform::kCMTimeInvalid));
}

TEST(TimeMathTest, SnapPicksTheFirstNearestCandidateAsStored) {
  const std::vector<CMTime> candidates = {ms(900), ms(1100)};
  // Both candidates are exactly 100 ms away. The tolerance is inclusive and the first in the list
  // wins a tie; at 99 ms neither is in reach and the time stays put.
  expectStored(TimeMath::snap(ms(1000), candidates, ms(100)), 900, 1000);
  expectStored(TimeMath::snap(ms(1000), candidates, ms(99)), 1000, 1000);
  // A negative tolerance turns snapping off, whereas zero still accepts an exact match.
  expectStored(TimeMath::snap(ms(1000), candidates, ms(-1)), 1000, 1000);
  expectStored(TimeMath::snap(ms(1100), candidates, ms(0)), 1100, 1000);
  // The winner is returned in its own form, 300/600, although it equals the 1/2 passed in.
  expectStored(TimeMath::snap(CMTimeMake(1, 2), std::vector<CMTime>{CMTimeMake(300, 600)}, ms(0)), 300, 600);
  const std::vector<CMTime> withInvalid = {platform::kCMTimeInvalid, ms(1050)};
  expectStored(TimeMath::snap(ms(1000), withInvalid, ms(100)), 1050, 1000);
}

TEST(TimeMathTest, SnapResultTellsWhetherACandidateWon) {
  const std::vector<CMTime> candidates = {ms(1000), ms(2000)};
  const auto won = TimelineSnap::snap(ms(1500), candidates, ms(500));  // midway: the earlier
  EXPECT_EQ(won.time, ms(1000));
  ASSERT_TRUE(won.snappedTo);
  EXPECT_EQ(*won.snappedTo, ms(1000));
  // A candidate equal to the time is still a win.
  EXPECT_TRUE(TimelineSnap::snap(ms(2000), candidates, ms(0)).snappedTo);
  // Three ways to miss: a negative tolerance, no candidates and an invalid time. The separate
  // field is needed because the time alone can't tell a miss from an exact hit.
  for (const auto& miss : {TimelineSnap::snap(ms(1500), candidates, ms(-1)), TimelineSnap::snap(ms(1500), {}, ms(500)),
                           TimelineSnap::snap(platform::kCMTimeInvalid, candidates, ms(500))}) {
    EXPECT_FALSE(miss.snappedTo);
  }
  EXPECT_EQ(TimelineSnap::snap(ms(1500), candidates, ms(100)), (TimelineSnap::SnapResult{ms(1500), std::nullopt}));
}

}  // namespace
}  // namespace tamrin
