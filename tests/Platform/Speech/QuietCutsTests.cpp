#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Platform/Speech/QuietCuts.h"

namespace platform {
namespace {

constexpr std::size_t kRate = 16000;

// A loud tone with silent gaps at the given [start, end) seconds.
std::vector<std::int16_t> toneWithGaps(double seconds, const std::vector<std::pair<double, double>>& gaps) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = double(i) / kRate;
    bool silent = false;
    for (const auto& [from, to] : gaps) silent = silent || (t >= from && t < to);
    samples[i] = silent ? 0 : static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440 * t));
  }
  return samples;
}

TEST(QuietCuts, CutsFallInThePausesNearAnEvenSplit) {
  // Pauses off the even split (10 s, 20 s) but within two seconds of it; a decoy far away.
  const auto samples = toneWithGaps(30, {{3.0, 3.4}, {8.6, 8.9}, {21.5, 21.8}});
  const auto starts = quietCutPoints(samples, 3, kRate, 2 * kRate);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[0], 0u);
  EXPECT_GE(starts[1], std::size_t(8.6 * kRate));
  EXPECT_LT(starts[1], std::size_t(8.9 * kRate));
  EXPECT_GE(starts[2], std::size_t(21.5 * kRate));
  EXPECT_LT(starts[2], std::size_t(21.8 * kRate));
}

TEST(QuietCuts, OnePieceOrAShortRecordingIsNotCut) {
  const auto samples = toneWithGaps(30, {{10.0, 10.5}});
  EXPECT_EQ(quietCutPoints(samples, 1, kRate, 2 * kRate), std::vector<std::size_t>{0});
  EXPECT_EQ(quietCutPoints(std::vector<std::int16_t>(kRate / 10), 4, kRate, 2 * kRate), std::vector<std::size_t>{0});
  EXPECT_EQ(quietCutPoints({}, 4, kRate, 2 * kRate), std::vector<std::size_t>{0});
  // Radii reaching past each other still give ascending starts.
  const auto crowded = quietCutPoints(toneWithGaps(3, {}), 4, kRate, 10 * kRate);
  EXPECT_TRUE(std::is_sorted(crowded.begin(), crowded.end()));
  EXPECT_EQ(std::adjacent_find(crowded.begin(), crowded.end()), crowded.end());
}

}  // namespace
}  // namespace platform
