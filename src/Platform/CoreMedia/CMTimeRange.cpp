/*
 * Builds, tests and combines half-open time spans held as a start and a duration. The end is not
 * stored: it is recomputed with CMTimeAdd on each request, and a span built from two times gets
 * its duration from CMTimeSubtract. The containment, intersection, union and clamp functions check
 * validity first and report bad input through their result, as false or an invalid constant.
 */
#include "Platform/CoreMedia/CMTimeRange.h"

#include <ostream>

namespace platform {

CMTimeRange CMTimeRangeMake(const CMTime& start, const CMTime& duration) noexcept {
  if (duration.epoch != 0) return kCMTimeRangeInvalid;
  return CMTimeRange{start, duration};
}

// An end before the start is not rejected here: from 5 s to 3 s the duration is -2 s, which
// CMTimeRangeIsValid then refuses.
CMTimeRange CMTimeRangeFromTimeToTime(const CMTime& start, const CMTime& end) noexcept {
  return CMTimeRangeMake(start, CMTimeSubtract(end, start));
}

bool CMTimeRangeIsValid(const CMTimeRange& range) noexcept {
  return range.start.isValid() && range.duration.isValid() && range.duration.epoch == 0 &&
         CMTimeCompare(range.duration, kCMTimeZero) >= 0;
}

bool CMTimeRangeIsEmpty(const CMTimeRange& range) noexcept {
  return CMTimeRangeIsValid(range) && CMTimeCompare(range.duration, kCMTimeZero) == 0;
}

bool CMTimeRangeIsIndefinite(const CMTimeRange& range) noexcept {
  return CMTimeRangeIsValid(range) && (range.start.isIndefinite() || range.duration.isIndefinite());
}

CMTime CMTimeRangeGetEnd(const CMTimeRange& range) noexcept {
  return CMTimeAdd(range.start, range.duration);
}

bool CMTimeRangeContainsTime(const CMTimeRange& range, const CMTime& time) noexcept {
  if (!CMTimeRangeIsValid(range) || !time.isValid()) return false;
  // A 2 s span from 1 s contains 1 s but not 3 s. An empty range contains no time, since nothing
  // is both at or after the start and before that same point.
  return CMTimeCompare(range.start, time) <= 0 && CMTimeCompare(time, range.end()) < 0;
}

bool CMTimeRangeContainsTimeRange(const CMTimeRange& range1, const CMTimeRange& range2) noexcept {
  if (!CMTimeRangeIsValid(range1) || !CMTimeRangeIsValid(range2)) return false;
  // Both tests allow equality, so an empty range2 sitting exactly on range1's end counts as
  // contained, although that time itself does not.
  return CMTimeCompare(range1.start, range2.start) <= 0 &&
         CMTimeCompare(range2.end(), range1.end()) <= 0;
}

CMTimeRange CMTimeRangeGetIntersection(const CMTimeRange& range1, const CMTimeRange& range2) noexcept {
  if (!CMTimeRangeIsValid(range1) || !CMTimeRangeIsValid(range2)) return kCMTimeRangeInvalid;
  const CMTime start = CMTimeMaximum(range1.start, range2.start);
  const CMTime end = CMTimeMinimum(range1.end(), range2.end());
  // For [0, 1) and [2, 5) the later start is 2 and the earlier end is 1; without this test the
  // result would have a duration of -1. The zero range returned does not record where touching
  // ranges met.
  if (CMTimeCompare(end, start) <= 0) return kCMTimeRangeZero;
  return CMTimeRangeFromTimeToTime(start, end);
}

CMTimeRange CMTimeRangeGetUnion(const CMTimeRange& range1, const CMTimeRange& range2) noexcept {
  if (!CMTimeRangeIsValid(range1) || !CMTimeRangeIsValid(range2)) return kCMTimeRangeInvalid;
  // An empty range still takes part: [0, 1) with [5, 5) gives [0, 5).
  return CMTimeRangeFromTimeToTime(CMTimeMinimum(range1.start, range2.start),
                                   CMTimeMaximum(range1.end(), range2.end()));
}

CMTime CMTimeClampToRange(const CMTime& time, const CMTimeRange& range) noexcept {
  if (!CMTimeRangeIsValid(range) || !time.isValid()) return kCMTimeInvalid;
  // A time past the end yields the end itself, which CMTimeRangeContainsTime does not count as
  // inside: 9 clamped to [1, 3) gives 3.
  return CMTimeMinimum(CMTimeMaximum(time, range.start), range.end());
}

bool CMTimeRangeEqual(const CMTimeRange& range1, const CMTimeRange& range2) noexcept {
  return CMTimeCompare(range1.start, range2.start) == 0 &&
         CMTimeCompare(range1.duration, range2.duration) == 0;
}

std::string CMTimeRangeDescription(const CMTimeRange& range) {
  return "{" + CMTimeDescription(range.start) + ", " + CMTimeDescription(range.duration) + "}";
}

void PrintTo(const CMTimeRange& range, std::ostream* out) { *out << CMTimeRangeDescription(range); }

}  // namespace platform
