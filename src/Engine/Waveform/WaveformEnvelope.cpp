/*
 * Converts source times and timeline positions into fractions of an envelope's width. Times go
 * through clampedFraction, which keeps the results within 0 to 1. For an unretimed clip
 * WaveformTimelineMapping follows a straight line between two clamped ends; otherwise it asks the
 * speed map for each position.
 */
#include "Engine/Waveform/WaveformEnvelope.h"

#include <cmath>

namespace tamrin {

namespace {

using platform::CMTime;

// (time - start) / duration in seconds, NaN and negatives as 0, above 1 as 1.
double clampedFraction(const CMTime& time, const CMTime& start, const CMTime& duration) {
  const double seconds = platform::CMTimeGetSeconds(duration);
  if (!(seconds > 0)) return 0;
  const double fraction = platform::CMTimeGetSeconds(time - start) / seconds;
  if (std::isnan(fraction) || fraction < 0) return 0;
  return fraction > 1 ? 1 : fraction;
}

}  // namespace

double WaveformEnvelope::fraction(const CMTime& atSourceTime) const {
  return clampedFraction(atSourceTime, sourceStart, duration);
}

std::pair<double, double> WaveformEnvelope::window(const CMTime& start, const CMTime& end) const {
  return {fraction(start), fraction(end)};
}

WaveformTimelineMapping WaveformEnvelope::timelineMapping(const CMTime& clipSourceStart, const SpeedMap& speedMap) const {
  return WaveformTimelineMapping{sourceStart, duration, clipSourceStart, speedMap};
}

std::optional<std::pair<double, double>> WaveformTimelineMapping::linearEnds() const {
  // Checked before the speed map, so an envelope without positive duration yields 0 for retimed
  // clips too.
  if (!(platform::CMTimeGetSeconds(envelopeDuration) > 0)) return std::pair{0.0, 0.0};
  if (!speedMap.isIdentity()) return std::nullopt;
  return std::pair{clampedFraction(clipSourceStart, envelopeSourceStart, envelopeDuration),
                   clampedFraction(clipSourceStart + speedMap.sourceDuration(), envelopeSourceStart, envelopeDuration)};
}

double WaveformTimelineMapping::envelopeFraction(double atTimelineFraction) const {
  double t = std::isfinite(atTimelineFraction) ? atTimelineFraction : 0;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  // An envelope of 10 s starting at 0 and an unretimed clip playing 2 s to 4 s give ends 0.2 and
  // 0.4, so t = 0.5 maps to 0.3.
  if (const auto line = linearEnds()) return line->first + t * (line->second - line->first);
  const CMTime timelineOffset = platform::CMTimeMultiplyByFloat64(speedMap.timelineDuration(), t);
  return clampedFraction(clipSourceStart + speedMap.sourceOffset(timelineOffset), envelopeSourceStart, envelopeDuration);
}

}  // namespace tamrin
