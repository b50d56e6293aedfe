/*
 * Picks where in a piece of audio a section of a wanted length should start: the window of frames
 * whose normalised energy and onset sum highest. The search itself works on plain curves; the
 * default suggester feeds it the analysis of a file and returns the start as a time. Unusable
 * input and silence both end in none.
 */
#include "Engine/Music/MusicSectionSuggester.h"

#include <algorithm>
#include <cmath>

namespace tamrin {

namespace {

bool positiveFinite(double x) { return std::isfinite(x) && x > 0; }

// Silence for anything that is not a finite, non-negative sample; then divided by the peak.
std::vector<double> normalised(const std::vector<float>& curve) {
  std::vector<double> out(curve.size(), 0.0);
  double peak = 0;
  for (std::size_t i = 0; i < curve.size(); ++i) {
    const double v = curve[i];
    out[i] = std::isfinite(v) && v > 0 ? v : 0.0;
    peak = std::max(peak, out[i]);
  }
  // Avoids dividing by zero; a silent curve then adds nothing to the other one.
  if (!(peak > 0)) return std::vector<double>(curve.size(), 0.0);
  for (double& v : out) v /= peak;
  return out;
}

}  // namespace

std::optional<MusicSectionSuggester::Result> MusicSectionSuggester::suggest(const std::vector<float>& energy,
                                                                            const std::vector<float>& onset,
                                                                            double hopSeconds, double targetDuration,
                                                                            double sourceDuration) {
  if (energy.empty() || energy.size() != onset.size()) return std::nullopt;
  if (!positiveFinite(hopSeconds) || !positiveFinite(targetDuration) || !positiveFinite(sourceDuration)) {
    return std::nullopt;
  }
  const std::vector<double> e = normalised(energy);
  const std::vector<double> o = normalised(onset);
  const std::size_t frames = e.size();
  std::vector<double> c(frames);
  for (std::size_t i = 0; i < frames; ++i) c[i] = e[i] + o[i];

  const double wanted = targetDuration / hopSeconds;
  std::size_t n = frames;
  // Compared as doubles before the cast, so a huge ratio never reaches the integer conversion. A
  // 10 s target at 0.3 s a hop gives 33.3 and thus 34 frames.
  if (wanted < static_cast<double>(frames)) {
    n = std::clamp<std::size_t>(static_cast<std::size_t>(std::ceil(wanted)), 1, frames);
  }
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += c[i];
  double best = sum;
  std::size_t bestIndex = 0;
  for (std::size_t i = 0; i + n < frames; ++i) {
    sum = sum + c[n + i] - c[i];
    // The margin keeps rounding drift in the running sum from passing as a gain; among equal
    // windows the earliest wins.
    if (sum - best > 1e-12 * std::max({std::abs(best), std::abs(sum), 1.0})) {
      best = sum;
      bestIndex = i + 1;
    }
  }
  if (!(best > 0)) return std::nullopt;
  // Held back so the section ends inside the source: with 60 s of source and a 20 s target, a
  // start of 45 s becomes 40 s. A target longer than the source starts at 0.
  const double start =
      std::min(hopSeconds * static_cast<double>(bestIndex), std::max(sourceDuration - targetDuration, 0.0));
  return Result{start, best};
}

DefaultMusicSectionSuggester::DefaultMusicSectionSuggester()
    : analyzer_([](const std::filesystem::path& url, double hopSeconds) {
        return TempoEstimator::audioAnalysis(url, hopSeconds);
      }) {}

platform::Task<std::optional<platform::CMTime>> DefaultMusicSectionSuggester::suggestStart(
    std::filesystem::path url, platform::CMTime targetDuration) {
  const double target = targetDuration.seconds();
  if (!positiveFinite(target)) co_return std::nullopt;
  const std::optional<TempoEstimator::AudioAnalysis> analysis = co_await analyzer_(url, analysisHopSeconds);
  if (!analysis) co_return std::nullopt;
  // The hop comes from the analysis, not from the constant asked for, so the frames are converted
  // with the analysis's own value.
  const auto result = MusicSectionSuggester::suggest(analysis->energy, analysis->onset, analysis->hopSeconds, target,
                                                     analysis->durationSeconds);
  if (!result) co_return std::nullopt;
  co_return platform::CMTimeMakeWithSeconds(result->startSeconds, 600);
}

}  // namespace tamrin
