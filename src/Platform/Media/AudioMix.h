#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"

namespace platform {

// Pitch algorithms for scaled audio: the first two keep the pitch (a time stretch), varispeed
// resamples so pitch follows speed.
inline constexpr const char* AVAudioTimePitchAlgorithmSpectral = "Spectral";
inline constexpr const char* AVAudioTimePitchAlgorithmTimeDomain = "TimeDomain";
inline constexpr const char* AVAudioTimePitchAlgorithmVarispeed = "Varispeed";

// The volume of one composition track over time: 1.0 before the first ramp, linear inside a
// ramp, the last value held after it; setVolume is a held step. Where ramps overlap, the one that
// starts later wins. Gains are clamped to 0…1 as the mix applies them.
class AudioMixInputParameters {
 public:
  explicit AudioMixInputParameters(std::int32_t trackID = 0) : trackID_(trackID) {}

  std::int32_t trackID() const { return trackID_; }
  void setTrackID(std::int32_t trackID) { trackID_ = trackID; }
  const std::string& audioTimePitchAlgorithm() const { return audioTimePitchAlgorithm_; }
  void setAudioTimePitchAlgorithm(std::string algorithm) { audioTimePitchAlgorithm_ = std::move(algorithm); }

  // Ignored for a non-numeric or negative-duration range.
  void setVolumeRamp(float startVolume, float endVolume, const CMTimeRange& timeRange);
  void setVolume(float volume, const CMTime& time);

  // The clamped gain at t.
  float volumeAt(const CMTime& t) const;
  // Gains at t0 + i/rate for i in [0, count), in one pass.
  void volumes(const CMTime& t0, int rate, std::size_t count, float* out) const;

  struct Ramp {
    float startVolume;
    float endVolume;
    CMTimeRange timeRange;  // a zero duration is a step
    bool operator==(const Ramp&) const = default;
  };
  const std::vector<Ramp>& ramps() const { return ramps_; }

 private:
  float volumeAtSeconds(double t) const;
  std::int32_t trackID_;
  std::string audioTimePitchAlgorithm_;  // empty: the reader output's algorithm
  std::vector<Ramp> ramps_;  // sorted by start; equal starts keep insertion order
};

struct AudioMix {
  std::vector<std::shared_ptr<AudioMixInputParameters>> inputParameters;
  // nullptr when the track has none.
  std::shared_ptr<const AudioMixInputParameters> parameters(std::int32_t trackID) const;
};

}  // namespace platform
