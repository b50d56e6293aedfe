#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Engine/Document/VideoProject.h"
#include "Engine/Remux/TimestampReconstruction.h"

// The frame clock of a remuxed or transcoded Matroska video track: its measured rate snapped to a
// standard rate, the media clock of a stream copy, and which source frame fills each slot of a
// constant-rate output. Presentation times are ticks (ticks per second = 1e9 / TimecodeScale),
// default durations nanoseconds. Pure; never fails.
namespace tamrin::CFRConform {

inline constexpr std::int64_t maxOutputFrames = 5000000;

using TargetRate = VideoProject::MeasuredFrameRate;  // fps, or fps × 1000/1001 when ntsc

struct MediaClock {
  std::int32_t timescale = 0;      // units per second
  std::int64_t frameDuration = 0;  // units per frame
  bool operator==(const MediaClock&) const = default;
};

struct CFRPlan {
  std::int64_t outputCount = 0;
  std::vector<std::int64_t> sourceIndexPerSlot;  // indices into the caller's decode-order list
  bool operator==(const CFRPlan&) const = default;
};

// Frames per second from the timestamps' span, with the default duration preferred within 5 %;
// 0 when nothing can be measured.
double measuredRate(std::span<const std::int64_t> ptsTicks, std::optional<std::uint64_t> defaultDurationNs,
                    std::int64_t ticksPerSec);
TargetRate targetRate(std::span<const std::int64_t> ptsTicks, std::optional<std::uint64_t> defaultDurationNs,
                      std::int64_t ticksPerSec);
// The track's own tick clock, unless a standard rate fits the measured spacing strictly better.
MediaClock passthroughMuxClock(std::span<const std::int64_t> ptsTicks, std::optional<std::uint64_t> defaultDurationNs,
                               std::uint64_t timecodeScaleNs, std::int32_t tickTimescale,
                               const TimestampReconstruction::FrameTiming& analyzed);
// Each slot shows the latest frame (of distinct finite times) at or before the slot's time; at
// most maxOutputFrames slots, else the empty plan.
CFRPlan plan(std::span<const double> presentationSecondsDecodeOrder, double outputFPS);

}  // namespace tamrin::CFRConform
