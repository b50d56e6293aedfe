/*
 * Checks time ranges stored as a start and a duration: validity, containment, intersection, union,
 * equality and clamping. Ranges are half-open, and expected values compare by instant unless the
 * test asks for identical fields. Tables hold one case per row, with the range's description
 * traced so that a failure names its row.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Platform/CoreMedia/CMTimeRange.h"

namespace platform {
namespace {

CMTime t(std::int64_t value, CMTimeScale timescale) { return CMTimeMake(value, timescale); }
CMTime s(std::int64_t seconds) { return CMTimeMake(seconds, 1); }
// Takes an end, not a duration: r(1, 3) starts at 1 s and lasts 2 s.
CMTimeRange r(std::int64_t startSeconds, std::int64_t endSeconds) {
  return CMTimeRangeFromTimeToTime(s(startSeconds), s(endSeconds));
}

TEST(CMTimeRange, ValidityEmptinessAndEnd) {
  struct Case {
    CMTimeRange range;
    bool valid;
    bool empty;
    CMTime end;
  };
  // Each row gives validity, emptiness and end. The first adds 1/2 + 1/3 = 5/6 s. The negative
  // duration still yields an end, 1 - 1 = 0, though its range is neither valid nor empty. A start
  // and a duration in different epochs give no valid range.
  const std::vector<Case> cases = {
      {CMTimeRangeMake(t(1, 2), t(1, 3)), true, false, t(5, 6)},
      {CMTimeRangeMake(t(1, 2), t(0, 600)), true, true, t(300, 600)},
      {kCMTimeRangeZero, true, true, kCMTimeZero},
      // A negative duration is kept as given but makes no valid range.
      {CMTimeRangeMake(s(1), s(-1)), false, false, kCMTimeZero},
      {CMTimeRangeMake(s(1), kCMTimePositiveInfinity), true, false, kCMTimePositiveInfinity},
      {CMTimeRangeMake(kCMTimeInvalid, s(1)), false, false, kCMTimeInvalid},
      {kCMTimeRangeInvalid, false, false, kCMTimeInvalid},
      {CMTimeRangeMake(s(1), CMTimeMakeWithEpoch(1, 1, 2)), false, false, kCMTimeInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CMTimeRangeDescription(c.range));
    EXPECT_EQ(c.range.isValid(), c.valid);
    EXPECT_EQ(c.range.isEmpty(), c.empty);
    EXPECT_EQ(c.range.end(), c.end);
  }
  EXPECT_EQ(CMTimeRangeMake(s(1), s(-1)).duration, s(-1));
}

TEST(CMTimeRange, ContainsTimeExcludesTheEnd) {
  const CMTimeRange range = r(1, 3);
  EXPECT_TRUE(range.containsTime(s(1)));
  // 2.999 s is still inside; 3 s, the end itself, is not.
  EXPECT_TRUE(range.containsTime(t(2999, 1000)));
  EXPECT_FALSE(range.containsTime(s(3)));
  EXPECT_FALSE(range.containsTime(t(999, 1000)));
  EXPECT_FALSE(range.containsTime(kCMTimeInvalid));
  EXPECT_FALSE(range.containsTime(kCMTimePositiveInfinity));
  // An empty range does not contain even its own start.
  EXPECT_FALSE(CMTimeRangeMake(s(1), kCMTimeZero).containsTime(s(1)));
  // Starting at 3 s and running back 2 s would pass over 2 s, but a negative duration contains
  // nothing.
  EXPECT_FALSE(CMTimeRangeMake(s(3), s(-2)).containsTime(s(2)));
  EXPECT_TRUE(CMTimeRangeMake(s(1), kCMTimePositiveInfinity).containsTime(s(1000000)));

  // Between ranges, equal ends count as contained, unlike the end as a single time.
  EXPECT_TRUE(CMTimeRangeContainsTimeRange(r(0, 3), r(1, 3)));
  EXPECT_TRUE(CMTimeRangeContainsTimeRange(r(0, 3), r(0, 3)));
  EXPECT_FALSE(CMTimeRangeContainsTimeRange(r(0, 3), r(1, 4)));
  EXPECT_FALSE(CMTimeRangeContainsTimeRange(r(0, 3), kCMTimeRangeInvalid));
}

TEST(CMTimeRange, IntersectionAndUnion) {
  struct Case {
    CMTimeRange a;
    CMTimeRange b;
    CMTimeRange intersection;
    CMTimeRange unionRange;
  };
  // Ranges that touch at 2 s and ranges with a gap both intersect to the zero range, not to an
  // empty range at 2 s. The union bridges the gap, so 0 to 1 with 2 to 3 gives 0 to 3.
  const std::vector<Case> cases = {
      {r(0, 2), r(1, 3), r(1, 2), r(0, 3)},
      {r(0, 4), r(1, 2), r(1, 2), r(0, 4)},
      {r(0, 2), r(2, 3), kCMTimeRangeZero, r(0, 3)},
      {r(0, 1), r(2, 3), kCMTimeRangeZero, r(0, 3)},
      {r(0, 1), kCMTimeRangeInvalid, kCMTimeRangeInvalid, kCMTimeRangeInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CMTimeRangeDescription(c.a) + " with " + CMTimeRangeDescription(c.b));
    EXPECT_EQ(CMTimeRangeGetIntersection(c.a, c.b), c.intersection);
    EXPECT_EQ(CMTimeRangeGetIntersection(c.b, c.a), c.intersection);
    EXPECT_EQ(CMTimeRangeGetUnion(c.a, c.b), c.unionRange);
    EXPECT_EQ(CMTimeRangeGetUnion(c.b, c.a), c.unionRange);
  }
  // Equal starts: the first range's stored form survives.
  const CMTimeRange shared = CMTimeRangeGetIntersection(CMTimeRangeMake(t(1, 2), s(1)),
                                                        CMTimeRangeMake(t(300, 600), s(2)));
  // Compares field by field, since 300/600 would pass an equality check.
  EXPECT_TRUE(CMTimeIsIdentical(shared.start, t(1, 2)));
}

TEST(CMTimeRange, EqualityAndClamp) {
  EXPECT_EQ(CMTimeRangeMake(t(1, 2), s(1)), CMTimeRangeMake(t(300, 600), t(600, 600)));
  EXPECT_FALSE(CMTimeRangeMake(t(1, 2), s(1)) == CMTimeRangeMake(t(1, 2), t(601, 600)));
  EXPECT_EQ(kCMTimeRangeInvalid, kCMTimeRangeInvalid);

  // Clamping gives the end itself, 3 s, although containsTime leaves that instant out.
  EXPECT_EQ(CMTimeClampToRange(s(5), r(1, 3)), s(3));
  EXPECT_EQ(CMTimeClampToRange(s(-5), r(1, 3)), s(1));
  EXPECT_EQ(CMTimeClampToRange(s(2), r(1, 3)), s(2));
  EXPECT_FALSE(CMTimeClampToRange(kCMTimeInvalid, r(1, 3)).isValid());
}

}  // namespace
}  // namespace platform
