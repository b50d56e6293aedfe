#pragma once

#include <iosfwd>
#include <string>

#include "Platform/CoreMedia/CMTime.h"

namespace platform {

struct CMTimeRange;

// Valid ⇔ start and duration valid, duration epoch 0, duration ≥ 0. Empty ⇔ valid and duration
// == 0.
bool CMTimeRangeIsValid(const CMTimeRange& range) noexcept;
bool CMTimeRangeIsEmpty(const CMTimeRange& range) noexcept;
// start + duration (CMTimeAdd); invalid when start or duration is invalid.
CMTime CMTimeRangeGetEnd(const CMTimeRange& range) noexcept;
// start ≤ time < end; false for an invalid range or time.
bool CMTimeRangeContainsTime(const CMTimeRange& range, const CMTime& time) noexcept;

// A span [start, start + duration): the end is exclusive. Start and duration are stored as given;
// a negative duration is kept (such a range is not valid and contains nothing).
struct CMTimeRange {
  CMTime start;
  CMTime duration;

  CMTime end() const noexcept { return CMTimeRangeGetEnd(*this); }
  bool isValid() const noexcept { return CMTimeRangeIsValid(*this); }
  bool isEmpty() const noexcept { return CMTimeRangeIsEmpty(*this); }
  bool containsTime(const CMTime& time) const noexcept { return CMTimeRangeContainsTime(*this, time); }
};

inline constexpr CMTimeRange kCMTimeRangeZero{kCMTimeZero, kCMTimeZero};
inline constexpr CMTimeRange kCMTimeRangeInvalid{kCMTimeInvalid, kCMTimeInvalid};

// Both as given; a duration with a non-zero epoch is not a duration → kCMTimeRangeInvalid.
CMTimeRange CMTimeRangeMake(const CMTime& start, const CMTime& duration) noexcept;
// (start, end − start) — the duration follows CMTimeSubtract's timescale rules.
CMTimeRange CMTimeRangeFromTimeToTime(const CMTime& start, const CMTime& end) noexcept;

// Valid and start or duration indefinite.
bool CMTimeRangeIsIndefinite(const CMTimeRange& range) noexcept;

// range2 lies within range1 (both valid): range1.start ≤ range2.start and range2.end ≤ range1.end.
bool CMTimeRangeContainsTimeRange(const CMTimeRange& range1, const CMTimeRange& range2) noexcept;

// The overlap [later start, earlier end); kCMTimeRangeZero when the ranges only touch or are
// disjoint; kCMTimeRangeInvalid when either is invalid. On equal starts or ends the first
// range's time is kept.
CMTimeRange CMTimeRangeGetIntersection(const CMTimeRange& range1, const CMTimeRange& range2) noexcept;

// [earlier start, later end) covering both (and any gap between); invalid when either is invalid.
CMTimeRange CMTimeRangeGetUnion(const CMTimeRange& range1, const CMTimeRange& range2) noexcept;

// time clamped into [start, end]; invalid for an invalid range or time.
CMTime CMTimeClampToRange(const CMTime& time, const CMTimeRange& range) noexcept;

// Start and duration each equal by CMTimeCompare (so (1/2, 1/1) == (300/600, 600/600)).
bool CMTimeRangeEqual(const CMTimeRange& range1, const CMTimeRange& range2) noexcept;
inline bool operator==(const CMTimeRange& lhs, const CMTimeRange& rhs) noexcept {
  return CMTimeRangeEqual(lhs, rhs);
}

std::string CMTimeRangeDescription(const CMTimeRange& range);
void PrintTo(const CMTimeRange& range, std::ostream* out);

}  // namespace platform
