/*
 * Turns in and out marks into an export range and limits a requested range to the picture's
 * length. applyingMarkIn() and applyingMarkOut() mirror each other and place a new mark in order
 * against the other one; timeRange() then makes a range of such a pair, and readerTimeRange() cuts
 * a range down for the reader. The functions share no state and return new values.
 */
#include "Engine/Export/ExportRangeClamp.h"

#include "Engine/Timeline/TimeMath.h"

namespace tamrin::ExportRangeClamp {

namespace {
bool usable(const platform::CMTimeRange& range) {
  return platform::CMTimeRangeIsValid(range) && !platform::CMTimeRangeIsEmpty(range);
}
bool validTime(const std::optional<platform::CMTime>& time) { return time && platform::CMTimeIsValid(*time); }

platform::CMTime atLeastZero(const platform::CMTime& time) {
  return platform::CMTimeCompare(time, platform::kCMTimeZero) < 0 ? platform::kCMTimeZero : time;
}
}  // namespace

std::optional<platform::CMTimeRange> timeRange(const std::optional<platform::CMTime>& markIn,
                                               const std::optional<platform::CMTime>& markOut) {
  if (!validTime(markIn) || !validTime(markOut)) return std::nullopt;
  // Equal marks are a legal result of the two applying functions, but they span nothing and so
  // give no range.
  if (platform::CMTimeCompare(*markOut, *markIn) <= 0) return std::nullopt;
  return platform::CMTimeRangeFromTimeToTime(*markIn, *markOut);
}

Marks applyingMarkIn(const platform::CMTime& time, const std::optional<platform::CMTime>& markIn,
                     const std::optional<platform::CMTime>& markOut) {
  if (!platform::CMTimeIsValid(time)) return {markIn, markOut};
  const auto t = atLeastZero(time);
  if (!markOut) return {t, std::nullopt};
  // With out at 5 s, a new in at 8 s gives in 5 s and out 8 s.
  if (platform::CMTimeCompare(*markOut, t) < 0) return {*markOut, t};
  return {t, markOut};
}

Marks applyingMarkOut(const platform::CMTime& time, const std::optional<platform::CMTime>& markIn,
                      const std::optional<platform::CMTime>& markOut) {
  if (!platform::CMTimeIsValid(time)) return {markIn, markOut};
  const auto t = atLeastZero(time);
  if (!markIn) return {std::nullopt, t};
  // With in at 5 s, a new out at 3 s gives in 3 s and out 5 s.
  if (platform::CMTimeCompare(t, *markIn) < 0) return {t, *markIn};
  return {markIn, t};
}

std::optional<platform::CMTimeRange> readerTimeRange(const std::optional<platform::CMTimeRange>& requested,
                                                     const platform::CMTime& presentationEnd,
                                                     bool trimToPresentationEnd) {
  const auto span = platform::CMTimeRangeMake(platform::kCMTimeZero, presentationEnd);
  if (requested && usable(*requested)) {
    // With the end at 10 s, a request for 8 to 12 s reads 8 to 10 s. One that starts at 12 s
    // overlaps nothing and falls through to the choice below, just like an absent request.
    const auto overlap = TimeMath::intersection(*requested, span);
    if (usable(overlap)) return overlap;
  }
  if (trimToPresentationEnd) return span;
  return std::nullopt;
}

}  // namespace tamrin::ExportRangeClamp
