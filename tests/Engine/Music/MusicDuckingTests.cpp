/*
 * Checks the breakpoints of a music volume curve, as pairs of time and volume, with fades, ducks
 * under given ranges and out-of-range multipliers. The tests build their curves through
 * envelope(), which fixes the two duck ramps at 0.3 s and 0.4 s, and compare them point by point.
 */
#include <gtest/gtest.h>

#include "Engine/Music/MusicDucking.h"

namespace tamrin {
namespace {

using platform::CMTimeRange;

platform::CMTime s(double seconds) { return platform::CMTimeMakeWithSeconds(seconds, 600); }
CMTimeRange range(double from, double to) { return platform::CMTimeRangeMake(s(from), s(to - from)); }

struct Expected {
  double time;
  float volume;
};

void expectPoints(const std::vector<MusicDucking::Point>& points, const std::vector<Expected>& expected) {
  // A different count ends this helper here, so the loop can't index past the shorter list.
  ASSERT_EQ(points.size(), expected.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i].time.timescale, 600);
    EXPECT_NEAR(points[i].time.seconds(), expected[i].time, 1e-9) << i;
    EXPECT_NEAR(points[i].volume, expected[i].volume, 1e-6) << i;
  }
}

std::vector<MusicDucking::Point> envelope(double start, double duration, float gain, double fadeIn, double fadeOut,
                                          std::vector<CMTimeRange> ranges = {}, float multiplier = 0.3f) {
  return MusicDucking::volumePoints(s(start), s(duration), gain, s(fadeIn), s(fadeOut), ranges, multiplier, s(0.3),
                                    s(0.4));
}

TEST(MusicDucking, FadesAndTriangles) {
  EXPECT_TRUE(envelope(0, 0, 1, 0, 0).empty());
  EXPECT_TRUE(envelope(0, -3, 1, 0, 0).empty());
  expectPoints(envelope(0, 10, 0.7f, 1, 2), {{0, 0}, {1, 0.7f}, {8, 0.7f}, {10, 0}});
  // Two 3 s fades don't fit into 4 s, so they meet halfway at 5 + 2 = 7 s, still at full gain.
  expectPoints(envelope(5, 4, 0.8f, 3, 3), {{5, 0}, {7, 0.8f}, {9, 0}});
  expectPoints(envelope(1, 4, 0.5f, 0, 0), {{1, 0.5f}, {5, 0.5f}});
  // Negative fade lengths act as no fade.
  expectPoints(envelope(0, 4, 1, -2, -2), {{0, 1}, {4, 1}});
}

TEST(MusicDucking, DuckingUnderDialogue) {
  // The ramp down starts with the range (2 to 2.3 s); the ramp up starts at its end (5 to 5.4 s).
  expectPoints(envelope(0, 10, 1, 0, 0, {range(2, 5)}), {{0, 1}, {2, 1}, {2.3, 0.3f}, {5, 0.3f}, {5.4, 1}, {10, 1}});
  // A range running past the bed adds only its points inside it; one outside adds nothing.
  expectPoints(envelope(0, 6, 1, 0, 0, {range(5, 9)}), {{0, 1}, {5, 1}, {5.3, 0.3f}, {6, 0.3f}});
  expectPoints(envelope(0, 6, 1, 0, 0, {range(7, 9), range(3, 3)}), {{0, 1}, {6, 1}});
  // Overlapping ranges take the deepest duck and never go below gain × multiplier.
  for (const auto& p : envelope(0, 10, 1, 0, 0, {range(2, 5), range(4, 7)})) EXPECT_GE(p.volume, 0.3f - 1e-6f);
}

TEST(MusicDucking, MultiplierIsClamped) {
  for (const auto& p : envelope(0, 10, 1, 0, 0, {range(2, 5)}, 1.5f)) EXPECT_FLOAT_EQ(p.volume, 1);
  // A multiplier of -1 acts as 0; index 2 is the end of the ramp down, at 2.3 s.
  const auto silenced = envelope(0, 10, 1, 0, 0, {range(2, 5)}, -1);
  EXPECT_FLOAT_EQ(silenced[2].volume, 0);
}

}  // namespace
}  // namespace tamrin
