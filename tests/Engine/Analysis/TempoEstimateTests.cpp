#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Engine/Analysis/TempoEstimator.h"

namespace tamrin {
namespace {

using TempoEstimator::estimate;

// An onset envelope of `count` values at hop 0.01 with a click of 1 at each multiple of
// `period` seconds from `first` on.
std::vector<float> clicks(double first, double period, std::size_t count = 1000) {
  std::vector<float> envelope(count, 0.0f);
  for (double t = first; t < static_cast<double>(count) * 0.01; t += period) {
    const auto index = static_cast<std::size_t>(std::llround(t / 0.01));
    if (index < count) envelope[index] = 1.0f;
  }
  return envelope;
}

TEST(TempoEstimate, ClickTracksGiveTheirTempoAndFirstBeat) {
  struct Case {
    const char* name;
    double first, period;
    TempoOptions options;
    double bpm;
    std::int64_t phaseTicks;  // of 600
  };
  const std::vector<Case> cases = {
      {"every 0.5 s from 0.3 s", 0.3, 0.5, {}, 120, 180},
      {"every 0.4 s from 0", 0.0, 0.4, {}, 150, 0},
      {"faster than 300 BPM: found at a multiple", 0.0, 0.1875, {}, 80, 0},
      {"phase 2 options agree on a clean track", 0.3, 0.5, TempoEstimator::phase2, 120, 180},
      {"prior alone", 0.3, 0.5, {true, 120, 0.9, false}, 120, 180},
      // A prior with an unusable centre and width falls back to 120 and 0.9.
      {"broken prior", 0.3, 0.5, {true, std::numeric_limits<double>::quiet_NaN(), -1, true}, 120, 180},
  };
  for (const auto& c : cases) {
    const auto result = estimate(clicks(c.first, c.period), 0.01, c.options);
    ASSERT_TRUE(result) << c.name;
    // The parabola through the peak and its neighbours moves the lag by a hair: the sums at the
    // neighbouring lags run over different numbers of terms.
    EXPECT_NEAR(result->bpm, c.bpm, 0.005) << c.name;
    EXPECT_EQ(result->phaseOffset.timescale, 600) << c.name;
    EXPECT_EQ(result->phaseOffset.value, c.phaseTicks) << c.name;
    EXPECT_GE(result->confidence, 0) << c.name;
    EXPECT_LE(result->confidence, 1) << c.name;
  }
  // Plain autocorrelation of a clean click track at lag 50: confidence is corr(50) / corr(0).
  const auto plain = estimate(clicks(0.3, 0.5), 0.01);
  ASSERT_TRUE(plain);
  EXPECT_GT(plain->confidence, 0.8);
}

TEST(TempoEstimate, NothingWithoutEnoughOrUsableEnvelope) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The longest lag at hop 0.01 is 100 hops: 102 values are the fewest that work.
  EXPECT_FALSE(estimate(clicks(0.0, 0.5, 101), 0.01));
  EXPECT_TRUE(estimate(clicks(0.0, 0.5, 102), 0.01));
  EXPECT_FALSE(estimate(std::vector<float>(1000, 0.0f), 0.01)) << "silence";
  EXPECT_FALSE(estimate(std::vector<float>(1000, 0.0f), 0.01, TempoEstimator::phase2)) << "silence, rescored";
  for (const double hop : {0.0, -0.01, nan, inf, 1e-300, 1e300}) {
    EXPECT_FALSE(estimate(clicks(0.0, 0.5), hop)) << hop;
  }
  EXPECT_FALSE(estimate({0, 1, 0}, 0.01));
}

TEST(TempoEstimate, RescoringFallsBackAndStaysInRange) {
  // A harmonic sum that scores nothing positive (alternating onsets whose multiples anti-correlate)
  // still yields a result through the fallbacks.
  std::vector<float> alternating(1000, 0.0f);
  for (std::size_t i = 0; i < alternating.size(); i += 25) alternating[i] = (i / 25) % 2 ? 1.0f : 0.2f;
  const auto rescored = estimate(alternating, 0.01, TempoEstimator::phase2);
  ASSERT_TRUE(rescored);
  EXPECT_GE(rescored->bpm, TempoEstimator::clampMinBPM);
  EXPECT_LE(rescored->bpm, TempoEstimator::clampMaxBPM);

  // The prior pulls a track whose clicks fit both 60 and 120 BPM towards its centre.
  const auto both = clicks(0.0, 0.5);
  const auto near60 = estimate(both, 0.01, {true, 60, 0.3, false});
  ASSERT_TRUE(near60);
  EXPECT_NEAR(near60->bpm, 60, 0.005);
  // The phase always lies within one beat.
  for (const double first : {0.0, 0.13, 0.49, 0.77}) {
    const auto result = estimate(clicks(first, 0.5), 0.01);
    ASSERT_TRUE(result);
    EXPECT_GE(result->phaseOffset.seconds(), 0);
    EXPECT_LT(result->phaseOffset.seconds(), 60 / result->bpm);
  }
}

}  // namespace
}  // namespace tamrin
