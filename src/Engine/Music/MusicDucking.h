#pragma once

#include <vector>

#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"

namespace tamrin {

// The music bed's volume envelope: its gain with fade-in and fade-out, lowered while dialogue
// plays with a soft attack into each dialogue range and a soft release after it. The composition
// builder ramps linearly between consecutive points whose times increase.
namespace MusicDucking {

struct Point {
  platform::CMTime time;  // at timescale 600
  float volume = 0;       // never below 0

  bool operator==(const Point&) const = default;
};

// Ascending, no two points at the same second; empty when the bed has no positive duration.
// Negative or NaN fades, attack and release count as 0; the multiplier is clamped to 0…1 (NaN as
// 1); ranges that are empty or reversed are ignored and overlapping ones take the deepest duck.
std::vector<Point> volumePoints(const platform::CMTime& bedStart, const platform::CMTime& bedDuration, float gain,
                                const platform::CMTime& fadeIn, const platform::CMTime& fadeOut,
                                const std::vector<platform::CMTimeRange>& duckRanges, float duckMultiplier,
                                const platform::CMTime& attack, const platform::CMTime& release);

}  // namespace MusicDucking

}  // namespace tamrin
