/*
 * Checks the arithmetic that picks where in a music file playback starts: clamping a proposed
 * start, snapping it to the beat grid and shifting the grid's phase to match the start. The last
 * test covers resolve(), which combines these steps, and states its fallbacks as equal to a plain
 * clamp.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Engine/Music/MusicSourceStartMath.h"

namespace tamrin {
namespace {

namespace M = MusicSourceStartMath;
using platform::CMTime;
using platform::CMTimeMake;

CMTime s(double seconds) { return platform::CMTimeMakeWithSeconds(seconds, 600); }

TEST(MusicSourceStartMath, ClampKeepsTheInPointInsideTheFile) {
  struct Case {
    CMTime proposed;
    CMTime duration;
    std::int32_t timescale;
    CMTime expected;
  } cases[] = {
      {s(12), s(10), 600, CMTimeMake(5999, 600)},
      {s(-1), s(10), 600, CMTimeMake(0, 600)},
      {CMTimeMake(3333, 1000), s(10), 600, CMTimeMake(1999, 600)},
      {s(12), s(10), 0, CMTimeMake(5999, 600)},
      {s(3), platform::kCMTimeInvalid, 600, CMTimeMake(0, 600)},
      {s(3), s(0), 600, CMTimeMake(0, 600)},
      {s(3), s(-4), 600, CMTimeMake(0, 600)},
      {platform::kCMTimeInvalid, s(10), 600, CMTimeMake(0, 600)},
      {s(1), CMTimeMake(1, 1000), 600, CMTimeMake(0, 600)},
      {CMTimeMake(10, 1), CMTimeMake(10001, 1000), 600, CMTimeMake(6000, 600)},
  };
  for (const auto& c : cases) {
    const CMTime got = M::clamp(c.proposed, c.duration, c.timescale);
    EXPECT_EQ(got, c.expected) << platform::CMTimeDescription(c.proposed);
    EXPECT_EQ(got.timescale, 600);
  }
}

// At 120 bpm the grid step is 0.5 s, so phase 0.1 s puts points at 1.1 s and 1.6 s, and 1.37 s is
// nearer the second. A tie goes up: 0.25 s lies midway between 0 and 0.5 s.
TEST(MusicSourceStartMath, SnapsToDownbeatsInTheFile) {
  struct Case {
    double proposed, bpm, phase, duration;
    CMTime expected;
  } cases[] = {
      {1.37, 120, 0.1, 10, s(1.6)},
      {0.05, 120, 0.1, 10, s(0.1)},
      {0.25, 120, 0, 10, s(0.5)},
      {9.9, 120, 0.1, 10, s(9.6)},      // pulled back to the last downbeat inside
      {0.3, 120, 0.45, 0.4, s(0.3)},     // no downbeat fits: only clamped
      {1.37, 0, 0.1, 10, CMTimeMake(822, 600)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(M::snapToDownbeat(s(c.proposed), c.bpm, s(c.phase), s(c.duration), 600), c.expected) << c.proposed;
  }
}

TEST(MusicSourceStartMath, GridPhaseFollowsTheInPoint) {
  // The sum is wrapped into one beat: 1.3 s leaves 0.3 s, and 1.0 s leaves 0.
  EXPECT_EQ(M::fileAnchoredPhase(s(0.3), s(1.0), 0.5, 600), s(0.3));
  EXPECT_EQ(M::fileAnchoredPhase(s(0.25), s(0.75), 0.5, 600), s(0));
  // 0.3 - 0.4 = -0.1 s is raised by one beat to 0.4 s; with an interval of 0 or infinity the bare
  // difference stays.
  EXPECT_EQ(M::adjustedGridOffset(s(0.3), 0.5, s(0.4), 600), s(0.4));
  EXPECT_EQ(M::adjustedGridOffset(s(0.3), 0, s(0.4), 600), s(-0.1));
  EXPECT_EQ(M::adjustedGridOffset(s(0.3), INFINITY, s(0.4), 600), s(-0.1));
}

TEST(MusicSourceStartMath, ResolveSnapsOnlyWithAUsableGrid) {
  const CMTime file = s(10);
  for (const auto& grid : {std::optional<BeatGrid>(), std::optional(BeatGrid(0, s(0), 4)),
                           std::optional(BeatGrid(NAN, s(0), 4))}) {
    EXPECT_EQ(M::resolve(s(1.37), file, grid, true, s(0), 600), M::clamp(s(1.37), file, 600));
  }
  const BeatGrid grid(120, s(0.3), 4);
  EXPECT_EQ(M::resolve(s(1.37), file, grid, false, s(0), 600), M::clamp(s(1.37), file, 600));
  // Phase in the file: 0.3 + 0.3 = 0.6 → 0.1 s; 1.37 snaps to 1.6 s.
  EXPECT_EQ(M::resolve(s(1.37), file, grid, true, s(0.3), 600), s(1.6));
  // An invalid proposal gives 0, not the first grid point at 0.1 s.
  EXPECT_EQ(M::resolve(platform::kCMTimeInvalid, file, grid, true, s(0.3), 600), CMTimeMake(0, 600));
}

}  // namespace
}  // namespace tamrin
