/*
 * Turns a clip's volume keyframes and transition crossfades into linear gain ramps, and shrinks
 * fades that do not fit their clip. volumeRamps cuts the clip at its keys and transition edges,
 * then writes each segment as one ramp or as several short ones where the gain may curve. Times
 * stay relative to the clip until a ramp is stored, when the clip's start is added.
 */
#include <algorithm>
#include <cmath>

#include "Engine/CompositionPlan/CompositionPlan.h"

namespace tamrin {

namespace {

using platform::CMTime;
using platform::CMTimeGetSeconds;
using platform::kCMTimeZero;

CMTime clampedTo(const CMTime& time, const CMTime& duration) {
  return platform::CMTimeMinimum(platform::CMTimeMaximum(time, kCMTimeZero), duration);
}

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

}  // namespace

// Each fade is capped before the two are scaled, so an overlong one does not crowd out the other.
// For a 6 s clip, fades of 3 and 9 s become 3 and 6, then shrink by 6/9 to 2 and 4.
CompositionPlan::Fades CompositionPlan::clampFades(const CMTime& fadeIn, const CMTime& fadeOut, const CMTime& duration) {
  const CMTime d = platform::CMTimeMaximum(kCMTimeZero, duration);
  CMTime in = platform::CMTimeMaximum(kCMTimeZero, platform::CMTimeMinimum(fadeIn, d));
  CMTime out = platform::CMTimeMaximum(kCMTimeZero, platform::CMTimeMinimum(fadeOut, d));
  const CMTime sum = in + out;
  if (sum > d && CMTimeGetSeconds(sum) > 0) {
    const double factor = CMTimeGetSeconds(d) / CMTimeGetSeconds(sum);
    in = platform::CMTimeMultiplyByFloat64(in, factor);
    out = platform::CMTimeMultiplyByFloat64(out, factor);
  }
  return {in, out};
}

std::vector<CompositionPlan::VolumeRamp> CompositionPlan::volumeRamps(const KeyframeTrack<double>& keyframes,
                                                                      const CMTime& at, const CMTime& duration,
                                                                      bool muted, const CMTime& transitionIn,
                                                                      const CMTime& transitionOut, std::int64_t steps) {
  std::vector<VolumeRamp> ramps;
  // Without keys there are no ramps at all, even when the clip is muted or has transitions.
  if (!(duration > kCMTimeZero) || keyframes.isEmpty()) return ramps;
  const double d = CMTimeGetSeconds(duration);
  const double ti = std::max(CMTimeGetSeconds(transitionIn), 0.0);
  const double to = std::max(CMTimeGetSeconds(transitionOut), 0.0);

  // Both ends are always present and duplicates are dropped, so the segments cover the whole clip
  // and none is empty. Keys outside the clip collapse onto its ends.
  std::vector<CMTime> boundaries = {kCMTimeZero, duration};
  for (const auto& key : keyframes.keyframes()) boundaries.push_back(clampedTo(key.time.cmTime(), duration));
  if (ti > 0) boundaries.push_back(clampedTo(transitionIn, duration));
  if (to > 0) boundaries.push_back(clampedTo(duration - transitionOut, duration));
  boundaries = uniqueSortedTimes(std::move(boundaries));

  // The keyed gain (1 without a value, 0 when negative or NaN, no upper limit) times the
  // crossfades of the incoming and outgoing transitions.
  const auto gain = [&](const CMTime& time) -> float {
    const double s = CMTimeGetSeconds(time);
    double base = keyframes.sample(time).value_or(1.0);
    if (std::isnan(base) || base < 0) base = 0;
    const double fadeInFactor = ti > 0 && s < ti ? clamp01(s / ti) : 1.0;
    const double fadeOutFactor = to > 0 && s > d - to ? clamp01((d - s) / to) : 1.0;
    return static_cast<float>(base * fadeInFactor * fadeOutFactor);
  };
  // The easing of the last key at or before a time.
  const auto easingAt = [&](const CMTime& time) {
    std::optional<KeyframeEasing> easing;
    for (const auto& key : keyframes.keyframes()) {
      if (key.time.cmTime() <= time) easing = key.easing;
    }
    return easing;
  };

  for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
    const CMTime& s = boundaries[i];
    const CMTime& x = boundaries[i + 1];
    if (muted) {
      ramps.push_back({0, 0, platform::CMTimeRangeMake(at + s, x - s)});
      continue;
    }
    const float h = gain(s);
    const float g = gain(x);
    const auto easing = easingAt(s);
    // Transition edges are boundaries, so a segment that starts before ti lies wholly in the
    // crossfade. Keys rising from 0 to 1 across a fade-in give 0.5 × 0.5 = 0.25 halfway, where a
    // single ramp would give 0.5.
    const bool stepped = (ti > 0 && CMTimeGetSeconds(s) < ti) || (to > 0 && CMTimeGetSeconds(x) > d - to) ||
                         (h != g && easing && *easing != KeyframeEasing::linear);
    if (!stepped) {
      ramps.push_back({h, g, platform::CMTimeRangeMake(at + s, x - s)});
      continue;
    }
    const CMTime span = x - s;
    for (std::int64_t k = 0; k < steps; ++k) {
      // Both edges are measured from s, so rounding does not build up and each piece starts
      // exactly where the last one ended. Over 2 s with 4 steps, k = 1 covers 0.5 to 1 s.
      const CMTime t0 = s + platform::CMTimeMultiplyByFloat64(span, static_cast<double>(k) / static_cast<double>(steps));
      const CMTime t1 = s + platform::CMTimeMultiplyByFloat64(span, static_cast<double>(k + 1) / static_cast<double>(steps));
      ramps.push_back({gain(t0), gain(t1), platform::CMTimeRangeMake(at + t0, t1 - t0)});
    }
  }
  return ramps;
}

}  // namespace tamrin
