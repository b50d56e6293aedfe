/*
 * Measures how evenly frames are spaced and lays frames out on an even grid. analyzeRate works on
 * sorted timestamps and their gaps, while reconstructCFR uses the timestamps only for their order
 * and takes the spacing as an argument, such as the duration analyzeRate picks. Neither keeps
 * state between calls.
 */
#include "Engine/Remux/TimestampReconstruction.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "Platform/Json/SaturatingCast.h"

namespace tamrin::TimestampReconstruction {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::int64_t satMul(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_mul_overflow(a, b, &out)) return out;
  // An overflowing product has no zero factor, so the signs alone tell which limit it passed.
  return (a < 0) == (b < 0) ? kMax : kMin;
}
std::int64_t satAdd(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  // A sum overflows only when both operands have the same sign, so testing b is enough.
  return b > 0 ? kMax : kMin;
}

// Takes a copy because it sorts. The list must not be empty, or n / 2 - 1 would wrap; analyzeRate
// returns before that. The middle pair is converted to double before adding, so large gaps cannot
// overflow: 40 and 42 give 41.
double medianOf(std::vector<std::int64_t> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n % 2 == 1) return static_cast<double>(values[n / 2]);
  return (static_cast<double>(values[n / 2 - 1]) + static_cast<double>(values[n / 2])) * 0.5;
}

// Used when no positive gap exists to measure; the result counts as constant rate.
FrameTiming fallback(std::optional<std::int64_t> defaultDurationTicks) {
  FrameTiming timing;
  timing.deltaTicks = defaultDurationTicks && *defaultDurationTicks > 1 ? *defaultDurationTicks : 1;
  timing.isCFR = true;
  timing.medianGap = static_cast<double>(timing.deltaTicks);
  timing.maxRelativeDeviation = 0;
  return timing;
}

}  // namespace

FrameTiming analyzeRate(std::span<const std::int64_t> ptsTicks, std::optional<std::int64_t> defaultDurationTicks,
                        double toleranceRatio) {
  if (ptsTicks.size() < 2) return fallback(defaultDurationTicks);
  std::vector<std::int64_t> sorted(ptsTicks.begin(), ptsTicks.end());
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::int64_t> gaps;
  gaps.reserve(sorted.size() - 1);
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    // Sorted, so the unsigned difference is exact; a gap beyond INT64_MAX saturates.
    const std::uint64_t gap = static_cast<std::uint64_t>(sorted[i]) - static_cast<std::uint64_t>(sorted[i - 1]);
    // Repeated timestamps leave no gap, which keeps the median at 1 or more and the divisions by
    // it defined.
    if (gap > 0) gaps.push_back(gap > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(gap));
  }
  if (gaps.empty()) return fallback(defaultDurationTicks);
  const double median = medianOf(gaps);
  double maxDeviation = 0;
  for (const std::int64_t gap : gaps) {
    maxDeviation = std::max(maxDeviation, std::fabs(static_cast<double>(gap) - median) / median);
  }
  FrameTiming timing;
  timing.isCFR = maxDeviation <= toleranceRatio;
  timing.medianGap = median;
  timing.maxRelativeDeviation = maxDeviation;
  std::int64_t duration = platform::saturatingInt64(std::round(median));
  // With gaps 33, 33 and 34 the median is 33. A default of 40 is off by 7/33, about 0.21, and wins
  // under the 0.34 tolerance; 50 is off by about 0.52, so 33 stays.
  if (defaultDurationTicks && *defaultDurationTicks > 0 &&
      std::fabs(static_cast<double>(*defaultDurationTicks) - median) / median <= toleranceRatio) {
    duration = *defaultDurationTicks;
  }
  timing.deltaTicks = std::max<std::int64_t>(duration, 1);
  return timing;
}

// Timestamps 0, 120, 40, 80 with a delta of 40 have ranks 0, 3, 1, 2 and depth 1. That gives dts
// 0, 40, 80, 120, pts 40, 160, 80, 120 and offsets 40, 120, 0, 0.
CFRTiming reconstructCFR(std::span<const std::int64_t> ptsDecodeOrder, std::int64_t deltaTicks) {
  CFRTiming timing;
  const std::size_t n = ptsDecodeOrder.size();
  if (n == 0) return timing;
  const std::int64_t d = std::max<std::int64_t>(deltaTicks, 1);
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable, so frames with equal timestamps keep decode order and still get distinct ranks.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return ptsDecodeOrder[a] < ptsDecodeOrder[b]; });
  std::vector<std::int64_t> rank(n);
  for (std::size_t position = 0; position < n; ++position) rank[order[position]] = static_cast<std::int64_t>(position);
  std::int64_t depth = 0;
  // The furthest any frame is decoded behind its presentation rank. Delaying presentation by this
  // many slots keeps rank + depth - index from going negative, so no frame is shown before it is
  // decoded.
  for (std::size_t i = 0; i < n; ++i) depth = std::max(depth, static_cast<std::int64_t>(i) - rank[i]);
  const std::int64_t shift = satMul(d, depth);
  timing.dts.resize(n);
  timing.pts.resize(n);
  timing.compositionOffsets.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto index = static_cast<std::int64_t>(i);
    timing.dts[i] = satAdd(satMul(d, index - depth), shift);
    timing.pts[i] = satAdd(satMul(d, rank[i]), shift);
    // Taken from the ranks, not from pts minus dts, so saturation of those two does not distort
    // it.
    timing.compositionOffsets[i] = satMul(d, rank[i] + depth - index);
  }
  timing.reorderShift = shift;
  return timing;
}

}  // namespace tamrin::TimestampReconstruction
