/*
 * Turns a proposed in-point into a legal one: on a tick, inside the file and, when asked, on a
 * downbeat. With snapping, resolve first has fileAnchoredPhase move the grid's phase into file
 * time and hands it to snapToDownbeat; without it, resolve goes straight to clamp. Both routes end
 * in clamp, which therefore holds the range rule. The functions share no state and work on seconds
 * as doubles between conversions back to ticks.
 */
#include "Engine/Music/MusicSourceStartMath.h"

#include <cmath>

namespace tamrin::MusicSourceStartMath {

using platform::CMTime;
using platform::CMTimeCompare;

namespace {

constexpr double kEpsilon = 1e-12;

std::int32_t usable(std::int32_t timescale) { return timescale > 0 ? timescale : 600; }

double secondsOf(const CMTime& time) { return time.isValid() ? time.seconds() : 0.0; }

CMTime floorTo(const CMTime& time, std::int32_t timescale) {
  return platform::CMTimeConvertScale(time, timescale, platform::CMTimeRoundingMethod::RoundTowardNegativeInfinity);
}

CMTime zeroAt(std::int32_t timescale) { return platform::CMTimeMake(0, timescale); }

// x into [0, P), where P is positive and finite; x itself otherwise.
double wrapped(double x, double period) {
  // Written as a negated test so that a NaN period also returns x unchanged.
  if (!(std::isfinite(period) && period > 0)) return x;
  double r = std::fmod(x, period);
  if (r < 0) r += period;
  // A remainder a hair below a full period is rounding error and means 0: fmod(1.0, 0.1) gives
  // about 0.09999999999999995, which would otherwise read as a phase of nearly one whole period.
  if (r >= period - kEpsilon) r = 0;
  if (std::abs(r) < kEpsilon) r = 0;
  return r;
}

}  // namespace

CMTime clamp(const CMTime& proposed, const CMTime& assetDuration, std::int32_t timescale) {
  const std::int32_t ts = usable(timescale);
  const CMTime zero = zeroAt(ts);
  if (!assetDuration.isValid() || CMTimeCompare(assetDuration, platform::kCMTimeZero) <= 0 ||
      !proposed.isValid()) {
    return zero;
  }
  CMTime start = floorTo(proposed, ts);
  if (CMTimeCompare(start, zero) < 0) start = zero;
  CMTime last = floorTo(assetDuration, ts);
  // An end that falls on a tick is not a legal start, so it steps back by one: at timescale 600 a
  // 10 s file ends on tick 6000 and the last start is tick 5999.
  if (CMTimeCompare(last, assetDuration) >= 0) last = platform::CMTimeSubtract(last, platform::CMTimeMake(1, ts));
  if (CMTimeCompare(last, zero) < 0) return zero;
  const CMTime r = platform::CMTimeMinimum(start, last);
  if (CMTimeCompare(r, assetDuration) < 0) return r;
  if (CMTimeCompare(last, assetDuration) < 0) return last;
  return zero;
}

CMTime snapToDownbeat(const CMTime& proposed, double bpm, const CMTime& offset, const CMTime& assetDuration,
                      std::int32_t timescale) {
  const std::int32_t ts = usable(timescale);
  const double period = 60.0 / bpm;
  // A zero, negative or NaN tempo fails the first test; an infinite one gives a period of 0 and
  // fails the last.
  if (!(bpm > 0) || !proposed.isValid() || !(period > 0)) return clamp(proposed, assetDuration, ts);
  const double phase = secondsOf(offset);
  // Proposing a time beyond the end makes clamp answer with the last legal tick, so the bound for
  // k follows the same rule as the final result.
  const CMTime oneTickPast = platform::CMTimeAdd(assetDuration, platform::CMTimeMake(1, ts));
  const double maxStart = clamp(oneTickPast, assetDuration, ts).seconds();
  // kMin and kMax are the first and last beat numbers whose time lies in 0…maxStart; the epsilon
  // keeps a beat sitting on a bound. With 120 BPM, phase 0.2 s and a 10 s file they are 0 and 19,
  // and a proposal of 1.5 s gives round(2.6) = 3, so 1.7 s.
  const double kMin = std::ceil(-kEpsilon - phase / period);
  const double kMax = std::floor((maxStart - phase) / period + kEpsilon);
  CMTime t = proposed;
  if (std::isfinite(kMin) && std::isfinite(kMax) && kMin <= kMax) {
    double k = std::round((secondsOf(proposed) - phase) / period);
    k = std::min(std::max(k, kMin), kMax);
    t = platform::CMTimeMakeWithSeconds(phase + period * k, ts);
  }
  // Needed on both paths: the conversion to ticks can shift a snapped time, and without a fitting
  // beat t is still the raw proposal.
  return clamp(t, assetDuration, ts);
}

CMTime fileAnchoredPhase(const CMTime& timelineOffset, const CMTime& sourceStart, double periodSeconds,
                         std::int32_t timescale) {
  return platform::CMTimeMakeWithSeconds(wrapped(secondsOf(timelineOffset) + secondsOf(sourceStart), periodSeconds),
                                         usable(timescale));
}

CMTime adjustedGridOffset(const CMTime& currentOffset, double periodSeconds, const CMTime& sourceStartDelta,
                          std::int32_t timescale) {
  // With offset 0.2 s, delta 0.3 s and period 0.5 s the difference is -0.1 s, which wraps to 0.4
  // s.
  return platform::CMTimeMakeWithSeconds(
      wrapped(secondsOf(currentOffset) - secondsOf(sourceStartDelta), periodSeconds), usable(timescale));
}

CMTime resolve(const CMTime& proposed, const CMTime& assetDuration, const std::optional<BeatGrid>& grid,
               bool snapEnabled, const CMTime& currentSourceStart, std::int32_t timescale) {
  const std::int32_t ts = usable(timescale);
  if (!snapEnabled || !grid || !(grid->bpm > 0)) return clamp(proposed, assetDuration, ts);
  // The phase is taken with the current in-point, not the proposed one, because the grid's offset
  // describes the music as it is placed now.
  const CMTime phase = fileAnchoredPhase(grid->offset.cmTime(), currentSourceStart, 60.0 / grid->bpm, ts);
  return snapToDownbeat(proposed, grid->bpm, phase, assetDuration, ts);
}

}  // namespace tamrin::MusicSourceStartMath
