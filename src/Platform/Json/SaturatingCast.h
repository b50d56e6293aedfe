#pragma once

#include <concepts>
#include <cstdint>
#include <limits>

namespace platform {

// The one way a double becomes an integer: truncation toward zero (as Swift's Int(x)), NaN → 0,
// ±inf and anything out of range → the nearest bound. A plain static_cast is undefined there.
template <std::signed_integral Int>
constexpr Int saturatingCast(double value) noexcept {
  if (value != value) return 0;  // NaN
  // 2^(bits-1) is exact in a double; the maximum itself may not be (INT64_MAX rounds up to 2^63).
  constexpr double limit = static_cast<double>(std::uint64_t{1} << (std::numeric_limits<Int>::digits));
  if (value >= limit) return std::numeric_limits<Int>::max();
  if (value <= -limit) return std::numeric_limits<Int>::min();
  return static_cast<Int>(value);
}

constexpr std::int64_t saturatingInt64(double value) noexcept { return saturatingCast<std::int64_t>(value); }
constexpr std::int32_t saturatingInt32(double value) noexcept { return saturatingCast<std::int32_t>(value); }

}  // namespace platform
