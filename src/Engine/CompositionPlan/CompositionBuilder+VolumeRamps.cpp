/*
 * Turns a clip's loudness into linear gain ramps on a track's mix parameters. addVolumeRamps picks
 * one of two ways, following the clip's volume keys or building fades around a steady volume, and
 * both pass each ramp through set. There cut trims it to the rebuild window, and a ramp with
 * nothing left inside is not written at all.
 */
#include "Engine/CompositionPlan/CompositionBuilder+VolumeRamps.h"

#include <algorithm>
#include <cmath>

namespace tamrin::CompositionBuilder {

namespace {

using platform::CMTime;
using platform::CMTimeRange;
using platform::kCMTimeZero;
using Ramp = CompositionPlan::VolumeRamp;

void set(platform::AudioMixInputParameters& parameters, const Ramp& ramp,
         const std::optional<CMTimeRange>& window) {
  if (const auto kept = cut(ramp, window)) parameters.setVolumeRamp(kept->from, kept->to, kept->timeRange);
}

}  // namespace

// A ramp from 0 to 1 over 0–4 s, cut to a window of 1–3 s, has u0 = 0.25 and u1 = 0.75, so it
// becomes 0.25 to 0.75 over 1–3 s and keeps its slope.
std::optional<Ramp> cut(const Ramp& ramp, const std::optional<CMTimeRange>& window) {
  if (!window) return ramp;
  if (!platform::CMTimeRangeIsValid(ramp.timeRange) || !platform::CMTimeRangeIsValid(*window)) return std::nullopt;
  const CMTime start = platform::CMTimeMaximum(ramp.timeRange.start, window->start);
  const CMTime end = platform::CMTimeMinimum(ramp.timeRange.end(), window->end());
  if (!(start < end)) return std::nullopt;
  const CMTimeRange kept = platform::CMTimeRangeMake(start, end - start);
  // A ramp wholly inside the window goes back unchanged, so its gains take no rounding from the
  // interpolation below.
  if (kept.start == ramp.timeRange.start && kept.duration == ramp.timeRange.duration) return ramp;
  const double seconds = platform::CMTimeGetSeconds(ramp.timeRange.duration);
  // The length divides the offsets below, so it has to be finite and above zero.
  if (!std::isfinite(seconds) || !(seconds > 0)) return std::nullopt;
  // The clamp keeps rounding in the seconds from pushing a gain past either end of the ramp.
  const double u0 = std::clamp(platform::CMTimeGetSeconds(start - ramp.timeRange.start) / seconds, 0.0, 1.0);
  const double u1 = std::clamp(platform::CMTimeGetSeconds(end - ramp.timeRange.start) / seconds, 0.0, 1.0);
  const double from = ramp.from;
  const double delta = static_cast<double>(ramp.to) - from;
  return Ramp{static_cast<float>(from + delta * u0), static_cast<float>(from + delta * u1), kept};
}

void applyVolumeEnvelope(platform::AudioMixInputParameters& parameters, const std::vector<Ramp>& ramps,
                         const std::optional<CMTimeRange>& limitedTo) {
  for (const auto& ramp : ramps) set(parameters, ramp, limitedTo);
}

void addAudioFadeRamps(platform::AudioMixInputParameters& parameters, const CMTime& start, const CMTime& duration,
                       float volume, const CMTime& fadeIn, const CMTime& fadeOut,
                       const std::optional<CMTimeRange>& limitedTo) {
  // Without a positive duration nothing is written.
  if (!(duration > kCMTimeZero)) return;
  const auto fades = CompositionPlan::clampFades(fadeIn, fadeOut, duration);
  const CMTime end = start + duration;
  const CMTime fadeInEnd = start + fades.fadeIn;
  const CMTime fadeOutStart = end - fades.fadeOut;
  if (fades.fadeIn > kCMTimeZero) set(parameters, {0, volume, platform::CMTimeRangeMake(start, fades.fadeIn)}, limitedTo);
  // The steady part exists only where the fades leave room: 10 s with fades of 2 s and 3 s gives
  // ramps over 0–2, 2–7 and 7–10 s, while fades that fill the duration meet with no hold between
  // them.
  if (fadeInEnd < fadeOutStart) {
    set(parameters, {volume, volume, platform::CMTimeRangeMake(fadeInEnd, fadeOutStart - fadeInEnd)}, limitedTo);
  }
  if (fades.fadeOut > kCMTimeZero) {
    set(parameters, {volume, 0, platform::CMTimeRangeMake(fadeOutStart, fades.fadeOut)}, limitedTo);
  }
}

void addVolumeRamps(platform::AudioMixInputParameters& parameters, const CompositionPlan::Placement& placement,
                    const std::optional<CMTimeRange>& limitedTo) {
  // With keys, the clip's audioVolume and its own fades are not passed on; the keys and the two
  // transitions shape the gain.
  if (placement.volumeKeyframes && !placement.volumeKeyframes->isEmpty()) {
    applyVolumeEnvelope(parameters,
                        CompositionPlan::volumeRamps(*placement.volumeKeyframes, placement.at,
                                                     placement.timelineDuration, placement.isMuted,
                                                     placement.transitionIn, placement.transitionOut,
                                                     volumeRampSteps),
                        limitedTo);
    return;
  }
  // A muted clip still gets its ramps, at gain 0, so its silence is written out on the track.
  const float volume = placement.isMuted ? 0.0f : static_cast<float>(placement.audioVolume);
  addAudioFadeRamps(parameters, placement.at, placement.timelineDuration, volume,
                    platform::CMTimeMaximum(placement.transitionIn, placement.fadeIn),
                    platform::CMTimeMaximum(placement.transitionOut, placement.fadeOut), limitedTo);
}

}  // namespace tamrin::CompositionBuilder
