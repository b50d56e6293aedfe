#include "Platform/CoreMedia/CMTime.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <ostream>

namespace platform {
namespace {

// Every product here is bounded well below 2^127: values < 2^63, timescales and multipliers < 2^31.
__extension__ typedef __int128 i128;

constexpr i128 kValueMin = std::numeric_limits<std::int64_t>::min();
constexpr i128 kValueMax = std::numeric_limits<std::int64_t>::max();

enum class Kind { invalid, negativeInfinity, numeric, indefinite, positiveInfinity };

Kind kindOf(const CMTime& t) noexcept {
  if ((t.flags & kCMTimeFlags_Valid) == 0) return Kind::invalid;
  if (t.flags & kCMTimeFlags_PositiveInfinity) return Kind::positiveInfinity;
  if (t.flags & kCMTimeFlags_NegativeInfinity) return Kind::negativeInfinity;
  if (t.flags & kCMTimeFlags_Indefinite) return Kind::indefinite;
  return t.timescale > 0 ? Kind::numeric : Kind::invalid;
}

// Position in the total order used by CMTimeCompare.
int rank(Kind kind) noexcept {
  switch (kind) {
    case Kind::negativeInfinity: return 0;
    case Kind::numeric: return 1;
    case Kind::indefinite: return 2;
    case Kind::positiveInfinity: return 3;
    case Kind::invalid: break;
  }
  return 4;
}

bool fitsValue(i128 v) noexcept { return v >= kValueMin && v <= kValueMax; }
i128 magnitude(i128 v) noexcept { return v < 0 ? -v : v; }
int signOf(i128 v) noexcept { return (v > 0) - (v < 0); }

i128 gcd128(i128 a, i128 b) noexcept {
  a = magnitude(a);
  b = magnitude(b);
  while (b != 0) {
    const i128 r = a % b;
    a = b;
    b = r;
  }
  return a;
}

CMTime infinity(int sign) noexcept { return sign < 0 ? kCMTimeNegativeInfinity : kCMTimePositiveInfinity; }

CMTime numeric(i128 value, i128 timescale, bool rounded, CMTimeEpoch epoch) noexcept {
  return CMTime{static_cast<CMTimeValue>(value), static_cast<CMTimeScale>(timescale),
                kCMTimeFlags_Valid | (rounded ? kCMTimeFlags_HasBeenRounded : 0u), epoch};
}

// num / den (den > 0) as an integer by `method`. `finer` says whether the conversion goes to a
// larger timescale (only QuickTime rounding cares). C++ division truncates, so every other
// direction is derived from the truncated quotient and the remainder's size.
i128 divideRounded(i128 num, i128 den, CMTimeRoundingMethod method, bool finer, bool& inexact) noexcept {
  i128 q, r;
  if (fitsValue(num) && den <= kValueMax) {  // 64-bit division is several times cheaper
    q = static_cast<std::int64_t>(num) / static_cast<std::int64_t>(den);
    r = static_cast<std::int64_t>(num) % static_cast<std::int64_t>(den);
  } else {
    q = num / den;
    r = num % den;
  }
  if (r == 0) return q;
  inexact = true;
  const bool negative = num < 0;
  const i128 away = negative ? q - 1 : q + 1;
  switch (method) {
    case CMTimeRoundingMethod::RoundTowardZero: return q;
    case CMTimeRoundingMethod::RoundAwayFromZero: return away;
    case CMTimeRoundingMethod::QuickTime:
      if (finer) return away;
      return (negative && q == 0) ? -1 : q;
    case CMTimeRoundingMethod::RoundTowardPositiveInfinity: return negative ? q : q + 1;
    case CMTimeRoundingMethod::RoundTowardNegativeInfinity: return negative ? q - 1 : q;
    case CMTimeRoundingMethod::RoundHalfAwayFromZero: break;
  }
  return magnitude(r) * 2 >= den ? away : q;
}

// The exact time num/den seconds on `timescale` with default rounding; while the value does not
// fit, the timescale is halved, and past 1 the result is ±infinity.
CMTime fitRational(i128 num, i128 den, i128 timescale, bool rounded, CMTimeEpoch epoch) noexcept {
  for (i128 ts = timescale; ts >= 1; ts /= 2) {
    bool inexact = false;
    const i128 v = divideRounded(num * ts, den, CMTimeRoundingMethod::Default, false, inexact);
    if (fitsValue(v)) return numeric(v, ts, rounded || inexact, epoch);
  }
  return infinity(signOf(num));
}

int infinitySign(Kind kind) noexcept {
  if (kind == Kind::positiveInfinity) return 1;
  if (kind == Kind::negativeInfinity) return -1;
  return 0;
}

CMTime addSigned(const CMTime& a, const CMTime& b, int bSign) noexcept {
  const Kind ka = kindOf(a);
  const Kind kb = kindOf(b);
  if (ka == Kind::invalid || kb == Kind::invalid) return kCMTimeInvalid;
  const int ia = infinitySign(ka);
  const int ib = infinitySign(kb) * bSign;
  if (ia != 0 && ib != 0) return ia == ib ? infinity(ia) : kCMTimeInvalid;
  if (ia != 0) return infinity(ia);
  if (ib != 0) return infinity(ib);
  if (ka == Kind::indefinite || kb == Kind::indefinite) return kCMTimeIndefinite;

  CMTimeEpoch epoch = 0;
  if (bSign > 0) {
    if (a.epoch != 0 && b.epoch != 0 && a.epoch != b.epoch) return kCMTimeInvalid;
    epoch = a.epoch != 0 ? a.epoch : b.epoch;
  } else if (a.epoch != b.epoch) {
    if (b.epoch != 0) return kCMTimeInvalid;
    epoch = a.epoch;
  }

  const bool rounded = a.hasBeenRounded() || b.hasBeenRounded();
  const std::int64_t lcm64 = std::int64_t{a.timescale} / std::gcd(a.timescale, b.timescale) * b.timescale;
  // Fast path: the exact sum fits int64 on a timescale that fits int32 (nearly every call).
  if (lcm64 <= kCMTimeMaxTimescale) {
    std::int64_t scaledA = 0, scaledB = 0, sum = 0;
    const bool overflow = __builtin_mul_overflow(a.value, lcm64 / a.timescale, &scaledA) ||
                          __builtin_mul_overflow(b.value, lcm64 / b.timescale, &scaledB) ||
                          (bSign > 0 ? __builtin_add_overflow(scaledA, scaledB, &sum)
                                     : __builtin_sub_overflow(scaledA, scaledB, &sum));
    if (!overflow) return numeric(sum, lcm64, rounded, epoch);
  }
  const i128 tsA = a.timescale;
  const i128 tsB = b.timescale;
  if (tsA == tsB) return fitRational(i128(a.value) + bSign * i128(b.value), tsA, tsA, rounded, epoch);
  const i128 lcm = lcm64;
  const i128 target = lcm <= kCMTimeMaxTimescale ? lcm : i128(kCMTimeMaxTimescale);
  const i128 num = i128(a.value) * tsB + bSign * i128(b.value) * tsA;
  return fitRational(num, tsA * tsB, target, rounded, epoch);
}

}  // namespace

bool CMTimeIsValid(const CMTime& time) noexcept { return kindOf(time) != Kind::invalid; }
bool CMTimeIsNumeric(const CMTime& time) noexcept { return kindOf(time) == Kind::numeric; }
bool CMTimeIsPositiveInfinity(const CMTime& time) noexcept {
  return kindOf(time) == Kind::positiveInfinity;
}
bool CMTimeIsNegativeInfinity(const CMTime& time) noexcept {
  return kindOf(time) == Kind::negativeInfinity;
}
bool CMTimeIsIndefinite(const CMTime& time) noexcept { return kindOf(time) == Kind::indefinite; }
bool CMTimeHasBeenRounded(const CMTime& time) noexcept {
  return CMTimeIsNumeric(time) && (time.flags & kCMTimeFlags_HasBeenRounded) != 0;
}

CMTime CMTimeMake(CMTimeValue value, CMTimeScale timescale) noexcept {
  return CMTimeMakeWithEpoch(value, timescale, 0);
}

CMTime CMTimeMakeWithEpoch(CMTimeValue value, CMTimeScale timescale, CMTimeEpoch epoch) noexcept {
  return CMTime{value, timescale, timescale > 0 ? kCMTimeFlags_Valid : 0u, epoch};
}

CMTime CMTimeMakeWithSeconds(double seconds, CMTimeScale preferredTimescale) noexcept {
  if (preferredTimescale <= 0 || std::isnan(seconds)) return kCMTimeInvalid;
  if (std::isinf(seconds)) return infinity(seconds < 0 ? -1 : 1);
  for (CMTimeScale ts = preferredTimescale; ts >= 1; ts /= 2) {
    const double ticks = std::round(seconds * static_cast<double>(ts));
    // 2^63 itself is out of range; -2^63 is the exact minimum.
    if (ticks >= -0x1p63 && ticks < 0x1p63) {
      const auto value = static_cast<CMTimeValue>(ticks);
      const bool exact = static_cast<double>(value) / static_cast<double>(ts) == seconds;
      return numeric(value, ts, !exact, 0);
    }
  }
  return infinity(seconds < 0 ? -1 : 1);
}

double CMTimeGetSeconds(const CMTime& time) noexcept {
  switch (kindOf(time)) {
    case Kind::numeric:
      return static_cast<double>(time.value) / static_cast<double>(time.timescale);
    case Kind::positiveInfinity: return std::numeric_limits<double>::infinity();
    case Kind::negativeInfinity: return -std::numeric_limits<double>::infinity();
    case Kind::indefinite:
    case Kind::invalid: break;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

std::int32_t CMTimeCompare(const CMTime& time1, const CMTime& time2) noexcept {
  const int r1 = rank(kindOf(time1));
  const int r2 = rank(kindOf(time2));
  if (r1 != r2) return r1 < r2 ? -1 : 1;
  if (r1 != rank(Kind::numeric)) return 0;
  if (time1.epoch != time2.epoch) return time1.epoch < time2.epoch ? -1 : 1;
  const i128 lhs = i128(time1.value) * time2.timescale;
  const i128 rhs = i128(time2.value) * time1.timescale;
  return (lhs > rhs) - (lhs < rhs);
}

bool CMTimeIsIdentical(const CMTime& time1, const CMTime& time2) noexcept {
  return time1.value == time2.value && time1.timescale == time2.timescale &&
         time1.flags == time2.flags && time1.epoch == time2.epoch;
}

CMTime CMTimeAdd(const CMTime& lhs, const CMTime& rhs) noexcept { return addSigned(lhs, rhs, 1); }

CMTime CMTimeSubtract(const CMTime& minuend, const CMTime& subtrahend) noexcept {
  return addSigned(minuend, subtrahend, -1);
}

CMTime CMTimeMultiply(const CMTime& time, std::int32_t multiplier) noexcept {
  const Kind kind = kindOf(time);
  switch (kind) {
    case Kind::invalid: return kCMTimeInvalid;
    case Kind::indefinite: return kCMTimeIndefinite;
    case Kind::positiveInfinity:
    case Kind::negativeInfinity:
      if (multiplier == 0) return kCMTimeInvalid;
      return infinity(infinitySign(kind) * signOf(multiplier));
    case Kind::numeric: break;
  }
  return fitRational(i128(time.value) * multiplier, time.timescale, time.timescale,
                     time.hasBeenRounded(), time.epoch);
}

CMTime CMTimeMultiplyByFloat64(const CMTime& time, double multiplier) noexcept {
  const Kind kind = kindOf(time);
  if (kind == Kind::invalid || std::isnan(multiplier)) return kCMTimeInvalid;
  if (kind == Kind::indefinite) return kCMTimeIndefinite;
  const int multiplierSign = multiplier > 0 ? 1 : (multiplier < 0 ? -1 : 0);
  if (kind != Kind::numeric) {
    if (multiplierSign == 0) return kCMTimeInvalid;
    return infinity(infinitySign(kind) * multiplierSign);
  }
  if (std::isinf(multiplier)) {
    if (time.value == 0) return kCMTimeInvalid;
    return infinity(signOf(time.value) * multiplierSign);
  }

  // The platform works on a timescale of at least 65,536 so that small factors keep precision;
  // the doubling shows in results (1/30 × 1.1 is 4506/122880, not 33/900).
  std::int64_t ts = time.timescale;
  while (ts < 65536) ts *= 2;
  for (; ts >= 1; ts /= 2) {
    const double scale = static_cast<double>(ts) / static_cast<double>(time.timescale);
    const double exact = static_cast<double>(time.value) * scale * multiplier;
    const double ticks = std::round(exact);
    if (ticks >= -0x1p63 && ticks < 0x1p63) {
      return numeric(static_cast<i128>(ticks), ts, time.hasBeenRounded() || ticks != exact, time.epoch);
    }
  }
  return infinity(signOf(time.value) * multiplierSign);
}

CMTime CMTimeMultiplyByRatio(const CMTime& time, std::int32_t multiplier, std::int32_t divisor) noexcept {
  const Kind kind = kindOf(time);
  switch (kind) {
    case Kind::invalid: return kCMTimeInvalid;
    case Kind::indefinite: return kCMTimeIndefinite;
    case Kind::positiveInfinity:
    case Kind::negativeInfinity: {
      if (multiplier == 0) return kCMTimeInvalid;
      const int ratioSign = signOf(multiplier) * (divisor < 0 ? -1 : 1);
      return infinity(infinitySign(kind) * ratioSign);
    }
    case Kind::numeric: break;
  }
  i128 num = i128(time.value) * multiplier;
  if (divisor == 0) {
    if (num == 0) return kCMTimeInvalid;
    return infinity(signOf(num));
  }
  i128 den = divisor;
  if (den < 0) {
    num = -num;
    den = -den;
  }
  const bool rounded = time.hasBeenRounded();
  const i128 ts = time.timescale;
  if (num % den == 0 && fitsValue(num / den)) return numeric(num / den, ts, rounded, time.epoch);
  const i128 g = gcd128(num, den);
  const i128 exactTimescale = ts * (den / g);
  if (exactTimescale <= kCMTimeMaxTimescale && fitsValue(num / g)) {
    return numeric(num / g, exactTimescale, rounded, time.epoch);
  }
  return fitRational(num, den * ts, ts, rounded, time.epoch);
}

CMTime CMTimeConvertScale(const CMTime& time, CMTimeScale newTimescale,
                          CMTimeRoundingMethod method) noexcept {
  const Kind kind = kindOf(time);
  if (kind == Kind::invalid) return kCMTimeInvalid;
  if (kind != Kind::numeric) return time;
  if (newTimescale <= 0) return kCMTimeInvalid;
  if (newTimescale == time.timescale) return time;
  bool inexact = false;
  const i128 v = divideRounded(i128(time.value) * newTimescale, time.timescale, method,
                               newTimescale > time.timescale, inexact);
  if (!fitsValue(v)) return infinity(signOf(v));
  return numeric(v, newTimescale, time.hasBeenRounded() || inexact, time.epoch);
}

CMTime CMTimeMinimum(const CMTime& time1, const CMTime& time2) noexcept {
  return CMTimeCompare(time2, time1) < 0 ? time2 : time1;
}

CMTime CMTimeMaximum(const CMTime& time1, const CMTime& time2) noexcept {
  return CMTimeCompare(time2, time1) > 0 ? time2 : time1;
}

CMTime CMTimeAbsoluteValue(const CMTime& time) noexcept {
  switch (kindOf(time)) {
    case Kind::invalid: return kCMTimeInvalid;
    case Kind::negativeInfinity: return kCMTimePositiveInfinity;
    case Kind::numeric: return time.value < 0 ? CMTimeMultiply(time, -1) : time;
    case Kind::indefinite:
    case Kind::positiveInfinity: break;
  }
  return time;
}

std::string CMTimeDescription(const CMTime& time) {
  switch (kindOf(time)) {
    case Kind::invalid: return "INVALID";
    case Kind::positiveInfinity: return "+INFINITY";
    case Kind::negativeInfinity: return "-INFINITY";
    case Kind::indefinite: return "INDEFINITE";
    case Kind::numeric: break;
  }
  char text[96];
  std::snprintf(text, sizeof text, "{%" PRId64 "/%" PRId32 " = %.3f%s}", time.value, time.timescale,
                CMTimeGetSeconds(time), time.hasBeenRounded() ? ", rounded" : "");
  std::string description = text;
  if (time.epoch != 0) description += ", epoch " + std::to_string(time.epoch);
  return description;
}

void PrintTo(const CMTime& time, std::ostream* out) { *out << CMTimeDescription(time); }

}  // namespace platform
