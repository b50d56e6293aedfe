#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace platform {

// A time as an exact rational value/timescale seconds, with flags for the non-numeric values
// (invalid, ±infinity, indefinite). Nothing normalises a time: 1/2, 15/30 and 300/600 stay
// distinct stored forms that compare equal. A numeric time needs a positive timescale; every
// function treats a "valid" time with timescale ≤ 0 as invalid.
//
// Arithmetic is exact through 128-bit intermediates. When a result cannot be held, the platform's
// rules apply as each function below states: a coarser timescale with rounding, then ±infinity.
using CMTimeValue = std::int64_t;
using CMTimeScale = std::int32_t;
using CMTimeEpoch = std::int64_t;
using CMTimeFlags = std::uint32_t;

inline constexpr CMTimeFlags kCMTimeFlags_Valid = 1u << 0;
inline constexpr CMTimeFlags kCMTimeFlags_HasBeenRounded = 1u << 1;
inline constexpr CMTimeFlags kCMTimeFlags_PositiveInfinity = 1u << 2;
inline constexpr CMTimeFlags kCMTimeFlags_NegativeInfinity = 1u << 3;
inline constexpr CMTimeFlags kCMTimeFlags_Indefinite = 1u << 4;
inline constexpr CMTimeFlags kCMTimeFlags_ImpliedValueFlagsMask =
    kCMTimeFlags_PositiveInfinity | kCMTimeFlags_NegativeInfinity | kCMTimeFlags_Indefinite;

inline constexpr CMTimeScale kCMTimeMaxTimescale = 0x7fffffff;

enum class CMTimeRoundingMethod : std::uint32_t {
  RoundHalfAwayFromZero = 1,
  RoundTowardZero = 2,
  RoundAwayFromZero = 3,
  // Toward zero when moving to a coarser timescale, away from zero to a finer one, and a negative
  // time never rounds up to 0 (it becomes -1 tick instead).
  QuickTime = 4,
  RoundTowardPositiveInfinity = 5,
  RoundTowardNegativeInfinity = 6,
  Default = RoundHalfAwayFromZero,
};

struct CMTime;

bool CMTimeIsValid(const CMTime& time) noexcept;
bool CMTimeIsNumeric(const CMTime& time) noexcept;
bool CMTimeIsPositiveInfinity(const CMTime& time) noexcept;
bool CMTimeIsNegativeInfinity(const CMTime& time) noexcept;
bool CMTimeIsIndefinite(const CMTime& time) noexcept;
bool CMTimeHasBeenRounded(const CMTime& time) noexcept;
// value / timescale as a double; invalid and indefinite → NaN, ±infinity → ±inf.
double CMTimeGetSeconds(const CMTime& time) noexcept;

struct CMTime {
  CMTimeValue value = 0;
  CMTimeScale timescale = 0;
  CMTimeFlags flags = 0;
  CMTimeEpoch epoch = 0;

  bool isValid() const noexcept { return CMTimeIsValid(*this); }
  bool isNumeric() const noexcept { return CMTimeIsNumeric(*this); }
  bool isPositiveInfinity() const noexcept { return CMTimeIsPositiveInfinity(*this); }
  bool isNegativeInfinity() const noexcept { return CMTimeIsNegativeInfinity(*this); }
  bool isIndefinite() const noexcept { return CMTimeIsIndefinite(*this); }
  bool hasBeenRounded() const noexcept { return CMTimeHasBeenRounded(*this); }
  double seconds() const noexcept { return CMTimeGetSeconds(*this); }
};

inline constexpr CMTime kCMTimeInvalid{0, 0, 0, 0};
inline constexpr CMTime kCMTimeZero{0, 1, kCMTimeFlags_Valid, 0};
inline constexpr CMTime kCMTimeIndefinite{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_Indefinite, 0};
inline constexpr CMTime kCMTimePositiveInfinity{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_PositiveInfinity, 0};
inline constexpr CMTime kCMTimeNegativeInfinity{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_NegativeInfinity, 0};

// value/timescale, epoch 0. A timescale ≤ 0 keeps the pair but the time is invalid.
CMTime CMTimeMake(CMTimeValue value, CMTimeScale timescale) noexcept;
CMTime CMTimeMakeWithEpoch(CMTimeValue value, CMTimeScale timescale, CMTimeEpoch epoch) noexcept;

// The nearest tick of preferredTimescale, halves away from zero; rounded flag when value/timescale
// as a double differs from `seconds` (so 1.0/3.0 at 600 is an unrounded 200/600). Timescale ≤ 0 or NaN → invalid; ±inf → ±infinity. When the value does
// not fit in int64 the timescale is halved until it does; still too large at 1 → ±infinity.
CMTime CMTimeMakeWithSeconds(double seconds, CMTimeScale preferredTimescale) noexcept;

// Total order: −inf < every numeric time < indefinite < +inf < invalid. Each special value equals
// itself whatever its other fields. Numeric times: larger epoch is later, else the exact rational
// order. The rounded flag is ignored. Returns −1, 0 or 1.
std::int32_t CMTimeCompare(const CMTime& time1, const CMTime& time2) noexcept;

// Same fields exactly (value, timescale, flags, epoch) — unlike ==, which compares instants.
bool CMTimeIsIdentical(const CMTime& time1, const CMTime& time2) noexcept;

// Add / Subtract. Result timescale: the common one, else their least common multiple; an LCM above
// kCMTimeMaxTimescale gives kCMTimeMaxTimescale with default rounding. A value that overflows
// halves the timescale until it fits; still overflowing at 1 → ±infinity.
// Invalid operand → invalid. One infinite operand → that infinity (also against indefinite); two
// infinities of the same effective sign → that infinity, of opposite → invalid. Otherwise any
// indefinite → indefinite. Rounded flag when rounding happened or an operand had it.
// Epochs: epoch 0 is a duration and takes the other's epoch; Add of two different non-zero epochs
// is invalid; Subtract of equal epochs gives 0 (a duration), a duration subtracted keeps the
// minuend's epoch, anything else is invalid.
CMTime CMTimeAdd(const CMTime& lhs, const CMTime& rhs) noexcept;
CMTime CMTimeSubtract(const CMTime& minuend, const CMTime& subtrahend) noexcept;

// Keeps the timescale (16 × 1001/30000 = 16016/30000). Overflow halves the timescale, then
// ±infinity. Infinity takes the product's sign; infinity × 0 → invalid; indefinite stays.
CMTime CMTimeMultiply(const CMTime& time, std::int32_t multiplier) noexcept;

// Starts at the time's timescale doubled until it is at least 65,536, value × 2^k × multiplier
// rounded half away from zero (so 1/30 × 1.1 = 4506/122880). Overflow halves the timescale, then
// ±infinity. Multiplier NaN → invalid; ±inf → ±infinity by sign (0 × inf → invalid). Special
// times as CMTimeMultiply.
CMTime CMTimeMultiplyByFloat64(const CMTime& time, double multiplier) noexcept;

// time × multiplier / divisor, exact where possible: at the time's timescale when it divides,
// else at the smallest exact multiple of it that fits; otherwise rounded at the time's timescale
// (default rounding), halving on overflow, then ±infinity. divisor 0 → ±infinity by the signs, or
// invalid when the time or multiplier is 0. Invalid and indefinite pass through; infinity keeps
// its kind with the ratio's sign (× 0 → invalid).
CMTime CMTimeMultiplyByRatio(const CMTime& time, std::int32_t multiplier, std::int32_t divisor) noexcept;

// The same instant on newTimescale, rounded by method; rounded flag when inexact. Non-numeric
// stays as it is; newTimescale ≤ 0 → invalid; a value beyond int64 → ±infinity.
CMTime CMTimeConvertScale(const CMTime& time, CMTimeScale newTimescale,
                          CMTimeRoundingMethod method) noexcept;

// The lesser / greater by CMTimeCompare; the first argument on a tie.
CMTime CMTimeMinimum(const CMTime& time1, const CMTime& time2) noexcept;
CMTime CMTimeMaximum(const CMTime& time1, const CMTime& time2) noexcept;

// Negated when negative (−inf → +inf); INT64_MIN follows the CMTimeMultiply overflow rule.
CMTime CMTimeAbsoluteValue(const CMTime& time) noexcept;

// "{1/2 = 0.500}", "INVALID", "+INFINITY", "-INFINITY", "INDEFINITE" — for logs and test output.
std::string CMTimeDescription(const CMTime& time);
void PrintTo(const CMTime& time, std::ostream* out);

// Instants, as the platform's Swift overlay compares them (never field by field).
inline bool operator==(const CMTime& lhs, const CMTime& rhs) noexcept {
  return CMTimeCompare(lhs, rhs) == 0;
}
inline std::weak_ordering operator<=>(const CMTime& lhs, const CMTime& rhs) noexcept {
  const auto order = CMTimeCompare(lhs, rhs);
  return order < 0 ? std::weak_ordering::less
                   : (order > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent);
}
inline CMTime operator+(const CMTime& lhs, const CMTime& rhs) noexcept { return CMTimeAdd(lhs, rhs); }
inline CMTime operator-(const CMTime& lhs, const CMTime& rhs) noexcept {
  return CMTimeSubtract(lhs, rhs);
}
inline CMTime& operator+=(CMTime& lhs, const CMTime& rhs) noexcept { return lhs = CMTimeAdd(lhs, rhs); }
inline CMTime& operator-=(CMTime& lhs, const CMTime& rhs) noexcept {
  return lhs = CMTimeSubtract(lhs, rhs);
}
inline CMTime operator*(const CMTime& time, std::int32_t multiplier) noexcept {
  return CMTimeMultiply(time, multiplier);
}
inline CMTime operator*(const CMTime& time, double multiplier) noexcept {
  return CMTimeMultiplyByFloat64(time, multiplier);
}

}  // namespace platform
