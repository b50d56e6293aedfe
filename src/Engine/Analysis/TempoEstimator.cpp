/*
 * Finds the beat period of an onset envelope as the lag at which the envelope best matches itself.
 * `estimate` removes the mean, autocorrelates over the lags of the searched tempo range and takes
 * the strongest; with active options a `Rescorer` chooses again from the same correlations. The
 * scores that chose the lag are then used to refine it to a fraction of a frame, which gives the
 * tempo, and the strongest onset within the first period gives the phase. The overload for a file
 * awaits the audio analysis and passes on its onsets.
 */
#include "Engine/Analysis/TempoEstimator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Platform/Json/SaturatingCast.h"

namespace tamrin::TempoEstimator {

namespace {

using Lag = std::int64_t;
// Starting value below ordinary scores, so that negative ones can win as well. NaN never wins,
// since its comparison is false.
constexpr double lowestFinite = -std::numeric_limits<double>::max();

bool positiveFinite(double value) { return std::isfinite(value) && value > 0; }

std::size_t at(Lag lag) { return static_cast<std::size_t>(lag); }

// Not normalised: a longer lag sums fewer products. A lag of `y.size()` or more gives 0, and a
// negative one is not allowed, as `at` makes it unsigned.
double autocorrelation(const std::vector<double>& y, Lag lag) {
  double sum = 0;
  const std::size_t n = y.size();
  for (std::size_t i = 0; i + at(lag) < n; ++i) sum += y[i] * y[i + at(lag)];
  return sum;
}

// The first lag of the greatest score: a later lag wins only when strictly greater.
Lag firstBest(const std::vector<double>& scores, Lag minLag, Lag maxLag) {
  double best = lowestFinite;
  Lag bestLag = minLag;
  for (Lag lag = minLag; lag <= maxLag; ++lag) {
    if (scores[at(lag)] > best) {
      best = scores[at(lag)];
      bestLag = lag;
    }
  }
  return bestLag;
}

// A silent signal, with energy 0, gives 0 instead of a division by zero.
double clampedRatio(double value, double energy) {
  return energy > 0 ? std::min(1.0, std::max(0.0, value / energy)) : 0.0;
}

// `scores` is indexed by lag, so the caller can read the neighbours of `bestLag`.
struct Rescored {
  Lag bestLag;
  std::vector<double> scores;
  double confidence;
};

// Keeps a reference to the caller's `corr`, which must outlive it; `y` is needed only during
// construction.
class Rescorer {
 public:
  Rescorer(const std::vector<double>& y, const std::vector<double>& corr, Lag minLag, Lag maxLag, double hop,
           double zeroLagEnergy, const TempoOptions& options)
      : corr_(corr), minLag_(minLag), maxLag_(maxLag), hop_(hop), e0_(zeroLagEnergy), options_(options) {
    // The floor keeps the division by the squared width in `prior` finite.
    sigma_ = options.priorSigmaOctaves <= 1e-6 ? 1e-6 : options.priorSigmaOctaves;
    const Lag n = static_cast<Lag>(y.size());
    // The highest harmonic multiple is 4, so the table reaches four times the longest lag, but not
    // past n - 1, the last lag with a product. At a hop of 0.01 s that is 400 for an envelope of
    // 401 values or more.
    limit_ = options.harmonicSumEnabled ? std::min(n - 1, maxLag * 4) : maxLag;
    a_.assign(at(limit_) + 1, 0.0);
    for (Lag lag = minLag; lag <= maxLag; ++lag) a_[at(lag)] = corr[at(lag)];
    if (options.harmonicSumEnabled) {
      // Shorter lags serve the penalty for faster relatives, longer ones the harmonics; neither
      // can be chosen as the beat.
      for (Lag lag = 1; lag < minLag; ++lag) a_[at(lag)] = autocorrelation(y, lag);
      for (Lag lag = maxLag + 1; lag <= limit_; ++lag) a_[at(lag)] = autocorrelation(y, lag);
    }
    for (Lag lag = minLag; lag <= maxLag; ++lag) peak_ = std::max(peak_, v(lag));
  }

  Rescored run() const {
    std::vector<double> scores(at(maxLag_) + 2, 0.0);
    for (Lag j = minLag_; j <= maxLag_; ++j) scores[at(j)] = score(j);
    Lag best = firstBest(scores, minLag_, maxLag_);
    // Reached when each candidate was cancelled by its penalty or the prior underflowed. Each
    // fallback drops one more criterion.
    if (!positiveFinite(scores[at(best)])) {
      // Prior-weighted autocorrelation, then plain autocorrelation.
      scores.assign(at(maxLag_) + 2, 0.0);
      for (Lag j = minLag_; j <= maxLag_; ++j) scores[at(j)] = prior(j) * std::max(0.0, corr_[at(j)]);
      best = firstBest(scores, minLag_, maxLag_);
      if (!positiveFinite(scores[at(best)])) {
        // `estimate` has already checked that `corr_` holds a positive value, so this last choice
        // has a real peak.
        const Lag plain = firstBest(corr_, minLag_, maxLag_);
        return {plain, corr_, clampedRatio(corr_[at(plain)], e0_)};
      }
    }
    return {best, std::move(scores), confidence(best)};
  }

 private:
  // Zero for negative correlation and for lags outside the table, so callers can probe without
  // checking bounds.
  double v(Lag lag) const { return lag >= 1 && lag <= limit_ ? std::max(0.0, a_[at(lag)]) : 0.0; }

  // A bell curve over octaves. With centre 120, width 0.9 and a hop of 0.01 s, lag 50 is 120 BPM
  // and weighs 1; lags 25 and 100, one octave away, both weigh about 0.54.
  double prior(Lag lag) const {
    if (!options_.priorEnabled) return 1;
    const double t = std::log2((60 / (hop_ * static_cast<double>(lag))) / options_.priorCenterBPM);
    return std::exp(-t * t / (2 * sigma_ * sigma_));
  }

  // With the harmonic sum, the product of three factors: the lag's height relative to the highest
  // peak, its harmonic average less the penalty, and the prior.
  double score(Lag j) const {
    if (!options_.harmonicSumEnabled) return std::max(0.0, a_[at(j)]) * prior(j);
    if (!(a_[at(j)] > 0) || !(peak_ > 0)) return 0;
    double weighted = 0, weights = 0;
    for (const auto& [multiple, weight] : harmonicWeights) {
      // A multiple past the table loses its weight too, so long lags are not marked down for it.
      // With a limit of 250, lag 100 averages multiples 1 and 2 over a weight of 1.5.
      if (multiple * j > limit_) continue;
      weighted += weight * v(multiple * j);
      weights += weight;
    }
    const double harmonic = weights > 0 ? weighted / weights : 0;
    const Lag ownLo = std::max<Lag>(j - 2, 1), ownHi = std::min<Lag>(j + 2, limit_);
    double penalty = 0;
    for (const auto& [ratio, weight] : subharmonicPenaltyRatios) {
      // The lag of a faster relative: for `j` = 50 and ratio 2 it is 25, searched from 23 to 27.
      const Lag w = platform::saturatingInt64(std::round(static_cast<double>(j) / ratio));
      if (w < 1) continue;
      const Lag lo = std::max<Lag>(w - 2, 1), hi = std::min<Lag>(w + 2, limit_);
      // Skips a window that touches the candidate's own, or its peak would count against itself.
      // For `j` = 12 and ratio 1.25 the window 8 to 12 meets 10 to 14.
      if (lo <= ownHi && ownLo <= hi) continue;
      double largest = 0, second = 0;
      for (Lag l = lo; l <= hi; ++l) {
        const double value = v(l);
        if (value > largest) {
          second = largest;
          largest = value;
        } else if (value > second) {
          second = value;
        }
      }
      // Adding the two largest values recovers a peak split between neighbouring lags. Only the
      // strongest relative counts; penalties do not add up.
      penalty = std::max(penalty, weight * (largest + second));
    }
    return std::min(a_[at(j)] / peak_, 1.0) * std::max(0.0, harmonic - penalty) * prior(j);
  }

  // `centre` may lie between two lags; rounding outward keeps both inside the window.
  double localPeak(double centre, Lag radius) const {
    const Lag lo = std::max<Lag>(1, platform::saturatingInt64(std::floor(centre)) - radius);
    const Lag hi = std::min<Lag>(platform::saturatingInt64(std::ceil(centre)) + radius, limit_);
    double peak = 0;
    for (Lag l = lo; l <= hi; ++l) peak = std::max(peak, v(l));
    return peak;
  }

  // Compares correlation at multiples of the beat with that halfway between them. For `best` = 50
  // the pairs are 50 and 25, 100 and 75, 150 and 125, 200 and 175; equal heights give 0.
  double confidence(Lag best) const {
    if (!options_.harmonicSumEnabled) return e0_ > 0 ? std::min(1.0, v(best) / e0_) : 0.0;
    double on = 0, off = 0, weights = 0;
    for (const auto& [multiple, weight] : harmonicWeights) {
      if (multiple * best > limit_) continue;
      const Lag radius = std::max<Lag>(1, (multiple + 1) / 2);
      // Narrows for short lags to keep the halfway window off the beat's own: `best` = 4 gives
      // radius 0.
      const Lag offRadius = std::clamp<Lag>(best / 2 - radius - 1, 0, radius);
      on += weight * localPeak(static_cast<double>(multiple * best), radius);
      off += weight * localPeak((multiple - 0.5) * static_cast<double>(best), offRadius);
      weights += weight;
    }
    const double scale = e0_ * weights;
    return scale > 0 ? std::min(1.0, std::max(0.0, (on - off) / scale)) : 0.0;
  }

  const std::vector<double>& corr_;
  Lag minLag_, maxLag_;
  double hop_, e0_;
  TempoOptions options_;
  double sigma_ = 0.9;
  Lag limit_ = 0;
  std::vector<double> a_;
  double peak_ = 0;
};

}  // namespace

std::optional<Result> estimate(const std::vector<float>& x, double hopSeconds, const TempoOptions& optionsIn) {
  const std::size_t n = x.size();
  if (!(hopSeconds > 0) || n < 4) return std::nullopt;
  const double framesPerSecond = 1 / hopSeconds;
  // At a hop of 0.01 s the lags run from 20 (300 BPM) to 100 (60 BPM), so at least 102 values are
  // needed.
  const double longest = std::ceil(framesPerSecond * (60 / searchMinBPM));
  // A lag the envelope cannot hold (or count) is no lag: checked before any cast or allocation.
  if (!std::isfinite(longest) || longest + 2 > static_cast<double>(n)) return std::nullopt;
  const Lag minLag = std::max<Lag>(1, platform::saturatingInt64(std::floor(framesPerSecond * (60 / searchMaxBPM))));
  const Lag maxLag = platform::saturatingInt64(longest);
  // A coarse hop can leave a single lag: at 1 s both bounds are 1, and there is nothing to
  // compare.
  if (!(minLag < maxLag) || static_cast<Lag>(n) < maxLag + 2) return std::nullopt;

  float sum = 0;
  for (const float value : x) sum += value;
  const float mean = sum / static_cast<float>(n);
  std::vector<double> y(n);
  // Without removing the mean, a constant level would correlate at all lags and hide the beat.
  for (std::size_t i = 0; i < n; ++i) y[i] = static_cast<double>(x[i] - mean);

  std::vector<double> corr(at(maxLag) + 2, 0.0);
  for (Lag lag = minLag; lag <= maxLag; ++lag) corr[at(lag)] = autocorrelation(y, lag);
  Lag best = firstBest(corr, minLag, maxLag);
  if (!(corr[at(best)] > 0)) return std::nullopt;

  double e0 = 0;
  for (const double value : y) e0 += value * value;
  double confidence = clampedRatio(corr[at(best)], e0);

  TempoOptions options = optionsIn;
  if (options.priorEnabled) {
    // The prior takes the logarithm of a ratio to the centre, so an unusable centre or width is
    // replaced.
    if (!positiveFinite(options.priorCenterBPM)) options.priorCenterBPM = 120;
    if (!positiveFinite(options.priorSigmaOctaves)) options.priorSigmaOctaves = 0.9;
  }
  std::vector<double> scores;
  if (options.isActive()) {
    Rescored rescored = Rescorer(y, corr, minLag, maxLag, hopSeconds, e0, options).run();
    best = rescored.bestLag;
    scores = std::move(rescored.scores);
    confidence = rescored.confidence;
  } else {
    scores = corr;
  }

  double lag = static_cast<double>(best);
  // Fits a parabola through the peak and its neighbours; at the ends of the range one neighbour
  // was not computed. Scores 8, 10, 9 around lag 50 give d = -3 and delta = 1/6, so lag 50.17 and
  // about 119.6 BPM at 0.01 s.
  if (minLag < best && best < maxLag) {
    const double before = scores[at(best - 1)], peak = scores[at(best)], after = scores[at(best + 1)];
    const double d = before - 2 * peak + after;
    if (std::abs(d) > 1e-12) {
      const double delta = 0.5 * (before - after) / d;
      if (std::abs(delta) < 1) lag = static_cast<double>(best) + delta;
    }
  }
  const double period = hopSeconds * lag;
  if (!(period > 0)) return std::nullopt;
  // Rounding the shortest lag down can overshoot: a hop of 0.03 s allows lag 6, or 333 BPM, which
  // becomes 300.
  const double bpm = std::min(std::max(60 / period, clampMinBPM), clampMaxBPM);

  // Searches one period from the start; on equal onsets the earliest frame wins.
  Lag k = platform::saturatingInt64(std::round(lag));
  k = k < 1 ? 1 : std::min<Lag>(k, static_cast<Lag>(n));
  std::size_t phaseFrame = 0;
  for (std::size_t i = 1; i < at(k); ++i) {
    if (x[i] > x[phaseFrame]) phaseFrame = i;
  }
  const double beatPeriod = 60 / bpm;
  const double frameTime = static_cast<double>(phaseFrame) * hopSeconds;
  const double phase = beatPeriod > 0 ? std::fmod(frameTime, beatPeriod) : frameTime;
  return Result{bpm, platform::CMTimeMakeWithSeconds(std::max(phase, 0.0), 600), confidence};
}

platform::Task<std::optional<Result>> estimate(std::filesystem::path url, double hopSeconds, TempoOptions options) {
  const std::optional<AudioAnalysis> analysis = co_await audioAnalysis(std::move(url), hopSeconds);
  if (!analysis || analysis->onset.size() <= 1) co_return std::nullopt;
  // The hop must be the one the envelope was made with, since lags become seconds through it.
  co_return estimate(analysis->onset, hopSeconds, options);
}

}  // namespace tamrin::TempoEstimator

namespace tamrin {

platform::Task<std::optional<TempoEstimator::Result>> DefaultTempoEstimator::estimate(std::filesystem::path url) {
  return TempoEstimator::estimate(std::move(url), 0.01, TempoOptions{});
}

}  // namespace tamrin
