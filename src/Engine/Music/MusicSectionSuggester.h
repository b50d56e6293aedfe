#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "Engine/Analysis/TempoEstimator.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/CoreMedia/CMTime.h"

namespace tamrin {

// Picks the in-point of the music file whose stretch of the vizi's length is the most energetic:
// a window slid over per-frame loudness and attack curves, each normalised to its peak.
namespace MusicSectionSuggester {

struct Result {
  double startSeconds = 0;
  double score = 0;

  bool operator==(const Result&) const = default;
};

// Nothing for unusable input (empty or mismatched curves, a duration or hop that is not positive
// and finite) or music without energy. Equal windows keep the earlier one. Linear in the frames.
std::optional<Result> suggest(const std::vector<float>& energy, const std::vector<float>& onset, double hopSeconds,
                              double targetDuration, double sourceDuration);

}  // namespace MusicSectionSuggester

// Proposes a music in-point for a vizi length; nothing when none can be proposed. Fails (the
// task rethrows) when the file cannot be analysed.
class MusicSectionSuggesting {
 public:
  virtual ~MusicSectionSuggesting() = default;
  virtual platform::Task<std::optional<platform::CMTime>> suggestStart(std::filesystem::path url,
                                                                      platform::CMTime targetDuration) = 0;
};

// The production suggester: analyses the file at a 0.01 s hop with the tempo estimator's audio
// analysis (or the one handed in) and scores the result; nothing when the file has no audio
// track, and the analysis's failures pass through unchanged.
class DefaultMusicSectionSuggester final : public MusicSectionSuggesting {
 public:
  using AudioAnalyzer = std::function<platform::Task<std::optional<TempoEstimator::AudioAnalysis>>(
      const std::filesystem::path& url, double hopSeconds)>;
  static constexpr double analysisHopSeconds = 0.01;

  DefaultMusicSectionSuggester();
  explicit DefaultMusicSectionSuggester(AudioAnalyzer analyzer) : analyzer_(std::move(analyzer)) {}

  platform::Task<std::optional<platform::CMTime>> suggestStart(std::filesystem::path url,
                                                              platform::CMTime targetDuration) override;

 private:
  AudioAnalyzer analyzer_;
};

}  // namespace tamrin
