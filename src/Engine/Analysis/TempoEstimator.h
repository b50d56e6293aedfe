#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "Engine/Analysis/TempoAudioAnalysis.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/CoreMedia/CMTime.h"

namespace tamrin {

// How the estimate weighs its candidate beat periods; the defaults are plain autocorrelation.
struct TempoOptions {
  bool priorEnabled = false;         // a log-normal prior around priorCenterBPM
  double priorCenterBPM = 120;
  double priorSigmaOctaves = 0.9;    // one octave is a factor of 2 in tempo
  bool harmonicSumEnabled = false;   // multiples reward a period, faster relatives penalise it

  bool isActive() const { return priorEnabled || harmonicSumEnabled; }
  bool operator==(const TempoOptions&) const = default;
};

// From a song to its tempo: energy and onset envelopes per hop (TempoAudioAnalysis.h), then the
// beat period by autocorrelation of the onsets over 60…300 BPM, optionally rescored by a tempo
// prior and a harmonic sum. Pure functions except the estimate of a file, which reads it.
namespace TempoEstimator {

inline constexpr double searchMinBPM = 60;
inline constexpr double searchMaxBPM = 300;
inline constexpr double clampMinBPM = 30;
inline constexpr double clampMaxBPM = 300;
inline constexpr std::array<std::pair<int, double>, 4> harmonicWeights{{{1, 1.0}, {2, 0.5}, {3, 1.0 / 3}, {4, 0.25}}};
inline constexpr std::array<std::pair<double, double>, 7> subharmonicPenaltyRatios{
    {{1.25, 1}, {4.0 / 3, 1}, {1.5, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}};

inline constexpr TempoOptions phase2{true, 120, 0.9, true};

struct Result {
  double bpm = 0;                 // within 30…300
  platform::CMTime phaseOffset;   // the first beat from the start of the audio, within one beat; timescale 600
  double confidence = 0;          // 0…1
  bool operator==(const Result&) const = default;
};

// Nothing for too short an envelope (fewer than the longest lag + 2 values), a hop whose lags
// cannot be counted, or an envelope without positive autocorrelation.
std::optional<Result> estimate(const std::vector<float>& onsetEnvelope, double hopSeconds,
                               const TempoOptions& options = {});

// The analysis, then the estimate on its onsets; the analysis's errors pass through.
platform::Task<std::optional<Result>> estimate(std::filesystem::path url, double hopSeconds, TempoOptions options);

}  // namespace TempoEstimator

// What the beat controller asks for a tempo.
class TempoEstimating {
 public:
  virtual ~TempoEstimating() = default;
  virtual platform::Task<std::optional<TempoEstimator::Result>> estimate(std::filesystem::path url) = 0;
};

// Hop 0.01 s, plain autocorrelation.
class DefaultTempoEstimator final : public TempoEstimating {
 public:
  platform::Task<std::optional<TempoEstimator::Result>> estimate(std::filesystem::path url) override;
};

}  // namespace tamrin
