/*
 * Time arithmetic for timeline edits: rounding to frames, clamping, overlap of ranges and snapping
 * to candidates. Rounding divides a time by the frame duration to get a whole count and multiplies
 * back, using the platform's 32-bit functions where the factors fit and 128-bit integers where
 * they do not. No state is kept, and what cannot be computed comes back as the input time, the
 * invalid range or no value.
 */
#include "Engine/Timeline/TimeMath.h"

#include <cstdint>
#include <limits>
#include <numeric>

namespace tamrin::TimeMath {

using platform::CMTime;
using platform::CMTimeCompare;
using platform::CMTimeRange;

namespace {

// Guards the narrowing casts to the platform's 32-bit factors.
bool fitsInt32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

// round(a / b) half away from zero for b > 0, exactly.
std::int64_t roundedQuotient(__int128 a, __int128 b) {
  // Adding b before dividing by 2b rounds halves up on the magnitude: 5/2 gives (10 + 2) / 4 = 3,
  // and -5/2 gives -3.
  const __int128 magnitude = ((a < 0 ? -a : a) * 2 + b) / (2 * b);
  return static_cast<std::int64_t>(a < 0 ? -magnitude : magnitude);
}

// The whole frame count of `time`. The platform's ratio multiply takes 32-bit factors; a frame
// value beyond them (a frame longer than 1 s at the finest timescales) is counted exactly instead.
std::optional<std::int64_t> frameCount(const CMTime& time, const CMTime& frame) {
  // Dividing by a frame of value/timescale means multiplying by timescale/value: 1 s over frames
  // of 1/30 s is 1 * 30/1 = 30.
  std::int64_t num = frame.timescale;
  std::int64_t den = frame.value;
  const std::int64_t g = std::gcd(num, den);
  // Reduction may bring a large value back into range: 3,000,000,000 at timescale 1,000,000,000
  // becomes the ratio 1/3.
  if (!fitsInt32(den)) {
    num /= g;
    den /= g;
  }
  if (fitsInt32(den) && time.isNumeric()) {
    const CMTime count =
        platform::CMTimeMultiplyByRatio(time, static_cast<std::int32_t>(num), static_cast<std::int32_t>(den));
    const CMTime whole = platform::CMTimeConvertScale(count, 1, platform::CMTimeRoundingMethod::RoundHalfAwayFromZero);
    if (!whole.isNumeric()) return std::nullopt;
    return whole.value;
  }
  if (!time.isNumeric()) return std::nullopt;
  const __int128 a = static_cast<__int128>(time.value) * frame.timescale;
  const __int128 b = static_cast<__int128>(time.timescale) * frame.value;
  const __int128 q = a / b;
  // Stopping at half the 64-bit range leaves room for the rounding step, so the narrowing in
  // roundedQuotient cannot overflow.
  if (q > std::numeric_limits<std::int64_t>::max() / 2 || q < std::numeric_limits<std::int64_t>::min() / 2) {
    return std::nullopt;
  }
  return roundedQuotient(a, b);
}

}  // namespace

CMTime roundToFrame(const CMTime& time, const CMTime& frameDuration) {
  if (!time.isValid() || !frameDuration.isValid()) return time;
  if (CMTimeCompare(frameDuration, platform::kCMTimeZero) <= 0) return time;
  // An infinite frame duration passes the comparison with zero, so it needs this check of its own.
  if (!frameDuration.isNumeric()) return time;
  const auto n = frameCount(time, frameDuration);
  if (!n) return time;
  // For example, 1.01 s with frames of 1/30 s is 30.3 frames, so the result is 30/30 s.
  if (fitsInt32(*n)) return platform::CMTimeMultiply(frameDuration, static_cast<std::int32_t>(*n));
  __int128 value = static_cast<__int128>(frameDuration.value) * *n;
  // A product too large for a 64-bit value leaves the time unrounded instead of wrapping.
  if (value > std::numeric_limits<std::int64_t>::max() || value < std::numeric_limits<std::int64_t>::min()) {
    return time;
  }
  return platform::CMTimeMake(static_cast<std::int64_t>(value), frameDuration.timescale);
}

CMTime clamp(const CMTime& time, const CMTime& min, const CMTime& max) {
  CMTime lower = min;
  CMTime upper = max;
  // Both bounds must be valid for the swap. Since an invalid time sorts last, an invalid lower
  // bound would otherwise trade places with a good upper one, which would then act as the minimum.
  if (lower.isValid() && upper.isValid() && CMTimeCompare(lower, upper) > 0) std::swap(lower, upper);
  CMTime result = time;
  if (lower.isValid() && CMTimeCompare(result, lower) < 0) result = lower;
  if (upper.isValid() && CMTimeCompare(result, upper) > 0) result = upper;
  return result;
}

CMTimeRange intersection(const CMTimeRange& a, const CMTimeRange& b) {
  if (!a.isValid() || !b.isValid()) return platform::kCMTimeRangeInvalid;
  const CMTime start = platform::CMTimeMaximum(a.start, b.start);
  const CMTime end = platform::CMTimeMinimum(a.end(), b.end());
  // [0, 3) and [2, 5) give [2, 3), while [0, 2) and [2, 5) have start equal to end and give the
  // invalid range.
  if (CMTimeCompare(start, end) >= 0) return platform::kCMTimeRangeInvalid;
  return CMTimeRange{start, platform::CMTimeSubtract(end, start)};
}

std::optional<std::size_t> snapIndex(const CMTime& time, std::span<const CMTime> candidates, const CMTime& tolerance) {
  if (!time.isValid() || !tolerance.isValid() || CMTimeCompare(tolerance, platform::kCMTimeZero) < 0) {
    return std::nullopt;
  }
  std::optional<std::size_t> best;
  CMTime bestDistance = platform::kCMTimePositiveInfinity;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!candidates[i].isValid()) continue;
    const CMTime distance = platform::CMTimeAbsoluteValue(platform::CMTimeSubtract(time, candidates[i]));
    if (CMTimeCompare(distance, tolerance) > 0) continue;
    // The distance must be strictly smaller, so for 5 s between candidates 4 s and 6 s the one
    // listed first wins.
    if (CMTimeCompare(distance, bestDistance) < 0) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

CMTime snap(const CMTime& time, std::span<const CMTime> candidates, const CMTime& tolerance) {
  const auto index = snapIndex(time, candidates, tolerance);
  return index ? candidates[*index] : time;
}

}  // namespace tamrin::TimeMath
