#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Frame spacing of presentation timestamps, and constant-rate decode and presentation times that
// keep the source's presentation order and the decoder's reordering. Ticks are the track's; all
// arithmetic saturates at the 64-bit limits. Pure; never fails.
namespace tamrin::TimestampReconstruction {

inline constexpr double defaultToleranceRatio = 0.34;

struct FrameTiming {
  std::int64_t deltaTicks = 1;  // the frame duration chosen, at least 1
  bool isCFR = true;            // every positive gap within the tolerance of the median
  double medianGap = 1;
  double maxRelativeDeviation = 0;
  bool operator==(const FrameTiming&) const = default;
};

struct CFRTiming {
  std::vector<std::int64_t> dts;                 // decode order
  std::vector<std::int64_t> pts;                 // decode order
  std::vector<std::int64_t> compositionOffsets;  // pts − dts
  std::int64_t reorderShift = 0;                 // how far presentation moved later
  bool operator==(const CFRTiming&) const = default;
};

// ptsTicks in any order; the default duration (already in ticks) wins when it agrees with the
// measured median within the tolerance.
FrameTiming analyzeRate(std::span<const std::int64_t> ptsTicks, std::optional<std::int64_t> defaultDurationTicks,
                        double toleranceRatio = defaultToleranceRatio);
// Frame i is decoded at slot i and presented at slot rank(i) + reorder depth.
CFRTiming reconstructCFR(std::span<const std::int64_t> ptsDecodeOrder, std::int64_t deltaTicks);

}  // namespace tamrin::TimestampReconstruction
