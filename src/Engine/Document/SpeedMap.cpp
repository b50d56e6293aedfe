/*
 * Maps times between a clip's timeline and its source when the clip is retimed. The constructor
 * validates the speed and settles on one of three forms: identity, constant rate or ramp, storing
 * durations and segments to match. The offset methods then work from those stored values, with the
 * bounded versions clamping their input before calling the unbounded ones. Results that are scaled
 * by a rate are rounded to the retiming grid, and invalid input to the constructor throws a
 * SpeedMapError.
 */
#include "Engine/Document/SpeedMap.h"

#include <algorithm>
#include <cmath>

#include "Engine/Document/SpeedGrid.h"

namespace tamrin {

using namespace speedgrid;
using platform::CMTime;
using platform::CMTimeRange;

namespace {

// Compares by time value, not by fields, so 1/2 and 300/600 count as the same time.
bool rangesEqual(const CMTimeRange& a, const CMTimeRange& b) {
  return compare(a.start, b.start) == 0 && compare(a.duration, b.duration) == 0;
}

CMTime rangeEnd(const CMTimeRange& r) { return platform::CMTimeAdd(r.start, r.duration); }

CMTimeRange makeRange(const CMTime& start, const CMTime& duration) {
  CMTimeRange r;
  r.start = start;
  r.duration = duration;
  return r;
}

// Being noreturn, it ends the path, so code after a failed check may rely on the value being
// there.
[[noreturn]] void fail(SpeedMapError::Case kind) { throw SpeedMapError(kind); }

// An override must be a positive finite time exactly on the grid.
bool acceptableOverride(const CMTime& o) {
  return isFinite(o) && compare(o, zero()) > 0 && isOnGrid(o);
}

// The source duration a retimed map plays: the override when it is on the grid and within
// `maxRemainder` ticks of the nominal duration, else the nominal duration itself.
CMTime storedSourceDuration(const CMTime& nominal, const std::optional<CMTime>& override,
                            std::int64_t maxRemainder) {
  CMTime source = nominal;
  if (override) {
    if (!acceptableOverride(*override)) fail(SpeedMapError::Case::invalidSourceDurationOverride);
    // The override may use another timescale: 1/2 s passes the grid check and is stored here as
    // 1,200,000 ticks of 1/2,400,000 s.
    source = quantized(*override);
  }
  // The comparison runs without an override too; the difference is then 0, and the step still
  // rejects a nominal duration that has no tick count.
  const auto s = ticks(source);
  const auto n = ticks(nominal);
  const auto delta = s && n ? checkedSub(*s, *n) : std::nullopt;
  // An override too far off throws; it is not replaced by the nominal duration. With maxRemainder
  // 2 and a nominal 1,000 ticks, 998 to 1,002 pass. An overflowing difference leaves delta empty
  // and fails as well.
  if (!delta || *delta < -maxRemainder || *delta > maxRemainder) {
    fail(SpeedMapError::Case::invalidSourceDurationOverride);
  }
  return source;
}

}  // namespace

bool SpeedMap::Segment::operator==(const Segment& o) const {
  return rangesEqual(timelineRange, o.timelineRange) && rangesEqual(sourceRange, o.sourceRange) &&
         effectiveRate == o.effectiveRate;
}

bool SpeedMap::operator==(const SpeedMap& o) const {
  return segments_ == o.segments_ && compare(timelineDuration_, o.timelineDuration_) == 0 &&
         compare(sourceDuration_, o.sourceDuration_) == 0 && nominalRate_ == o.nominalRate_ &&
         compare(nominalSourceDuration_, o.nominalSourceDuration_) == 0 && isRamp_ == o.isRamp_ &&
         isIdentity_ == o.isIdentity_ && rampTrack_ == o.rampTrack_;
}

// Checks run before any member is assigned, in the order rate, duration, override, so the first
// broken rule decides the error. The rate is checked even when a ramp is present.
SpeedMap::SpeedMap(const CMTime& duration, const SpeedSpec& speed,
                   const std::optional<CMTime>& override) {
  const double r = speed.rate;
  if (!std::isfinite(r) || !SpeedSpec::isAllowedRate(r)) fail(SpeedMapError::Case::invalidRate);
  if (!isFinite(duration) || compare(duration, zero()) < 0) {
    fail(SpeedMapError::Case::invalidTimelineDuration);
  }
  const bool ramp = speed.hasRamp();
  const bool identity = !ramp && r == 1.0;
  // Only an identity map may have zero length; the other forms need a positive duration, which the
  // constant-rate branch below divides by.
  if (!identity && compare(duration, zero()) <= 0) {
    fail(SpeedMapError::Case::invalidTimelineDuration);
  }
  // An identity map plays its source tick for tick, so any override is refused, even one equal to
  // the duration.
  if (identity && override) fail(SpeedMapError::Case::identitySourceDurationOverride);

  timelineDuration_ = duration;
  nominalRate_ = r;

  if (ramp) {
    const auto& keys = speed.keyframes->keyframes();
    if (!SpeedSpec::rampTrackIsValid(keys)) fail(SpeedMapError::Case::invalidRampKeyframes);
    const auto nominal = nominalRampSourceDuration(duration, keys);
    if (!nominal) fail(SpeedMapError::Case::invalidRampKeyframes);
    // The ramp has its own tolerance for the remainder. The segments receive both the nominal and
    // the chosen source duration.
    const CMTime source = storedSourceDuration(*nominal, override, maximumRampRemainderTicks);
    segments_ = makeRampSegments(duration, keys, *nominal, source);
    sourceDuration_ = source;
    nominalSourceDuration_ = *nominal;
    isRamp_ = true;
    rampTrack_ = speed.keyframes;
    return;
  }

  if (!identity) {
    const auto nominal = nominalSourceDuration(duration, r);
    if (!nominal) fail(SpeedMapError::Case::invalidSourceDurationOverride);
    const CMTime source = storedSourceDuration(*nominal, override, maximumRemainderTicks);
    const double d = seconds(duration);
    // The rate actually played comes from the stored source duration, so after rounding or an
    // override it can differ slightly from the requested r.
    const double e = seconds(source) / d;
    // Two grid ticks over the whole clip may carry the rate just past a limit.
    const double m = (2.0 / retimeTimescale) / d;
    // The slack m shrinks as the clip grows: doubling the duration halves it.
    if (!std::isfinite(e) || !(e >= SpeedSpec::minimumRate - m && e <= SpeedSpec::maximumRate + m)) {
      fail(SpeedMapError::Case::invalidSourceDurationOverride);
    }
    segments_.push_back({makeRange(zero(), duration), makeRange(zero(), source), e});
    sourceDuration_ = source;
    nominalSourceDuration_ = *nominal;
    return;
  }

  sourceDuration_ = duration;
  nominalSourceDuration_ = duration;
  isIdentity_ = true;
  // A zero-length identity map keeps no segments, and both bounded offset methods then answer
  // zero.
  if (compare(duration, zero()) > 0) {
    segments_.push_back({makeRange(zero(), duration), makeRange(zero(), duration),
                         seconds(duration) / seconds(duration)});
  }
}

// For a ramp this is the average over the whole clip. An empty timeline reports 1.0 instead of
// dividing by zero.
double SpeedMap::effectiveRate() const {
  if (compare(timelineDuration_, zero()) <= 0) return 1.0;
  return seconds(sourceDuration_) / seconds(timelineDuration_);
}

// Hides the small excess over the limits that the constructor tolerates.
double SpeedMap::reportedRate() const {
  return std::clamp(effectiveRate(), SpeedSpec::minimumRate, SpeedSpec::maximumRate);
}

// Signed: positive when the stored source is longer than the nominal one. Times without a tick
// count, and an overflowing difference, give 0.
std::int64_t SpeedMap::remainderTicks() const {
  if (isIdentity_) return 0;
  const auto s = ticks(sourceDuration_);
  const auto n = ticks(nominalSourceDuration_);
  if (!s || !n) return 0;
  return checkedSub(*s, *n).value_or(0);
}

// Times outside the clip are pulled to its ends. Both ends return stored values exactly, so
// rounding of the rate cannot make the last frame miss the source's end. For a 10 s clip playing
// 20 s of source, 3 s maps to 6 s and 12 s to 20 s.
CMTime SpeedMap::sourceOffset(const CMTime& t) const {
  if (segments_.empty()) return zero();
  const CMTime c = clamped(t, zero(), timelineDuration_);
  if (compare(c, zero()) == 0) return zero();
  if (compare(c, timelineDuration_) == 0) return sourceDuration_;
  return sourceOffsetUnbounded(c);
}

CMTime SpeedMap::timelineOffset(const CMTime& s) const {
  if (segments_.empty()) return zero();
  const CMTime c = clamped(s, zero(), sourceDuration_);
  if (compare(c, zero()) == 0) return zero();
  if (compare(c, sourceDuration_) == 0) return timelineDuration_;
  return timelineOffsetUnbounded(c);
}

CMTime SpeedMap::sourceOffsetUnbounded(const CMTime& t) const {
  if (!isRamp_) {
    if (compare(timelineDuration_, zero()) <= 0) return t;
    const double e = seconds(sourceDuration_) / seconds(timelineDuration_);
    // At exactly 1.0 the time is returned untouched, so a time off the grid, such as 1/7 s, is not
    // rounded.
    if (e == 1.0) return t;
    return scaled(t, e);
  }
  if (segments_.empty()) return zero();
  // Before the start and after the end, a ramp continues at the rate of its first or last segment.
  if (compare(t, zero()) < 0) return scaled(t, segments_.front().effectiveRate);
  if (compare(t, timelineDuration_) > 0) {
    return platform::CMTimeAdd(
        sourceDuration_, scaled(platform::CMTimeSubtract(t, timelineDuration_),
                                segments_.back().effectiveRate));
  }
  const Segment* seg = &segments_.back();
  for (const auto& s : segments_) {
    // The test is strict, so a time on a boundary belongs to the segment that starts there. A time
    // equal to the clip's end matches none and keeps the last segment, the initial choice.
    if (compare(rangeEnd(s.timelineRange), t) > 0) {
      seg = &s;
      break;
    }
  }
  const CMTime local = platform::CMTimeSubtract(t, seg->timelineRange.start);
  if (compare(local, zero()) == 0) return seg->sourceRange.start;
  const CMTime v = platform::CMTimeAdd(seg->sourceRange.start, scaled(local, seg->effectiveRate));
  // Rounding or the stored rate may carry the product slightly past the segment, so the result is
  // held within the segment's source range.
  return clamped(v, seg->sourceRange.start, rangeEnd(seg->sourceRange));
}

// The inverse mapping, with the same branches but searching by source range and dividing by the
// rate: at rate 2, source 6 s gives timeline 3 s. Each direction rounds, so a round trip may be
// off by a little.
CMTime SpeedMap::timelineOffsetUnbounded(const CMTime& s) const {
  if (!isRamp_) {
    if (compare(timelineDuration_, zero()) <= 0) return s;
    const double ratio = seconds(sourceDuration_) / seconds(timelineDuration_);
    if (ratio == 1.0) return s;
    return scaled(s, 1.0 / ratio);
  }
  if (segments_.empty()) return zero();
  if (compare(s, zero()) < 0) return scaled(s, 1.0 / segments_.front().effectiveRate);
  if (compare(s, sourceDuration_) > 0) {
    return platform::CMTimeAdd(
        timelineDuration_, scaled(platform::CMTimeSubtract(s, sourceDuration_),
                                  1.0 / segments_.back().effectiveRate));
  }
  const Segment* seg = &segments_.back();
  for (const auto& candidate : segments_) {
    if (compare(rangeEnd(candidate.sourceRange), s) > 0) {
      seg = &candidate;
      break;
    }
  }
  const CMTime local = platform::CMTimeSubtract(s, seg->sourceRange.start);
  if (compare(local, zero()) == 0) return seg->timelineRange.start;
  const CMTime v =
      platform::CMTimeAdd(seg->timelineRange.start, scaled(local, 1.0 / seg->effectiveRate));
  return clamped(v, seg->timelineRange.start, rangeEnd(seg->timelineRange));
}

CMTime SpeedMap::quantized(const CMTime& time) { return speedgrid::quantized(time); }

bool SpeedMap::isValidSourceDurationOverride(const CMTime& time) {
  return acceptableOverride(time);
}

// Gives nothing for NaN, infinity or a count beyond 64 bits. The factor must equal the timescale
// onGrid uses, or the result would stand for another time.
std::optional<CMTime> SpeedMap::gridTime(double secs) {
  const auto t = roundedTicks(secs * retimeTimescale);
  if (!t) return std::nullopt;
  return onGrid(*t);
}

std::optional<CMTime> SpeedMap::nominalSourceDuration(const CMTime& duration, double rate) {
  if (!isFinite(duration) || compare(duration, zero()) <= 0) return std::nullopt;
  if (!std::isfinite(rate) || !SpeedSpec::isAllowedRate(rate)) return std::nullopt;
  const CMTime product = platform::CMTimeMultiplyByFloat64(duration, rate);
  if (!isFinite(product)) return std::nullopt;
  const CMTime q = speedgrid::quantized(product);
  // A positive product can still vanish: under half a tick it rounds to zero, and a map cannot
  // play an empty source.
  if (!isNumeric(q) || compare(q, zero()) <= 0) return std::nullopt;
  return q;
}

}  // namespace tamrin
