/*
 * Turns presentation timestamps into a frame rate, a media clock for copied video and a frame
 * choice for each slot of constant-rate output. The rate comes from the timestamps' span weighed
 * against the declared default duration, and VideoProject::frameRate then snaps it. The slot
 * planner stands apart: it works in seconds and takes its output rate from the caller.
 */
#include "Engine/Remux/CFRConform.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tamrin::CFRConform {
namespace {

// Searches for the extremes because entries in decode order need not begin with the earliest or
// end with the latest. N timestamps enclose N - 1 gaps: 25 of them from 0 to 960 at 1000 ticks per
// second give 24 / 0.96 = 25.
double averageRate(std::span<const std::int64_t> ptsTicks, std::int64_t ticksPerSec) {
  if (ptsTicks.size() < 2 || ticksPerSec < 1) return 0;
  const auto [first, last] = std::minmax_element(ptsTicks.begin(), ptsTicks.end());
  if (!(*first < *last)) return 0;
  const double span = (static_cast<double>(*last) - static_cast<double>(*first)) / static_cast<double>(ticksPerSec);
  if (!(span > 0) || !std::isfinite(span)) return 0;
  const double rate = static_cast<double>(ptsTicks.size() - 1) / span;
  return std::isfinite(rate) && rate >= 1 && rate <= 1000 ? rate : 0;
}

}  // namespace

double measuredRate(std::span<const std::int64_t> ptsTicks, std::optional<std::uint64_t> defaultDurationNs,
                    std::int64_t ticksPerSec) {
  const double rate = averageRate(ptsTicks, ticksPerSec);
  if (!defaultDurationNs || *defaultDurationNs < 1000000 || *defaultDurationNs > 1000000000) return rate;
  const double nominal = 1e9 / static_cast<double>(*defaultDurationNs);
  // A declared 40000000 ns is 25 fps: a measured 24.5 is 2 % off and yields 25, a measured 20 is
  // 20 % off and stands.
  if (rate <= 0 || std::fabs(nominal - rate) / nominal <= 0.05) return nominal;
  return rate;
}

TargetRate targetRate(std::span<const std::int64_t> ptsTicks, std::optional<std::uint64_t> defaultDurationNs,
                      std::int64_t ticksPerSec) {
  return VideoProject::frameRate(measuredRate(ptsTicks, defaultDurationNs, ticksPerSec));
}

MediaClock passthroughMuxClock(std::span<const std::int64_t> ptsTicks, std::optional<std::uint64_t> defaultDurationNs,
                               std::uint64_t timecodeScaleNs, std::int32_t tickTimescale,
                               const TimestampReconstruction::FrameTiming& analyzed) {
  const std::int64_t d = std::max<std::int64_t>(analyzed.deltaTicks, 1);
  const MediaClock native{tickTimescale, d};
  const std::uint64_t tick = timecodeScaleNs == 0 ? 1 : timecodeScaleNs;
  const bool exact = analyzed.maxRelativeDeviation == 0 && analyzed.medianGap == static_cast<double>(d);
  if ((!defaultDurationNs || *defaultDurationNs % tick == 0) && exact) return native;

  std::vector<std::int64_t> unique(ptsTicks.begin(), ptsTicks.end());
  std::sort(unique.begin(), unique.end());
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  double rate = 0;
  if (defaultDurationNs && analyzed.maxRelativeDeviation == 0 && analyzed.medianGap > 0 && unique.size() >= 3) {
    const double tickNs = static_cast<double>(tick);
    // Even gaps of 42 ticks of 1000000 ns differ from a declared 41708333 ns by less than one
    // tick, so the native clock stays.
    if (std::fabs(static_cast<double>(*defaultDurationNs) - analyzed.medianGap * tickNs) < tickNs) return native;
    rate = static_cast<double>(tickTimescale) / analyzed.medianGap;
  } else {
    rate = measuredRate(unique, defaultDurationNs, tickTimescale);
  }
  if (!(rate >= 1 && rate <= 1000)) return native;
  const TargetRate snappedRate = VideoProject::frameRate(rate);
  const double snapped = snappedRate.ntsc ? snappedRate.fps * 1000.0 / 1001.0 : snappedRate.fps;
  const double nativeRate = static_cast<double>(tickTimescale) / static_cast<double>(d);
  // A tie keeps the native clock. With 1000 ticks per second and d = 42, native is 23.81; if 23.98
  // was measured and snapped to 24 with ntsc, the result is 24000 units per second, 1001 per
  // frame.
  if (std::fabs(snapped - rate) < std::fabs(nativeRate - rate)) {
    return {snappedRate.fps * 1000, snappedRate.ntsc ? 1001 : 1000};
  }
  return native;
}

CFRPlan plan(std::span<const double> t, double outputFPS) {
  std::vector<std::int64_t> finite;
  finite.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (std::isfinite(t[i])) finite.push_back(static_cast<std::int64_t>(i));
  }
  // Stable, so among equal times the frame decoded first is the one kept below.
  std::stable_sort(finite.begin(), finite.end(), [&](std::int64_t a, std::int64_t b) {
    return t[static_cast<std::size_t>(a)] < t[static_cast<std::size_t>(b)];
  });
  std::vector<std::int64_t> kept;
  std::vector<double> times;
  for (const std::int64_t index : finite) {
    const double time = t[static_cast<std::size_t>(index)];
    if (!times.empty() && !(time > times.back())) continue;
    kept.push_back(index);
    times.push_back(time);
  }
  const std::size_t m = kept.size();
  if (m == 0 || !std::isfinite(outputFPS) || !(outputFPS > 0)) return {};
  if (m == 1) return {1, {kept[0]}};
  // Both end frames get a slot, hence n + 1 of them: times 0, 0.5 and 1 at 4 fps give n = 4 and
  // source frames 0, 0, 1, 1, 2.
  const double n = std::round((times[m - 1] - times[0]) * outputFPS);
  if (!std::isfinite(n) || n < 0 || n >= static_cast<double>(maxOutputFrames)) return {};
  const auto slots = static_cast<std::int64_t>(n);
  CFRPlan result;
  result.outputCount = slots + 1;
  result.sourceIndexPerSlot.reserve(static_cast<std::size_t>(slots + 1));
  std::size_t j = 0;
  for (std::int64_t s = 0; s <= slots; ++s) {
    const double slotTime = static_cast<double>(s) / outputFPS;
    while (j + 1 < m && times[j + 1] - times[0] <= slotTime) ++j;
    result.sourceIndexPerSlot.push_back(kept[j]);
  }
  return result;
}

}  // namespace tamrin::CFRConform
