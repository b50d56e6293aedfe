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

double WaveformTimelineMapping::envelopeFraction(double atTimelineFraction) const {
  if (!(platform::CMTimeGetSeconds(envelopeDuration) > 0)) return 0;
  double t = std::isfinite(atTimelineFraction) ? atTimelineFraction : 0;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  const auto frac = [&](const CMTime& sourceTime) {
    return clampedFraction(sourceTime, envelopeSourceStart, envelopeDuration);
  };
  if (speedMap.isIdentity()) {
    const double s0 = frac(clipSourceStart);
    const double s1 = frac(clipSourceStart + speedMap.sourceDuration());
    return s0 + t * (s1 - s0);
  }
  const CMTime timelineOffset = platform::CMTimeMultiplyByFloat64(speedMap.timelineDuration(), t);
  return frac(clipSourceStart + speedMap.sourceOffset(timelineOffset));
}

}  // namespace tamrin
