#pragma once

// Arithmetic on the 2,400,000-tick retiming grid shared by the speed-map sources. Every tick
// count is checked before it is used: a time that is not numeric has no ticks, and sums that
// would overflow are failures, never wrapped numbers.

#include <cmath>
#include <cstdint>
#include <optional>

#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"

namespace tamrin::speedgrid {

constexpr std::int32_t timescale = 2'400'000;

inline bool isNumeric(const platform::CMTime& t) { return platform::CMTimeIsNumeric(t); }

inline double seconds(const platform::CMTime& t) { return platform::CMTimeGetSeconds(t); }

// Valid with a finite value in seconds.
inline bool isFinite(const platform::CMTime& t) {
  return platform::CMTimeIsValid(t) && std::isfinite(seconds(t));
}

inline int compare(const platform::CMTime& a, const platform::CMTime& b) {
  return platform::CMTimeCompare(a, b);
}

inline platform::CMTime zero() { return platform::kCMTimeZero; }

inline platform::CMTime onGrid(std::int64_t ticks) { return platform::CMTimeMake(ticks, timescale); }

inline platform::CMTime quantized(const platform::CMTime& t) {
  return platform::CMTimeConvertScale(t, timescale,
                                      platform::CMTimeRoundingMethod::RoundHalfAwayFromZero);
}

// The tick count of quantized(t); nothing when t has no numeric grid value.
inline std::optional<std::int64_t> ticks(const platform::CMTime& t) {
  const platform::CMTime q = quantized(t);
  if (!isNumeric(q) || q.timescale != timescale) return std::nullopt;
  return q.value;
}

inline std::optional<std::int64_t> checkedAdd(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

inline std::optional<std::int64_t> checkedSub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// x rounded half away from zero, when it fits a signed 64-bit count.
inline std::optional<std::int64_t> roundedTicks(double x) {
  if (!std::isfinite(x) || !(std::fabs(x) < 0x1p63)) return std::nullopt;
  return static_cast<std::int64_t>(std::round(x));
}

// t × f, quantized.
inline platform::CMTime scaled(const platform::CMTime& t, double f) {
  return quantized(platform::CMTimeMultiplyByFloat64(t, f));
}

inline bool isOnGrid(const platform::CMTime& t) { return compare(quantized(t), t) == 0; }

// `t` limited to the span between `a` and `b`, whichever is smaller being the lower bound; a
// bound that is not a valid time is not applied.
inline platform::CMTime clamped(platform::CMTime t, const platform::CMTime& a,
                                const platform::CMTime& b) {
  const bool aValid = platform::CMTimeIsValid(a);
  const bool bValid = platform::CMTimeIsValid(b);
  platform::CMTime lo = a;
  platform::CMTime hi = b;
  if (aValid && bValid && compare(a, b) > 0) std::swap(lo, hi);
  const bool loValid = platform::CMTimeIsValid(lo);
  const bool hiValid = platform::CMTimeIsValid(hi);
  if (loValid && compare(t, lo) < 0) t = lo;
  if (hiValid && compare(t, hi) > 0) t = hi;
  return t;
}

}  // namespace tamrin::speedgrid
