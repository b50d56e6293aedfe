/*
 * Keeps a track's volume ramps sorted by start time and turns them into gains. The setters insert
 * in order, and the lookup depends on that order, since it stops at the first ramp starting after
 * the requested time.
 */
#include "Platform/Media/AudioMix.h"

#include <algorithm>

namespace platform {
namespace {

float clampGain(float gain) {
  if (!(gain > 0)) return 0;  // also NaN
  return gain > 1 ? 1 : gain;
}

}  // namespace

void AudioMixInputParameters::setVolumeRamp(float startVolume, float endVolume, const CMTimeRange& timeRange) {
  if (!CMTimeIsNumeric(timeRange.start) || !CMTimeIsNumeric(timeRange.duration) ||
      CMTimeCompare(timeRange.duration, kCMTimeZero) < 0)
    return;
  Ramp ramp{startVolume, endVolume, timeRange};
  // upper_bound places a ramp after those with the same start, so the one added last governs.
  auto position = std::upper_bound(ramps_.begin(), ramps_.end(), ramp, [](const Ramp& a, const Ramp& b) {
    return CMTimeCompare(a.timeRange.start, b.timeRange.start) < 0;
  });
  ramps_.insert(position, ramp);
}

void AudioMixInputParameters::setVolume(float volume, const CMTime& time) {
  setVolumeRamp(volume, volume, CMTimeRangeMake(time, kCMTimeZero));
}

float AudioMixInputParameters::volumeAtSeconds(double t) const {
  // The ramp that started last at or before t governs.
  const Ramp* governing = nullptr;
  for (const auto& ramp : ramps_) {
    if (CMTimeGetSeconds(ramp.timeRange.start) <= t) governing = &ramp;
    else break;
  }
  if (!governing) return 1;
  const double start = CMTimeGetSeconds(governing->timeRange.start);
  const double duration = CMTimeGetSeconds(governing->timeRange.duration);
  // Also catches steps, which would otherwise divide by zero below.
  if (duration <= 0 || t >= start + duration) return clampGain(governing->endVolume);
  // For a ramp from 0 to 1 starting at 2 s and lasting 4 s, t = 3 gives 0.25.
  const double fraction = (t - start) / duration;
  // Clamped after interpolation: a ramp from 0 to 2 reaches full gain halfway.
  return clampGain(static_cast<float>(governing->startVolume + (governing->endVolume - governing->startVolume) * fraction));
}

float AudioMixInputParameters::volumeAt(const CMTime& t) const { return volumeAtSeconds(CMTimeGetSeconds(t)); }

void AudioMixInputParameters::volumes(const CMTime& t0, int rate, std::size_t count, float* out) const {
  const double start = CMTimeGetSeconds(t0);
  if (ramps_.empty()) {
    std::fill(out, out + count, 1.0f);
    return;
  }
  // Each time is computed from i, so rounding errors do not add up.
  for (std::size_t i = 0; i < count; ++i) out[i] = volumeAtSeconds(start + static_cast<double>(i) / rate);
}

std::shared_ptr<const AudioMixInputParameters> AudioMix::parameters(std::int32_t trackID) const {
  // Null entries are skipped and the first match wins.
  for (const auto& parameters : inputParameters)
    if (parameters && parameters->trackID() == trackID) return parameters;
  return nullptr;
}

}  // namespace platform
