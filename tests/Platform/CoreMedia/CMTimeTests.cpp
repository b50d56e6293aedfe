/*
 * Pins the arithmetic of rational times, a value over a timescale with flags and an epoch, down to
 * the stored fields. Tables of operands and results cover exact cases, rounding, overflow,
 * infinities, indefinite and invalid times and epochs. Equality looks at the instant alone, so
 * tests that care about value, timescale or the rounded flag use EXPECT_IDENTICAL. The helpers
 * build plain times, times marked as rounded, and times moved to the 2.4 MHz grid.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Platform/CoreMedia/CMTime.h"

namespace platform {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// Common frame durations are whole ticks here: 1/24 s is 100,000, 1/25 s is 96,000 and 1001/30000
// s is 80,080.
constexpr CMTimeScale kGrid = 2'400'000;

CMTime t(std::int64_t value, CMTimeScale timescale) { return CMTimeMake(value, timescale); }
// Builds an expected value with the rounded flag set, because an identity check compares flags
// too.
CMTime rounded(std::int64_t value, CMTimeScale timescale) {
  CMTime time = CMTimeMake(value, timescale);
  time.flags |= kCMTimeFlags_HasBeenRounded;
  return time;
}
CMTime quantized(const CMTime& time) {
  return CMTimeConvertScale(time, kGrid, CMTimeRoundingMethod::RoundHalfAwayFromZero);
}

// Results must match field for field: the stored form reaches documents.
#define EXPECT_IDENTICAL(actual, expected)                                                       \
  EXPECT_TRUE(CMTimeIsIdentical((actual), (expected)))                                           \
      << "actual " << CMTimeDescription(actual) << " flags " << (actual).flags << ", expected " \
      << CMTimeDescription(expected) << " flags " << (expected).flags

TEST(CMTime, TotalOrderPutsSpecialValuesAroundNumericTimes) {
  // From lowest to highest. Indefinite sorts between the largest number and positive infinity, and
  // invalid comes after everything.
  const std::vector<CMTime> ascending = {
      kCMTimeNegativeInfinity, t(kMin, 1), t(-1, 1), kCMTimeZero, t(1, 3), t(1, 2),
      t(kMax, 1), kCMTimeIndefinite, kCMTimePositiveInfinity, kCMTimeInvalid};
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      // Gives 1, 0 or -1 from the two positions: i = 2 and j = 5 give 0 - 1 = -1. Going through
      // all pairs also checks both operand orders and each time against itself.
      const int expected = (i > j) - (i < j);
      EXPECT_EQ(CMTimeCompare(ascending[i], ascending[j]), expected)
          << CMTimeDescription(ascending[i]) << " vs " << CMTimeDescription(ascending[j]);
    }
  }
}

TEST(CMTime, EqualityIsByInstantNotByFields) {
  EXPECT_EQ(t(1, 2), t(15, 30));
  EXPECT_EQ(t(1, 2), t(300, 600));
  EXPECT_NE(t(1, 2), t(301, 600));
  EXPECT_FALSE(CMTimeIsIdentical(t(1, 2), t(300, 600)));
  EXPECT_EQ(rounded(1, 2), t(1, 2));  // the rounded flag does not take part
  // Special values equal themselves whatever their other fields say.
  EXPECT_EQ((CMTime{5, 7, kCMTimeFlags_Valid | kCMTimeFlags_PositiveInfinity, 0}), kCMTimePositiveInfinity);
  EXPECT_EQ((CMTime{5, 7, 0, 3}), kCMTimeInvalid);
  // A "valid" time with no positive timescale is no instant at all.
  EXPECT_FALSE((CMTime{5, -600, kCMTimeFlags_Valid, 0}).isValid());
  // A zero timescale makes the time invalid, but the value passed in is still stored.
  EXPECT_FALSE(t(7, 0).isValid());
  EXPECT_EQ(t(7, 0).value, 7);
  // Later epochs are later whatever the value.
  EXPECT_LT(CMTimeMakeWithEpoch(100, 1, 0), CMTimeMakeWithEpoch(0, 1, 1));
  // Near the int64 limits a comparison in doubles would call these equal.
  EXPECT_LT(t(kMax - 1, 1), t(kMax, 1));
  // The same value over a timescale one smaller is a slightly longer time. Cross-multiplying these
  // operands needs more than 64 bits.
  EXPECT_LT(t(kMax, kCMTimeMaxTimescale), t(kMax, kCMTimeMaxTimescale - 1));
}

TEST(CMTime, ExactSubtractionDecidesWhatDoublesGetWrong) {
  // 1.1 s − 1.0 s is above 0.1 in doubles; the rational difference is exactly 0.1 s.
  const CMTime difference = CMTimeMakeWithSeconds(1.1, 600) - t(1, 1);
  // 1.1 s is stored as 660/600, so taking away one second leaves 60/600, exactly what 0.1 s
  // becomes at that timescale.
  EXPECT_LE(difference, CMTimeMakeWithSeconds(0.1, 600));
  EXPECT_EQ(difference, t(1, 10));
  EXPECT_GT(1.1 - 1.0, 0.1);
}

struct BinaryCase {
  CMTime lhs;
  CMTime rhs;
  CMTime expected;
};

TEST(CMTime, Add) {
  // Sums use the least common timescale and are not reduced: 1/2 + 1/3 becomes 3/6 + 2/6 = 5/6,
  // and 1/2 + 1/2 stays 2/2. For 2,400,000 and 1001 that timescale would be 2,402,400,000, too
  // large for 32 bits, so the parts land on the maximum as about 895 + 2,145,338 = 2,146,233. The
  // rounded flag carries over from an operand. Epoch 0 adds to another epoch, but 3 and 4 do not
  // mix.
  const std::vector<BinaryCase> cases = {
      {t(1, 2), t(1, 3), t(5, 6)},
      {t(1, 2), t(1, 2), t(2, 2)},
      {t(1, 600), t(1, 2400000), t(4001, 2400000)},
      // LCM beyond the maximum timescale: rounded onto it.
      {t(1, 2400000), t(1, 1001), rounded(2146233, kCMTimeMaxTimescale)},
      // Value overflow halves the timescale; at 1 still too large → infinity.
      {t(kMax, 2), t(2, 2), rounded(kMax / 2 + 2, 1)},
      {t(kMax, 1), t(1, 1), kCMTimePositiveInfinity},
      {t(kMin, 1), t(-1, 1), kCMTimeNegativeInfinity},
      {rounded(1, 2), t(1, 2), rounded(2, 2)},
      {kCMTimePositiveInfinity, kCMTimeNegativeInfinity, kCMTimeInvalid},
      {kCMTimePositiveInfinity, kCMTimePositiveInfinity, kCMTimePositiveInfinity},
      {kCMTimePositiveInfinity, kCMTimeIndefinite, kCMTimePositiveInfinity},
      {kCMTimeIndefinite, kCMTimeNegativeInfinity, kCMTimeNegativeInfinity},
      {kCMTimeIndefinite, t(1, 1), kCMTimeIndefinite},
      {kCMTimeInvalid, kCMTimePositiveInfinity, kCMTimeInvalid},
      {t(1, 1), kCMTimeInvalid, kCMTimeInvalid},
      {CMTimeMakeWithEpoch(1, 1, 3), t(1, 1), CMTimeMakeWithEpoch(2, 1, 3)},
      {CMTimeMakeWithEpoch(1, 1, 3), CMTimeMakeWithEpoch(1, 1, 4), kCMTimeInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CMTimeDescription(c.lhs) + " + " + CMTimeDescription(c.rhs));
    EXPECT_IDENTICAL(c.lhs + c.rhs, c.expected);
    // Swapped operands must give the same fields, not just the same instant.
    EXPECT_IDENTICAL(CMTimeAdd(c.rhs, c.lhs), c.expected);
  }
}

TEST(CMTime, Subtract) {
  // 5/6 - 2/6 stays 3/6. Subtracting the smallest int64 from 0 would need 2^63, which does not fit
  // at timescale 1, so the result is infinite. Equal epochs cancel to epoch 0, since the result is
  // a duration; taking an epoch 0 time away keeps the epoch, while the reverse is invalid.
  const std::vector<BinaryCase> cases = {
      {t(5, 6), t(1, 3), t(3, 6)},
      {t(1, 2), t(1, 2), t(0, 2)},
      {t(0, 1), t(kMin, 1), kCMTimePositiveInfinity},
      // Not an exact inverse once the maximum timescale rounded the sum.
      {rounded(2146233, kCMTimeMaxTimescale), t(1, 1001), rounded(895, kCMTimeMaxTimescale)},
      {kCMTimePositiveInfinity, kCMTimePositiveInfinity, kCMTimeInvalid},
      {kCMTimePositiveInfinity, kCMTimeNegativeInfinity, kCMTimePositiveInfinity},
      {t(1, 1), kCMTimePositiveInfinity, kCMTimeNegativeInfinity},
      {kCMTimeIndefinite, kCMTimePositiveInfinity, kCMTimeNegativeInfinity},
      {t(1, 1), kCMTimeIndefinite, kCMTimeIndefinite},
      {CMTimeMakeWithEpoch(5, 1, 3), CMTimeMakeWithEpoch(1, 1, 3), t(4, 1)},
      {CMTimeMakeWithEpoch(5, 1, 3), t(1, 1), CMTimeMakeWithEpoch(4, 1, 3)},
      {t(5, 1), CMTimeMakeWithEpoch(1, 1, 3), kCMTimeInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CMTimeDescription(c.lhs) + " - " + CMTimeDescription(c.rhs));
    EXPECT_IDENTICAL(c.lhs - c.rhs, c.expected);
  }
  // Taking 1/1001 back out of the rounded sum leaves 895 ticks of the maximum timescale, close to
  // the original 1/2400000 but not equal to it.
  EXPECT_NE(rounded(895, kCMTimeMaxTimescale), t(1, 2400000));
}

TEST(CMTime, Multiply) {
  struct Case {
    CMTime time;
    std::int32_t multiplier;
    CMTime expected;
  };
  // The largest value over 4, doubled, overflows at that timescale but fits exactly once it is
  // halved to 2, so no rounded flag is set. At timescale 1 nothing is left to halve and the result
  // turns infinite, with the sign of the product. Infinity times zero is invalid.
  const std::vector<Case> cases = {
      {t(1001, 30000), 16, t(16016, 30000)},
      {t(1, 3), 0, t(0, 3)},
      {t(kMax, 4), 2, t(kMax, 2)},
      {t(kMax, 1), 2, kCMTimePositiveInfinity},
      {t(kMax, 1), -2, kCMTimeNegativeInfinity},
      {kCMTimePositiveInfinity, -2, kCMTimeNegativeInfinity},
      {kCMTimeNegativeInfinity, 0, kCMTimeInvalid},
      {kCMTimeIndefinite, 3, kCMTimeIndefinite},
      {kCMTimeInvalid, 3, kCMTimeInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CMTimeDescription(c.time) + " * " + std::to_string(c.multiplier));
    EXPECT_IDENTICAL(c.time * c.multiplier, c.expected);
  }
}

TEST(CMTime, MultiplyByFloat64WorksOnAtLeast65536Ticks) {
  struct Case {
    CMTime time;
    double multiplier;
    CMTime expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The timescale doubles until it is at least 65,536, and the value with it: 1/30 becomes
  // 4096/122880, and 4096 * 1.1 = 4505.6 rounds to 4506. In the same way 600/600 becomes
  // 76800/76800 and then 153600/76800. A timescale of 100,000 is large enough already and stays.
  // Exact products carry no rounded flag.
  const std::vector<Case> cases = {
      {t(1, 30), 1.1, rounded(4506, 122880)},
      {t(1, 3), 1.1, rounded(36045, 98304)},
      {t(1, 1), 0.5, t(32768, 65536)},
      {t(600, 600), 2.0, t(153600, 76800)},
      {t(-1, 30), 1.1, rounded(-4506, 122880)},
      {t(1, 100000), 3.0, t(3, 100000)},
      {t(kMax, 1), 4.0, kCMTimePositiveInfinity},
      {t(1, 1), std::nan(""), kCMTimeInvalid},
      {t(-1, 1), inf, kCMTimeNegativeInfinity},
      {t(0, 1), inf, kCMTimeInvalid},
      {kCMTimePositiveInfinity, -0.5, kCMTimeNegativeInfinity},
      {kCMTimePositiveInfinity, 0.0, kCMTimeInvalid},
      {kCMTimeIndefinite, 2.0, kCMTimeIndefinite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CMTimeDescription(c.time) + " * " + std::to_string(c.multiplier));
    EXPECT_IDENTICAL(c.time * c.multiplier, c.expected);
  }
  // The doubled timescale shows on the 2.4 MHz grid: 88,008 ticks, not the exact 88,000.
  EXPECT_EQ(quantized(t(1, 30) * 1.1).value, 88008);
  // 36045/98304 s is 880,004.9 ticks, so this lands 5 above the exact 880,000.
  EXPECT_EQ(quantized(t(1, 3) * 1.1).value, 880005);
}

TEST(CMTime, MultiplyByRatioKeepsExactValues) {
  struct Case {
    CMTime time;
    std::int32_t multiplier;
    std::int32_t divisor;
    CMTime expected;
  };
  // The value is divided when that is exact, so 3/600 by 1/3 gives 1/600; otherwise the timescale
  // grows, so 1/600 by 1/2 gives 1/1200. A negative divisor moves its sign to the value. Dividing
  // 4/1000000000 by 7 would need a timescale of 7,000,000,000, so 4/7 of a tick rounds to 1. A
  // zero divisor gives infinity with the sign of the time, or invalid when the product is zero.
  const std::vector<Case> cases = {
      {t(1, 600), 1, 2, t(1, 1200)},
      {t(3, 600), 1, 3, t(1, 600)},
      {t(3, 3), 2, 3, t(2, 3)},
      {t(1, 1), 2, -3, t(-2, 3)},
      {t(750, 600), 30, 1, t(22500, 600)},
      // No exact form fits: rounded at the operand's timescale.
      {t(1, 1000000000), 1, 7, rounded(0, 1000000000)},
      {t(4, 1000000000), 1, 7, rounded(1, 1000000000)},
      {t(kMax, 1), 3, 2, kCMTimePositiveInfinity},
      {t(kMax, 2), 3, 2, rounded(6917529027641081855, 1)},
      {t(5, 1), 1, 0, kCMTimePositiveInfinity},
      {t(-5, 1), 1, 0, kCMTimeNegativeInfinity},
      {t(0, 1), 1, 0, kCMTimeInvalid},
      {t(5, 1), 0, 0, kCMTimeInvalid},
      {kCMTimePositiveInfinity, 1, -2, kCMTimeNegativeInfinity},
      {kCMTimeIndefinite, 1, 0, kCMTimeIndefinite},
      {kCMTimeInvalid, 1, 2, kCMTimeInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CMTimeDescription(c.time) + " * " + std::to_string(c.multiplier) + "/" +
                 std::to_string(c.divisor));
    EXPECT_IDENTICAL(CMTimeMultiplyByRatio(c.time, c.multiplier, c.divisor), c.expected);
  }
}

TEST(CMTime, ConvertScaleRoundsByEveryMethod) {
  using M = CMTimeRoundingMethod;
  struct Case {
    CMTime time;
    CMTimeScale timescale;
    M method;
    std::int64_t expected;
  };
  // Quarters onto whole seconds: every method differs somewhere on ±1.25, ±1.5, ±1.75.
  const std::vector<Case> cases = {
      {t(5, 4), 1, M::RoundHalfAwayFromZero, 1},   {t(6, 4), 1, M::RoundHalfAwayFromZero, 2},
      {t(-6, 4), 1, M::RoundHalfAwayFromZero, -2}, {t(-7, 4), 1, M::RoundHalfAwayFromZero, -2},
      {t(-1, 4), 2, M::RoundHalfAwayFromZero, -1}, {t(5, 2), 1, M::Default, 3},
      {t(7, 4), 1, M::RoundTowardZero, 1},         {t(-7, 4), 1, M::RoundTowardZero, -1},
      {t(5, 4), 1, M::RoundAwayFromZero, 2},       {t(-5, 4), 1, M::RoundAwayFromZero, -2},
      {t(7, 4), 1, M::QuickTime, 1},               {t(-7, 4), 1, M::QuickTime, -1},
      {t(1, 4), 1, M::QuickTime, 0},               {t(-1, 4), 1, M::QuickTime, -1},
      {t(1, 3), 5, M::QuickTime, 2},               {t(-1, 3), 5, M::QuickTime, -2},
      {t(5, 4), 1, M::RoundTowardPositiveInfinity, 2},
      {t(-7, 4), 1, M::RoundTowardPositiveInfinity, -1},
      {t(7, 4), 1, M::RoundTowardNegativeInfinity, 1},
      {t(-1, 3), 1, M::RoundTowardNegativeInfinity, -1},
  };
  // In the QuickTime rows a coarser target drops the fraction, 7/4 to 1 and -7/4 to -1, except
  // that -1/4 becomes -1 and not 0. A finer target rounds away from zero: 1/3 s at timescale 5 is
  // 1.67 ticks and gives 2.
  for (const auto& c : cases) {
    SCOPED_TRACE(CMTimeDescription(c.time) + " to " + std::to_string(c.timescale) + " by " +
                 std::to_string(static_cast<int>(c.method)));
    const CMTime result = CMTimeConvertScale(c.time, c.timescale, c.method);
    EXPECT_EQ(result.value, c.expected);
    EXPECT_EQ(result.timescale, c.timescale);
    // No row converts exactly, so the flag must be set whichever way the value went.
    EXPECT_TRUE(result.hasBeenRounded());
  }
  // Half a second is exactly 300/600, so the method does not matter and the rounded flag stays
  // clear.
  EXPECT_IDENTICAL(CMTimeConvertScale(t(1, 2), 600, M::RoundTowardZero), t(300, 600));
  EXPECT_IDENTICAL(CMTimeConvertScale(t(1, 2), 0, M::Default), kCMTimeInvalid);
  // Doubling the largest value cannot fit at the requested timescale, which gives infinity and not
  // a smaller timescale.
  EXPECT_IDENTICAL(CMTimeConvertScale(t(kMax, 1), 2, M::Default), kCMTimePositiveInfinity);
  EXPECT_IDENTICAL(CMTimeConvertScale(kCMTimeIndefinite, 600, M::Default), kCMTimeIndefinite);
  EXPECT_IDENTICAL(CMTimeConvertScale(kCMTimeNegativeInfinity, 600, M::Default), kCMTimeNegativeInfinity);
}

TEST(CMTime, TheTwoPointFourMegahertzGrid) {
  struct Case {
    CMTime time;
    std::int64_t ticks;
    bool onGrid;
  };
  // 1/7 s is 342,857.14 ticks, 1/44100 s is 54.4 and 1/90000 s is 26.7, so these leave the grid.
  // 5/4800000 s is exactly 2.5 ticks and goes to 3.
  const std::vector<Case> cases = {
      {t(1, 24), 100000, true},       {t(1, 25), 96000, true},    {t(1, 30), 80000, true},
      {t(1, 60), 40000, true},        {t(1, 600), 4000, true},    {t(1, 48000), 50, true},
      {t(1001, 30000), 80080, true},  {t(1, 3), 800000, true},    {t(1, 2400), 1000, true},
      {t(1, 7), 342857, false},       {t(1, 44100), 54, false},   {t(1, 90000), 27, false},
      // Halves go away from zero (banker's rounding would give 2 and -2).
      {t(5, 4800000), 3, false},      {t(-5, 4800000), -3, false}, {t(1, 4800000), 1, false},
      {t(-1, 4800000), -1, false},    {t(-2, 7), -685714, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CMTimeDescription(c.time));
    const CMTime q = quantized(c.time);
    EXPECT_EQ(q.value, c.ticks);
    EXPECT_EQ(q.timescale, kGrid);
    EXPECT_EQ(q == c.time, c.onGrid);
    // The flag is set exactly when the tick is a different instant from the time given.
    EXPECT_EQ(q.hasBeenRounded(), !c.onGrid);
  }
}

TEST(CMTime, MakeWithSeconds) {
  struct Case {
    double seconds;
    CMTimeScale timescale;
    CMTime expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // 0.001 s at 600 is 0.6 of a tick and rounds to 1; -1.25 s at 2 is -2.5 and goes to -3. At
  // timescale 4, 5e18 seconds would need 2e19 ticks, so the timescale is halved until the value
  // fits at 1. 1e19 does not fit even there and becomes infinite. A timescale of zero or below is
  // invalid.
  const std::vector<Case> cases = {
      {0.15, 600, t(90, 600)},
      {0.5, kGrid, t(1200000, kGrid)},
      {0.001, 600, rounded(1, 600)},
      // Rounded means value/timescale differs from the double given; 200/600 is that double.
      {1.0 / 3.0, 600, t(200, 600)},
      {-1.25, 2, rounded(-3, 2)},
      {1.25, 2, rounded(3, 2)},
      {5e18, 4, t(5000000000000000000, 1)},
      {1e19, 600, kCMTimePositiveInfinity},
      {-1e300, 600, kCMTimeNegativeInfinity},
      {1.0, 0, kCMTimeInvalid},
      {1.0, -600, kCMTimeInvalid},
      {std::nan(""), 600, kCMTimeInvalid},
      {inf, 600, kCMTimePositiveInfinity},
      {-inf, 600, kCMTimeNegativeInfinity},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.seconds) + " at " + std::to_string(c.timescale));
    EXPECT_IDENTICAL(CMTimeMakeWithSeconds(c.seconds, c.timescale), c.expected);
  }
}

TEST(CMTime, GetSeconds) {
  EXPECT_EQ(t(1, 4).seconds(), 0.25);
  // The epoch plays no part in the seconds: -3/2 is -1.5.
  EXPECT_EQ(CMTimeMakeWithEpoch(-3, 2, 9).seconds(), -1.5);
  EXPECT_TRUE(std::isnan(kCMTimeInvalid.seconds()));
  EXPECT_TRUE(std::isnan(kCMTimeIndefinite.seconds()));
  // A zero timescale gives NaN like other invalid times, not the infinity that 1/0 would give.
  EXPECT_TRUE(std::isnan(t(1, 0).seconds()));
  EXPECT_EQ(kCMTimePositiveInfinity.seconds(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(kCMTimeNegativeInfinity.seconds(), -std::numeric_limits<double>::infinity());
}

TEST(CMTime, MinimumMaximumAndAbsoluteValue) {
  // Ties keep the first argument, which decides the timescale a caller stores.
  EXPECT_IDENTICAL(CMTimeMinimum(t(1, 2), t(300, 600)), t(1, 2));
  EXPECT_IDENTICAL(CMTimeMaximum(t(1, 2), t(300, 600)), t(1, 2));
  EXPECT_IDENTICAL(CMTimeMinimum(t(1, 2), t(1, 3)), t(1, 3));
  EXPECT_IDENTICAL(CMTimeMaximum(t(1, 3), t(1, 2)), t(1, 2));
  // Invalid sorts above all other times, so the minimum passes over it and the maximum returns it.
  EXPECT_IDENTICAL(CMTimeMinimum(kCMTimeInvalid, t(1, 2)), t(1, 2));
  EXPECT_IDENTICAL(CMTimeMaximum(t(1, 2), kCMTimeInvalid), kCMTimeInvalid);

  EXPECT_IDENTICAL(CMTimeAbsoluteValue(t(-3, 4)), t(3, 4));
  EXPECT_IDENTICAL(CMTimeAbsoluteValue(t(3, 4)), t(3, 4));
  // The smallest int64 has no positive counterpart. Halving the timescale from 2 to 1 turns 2^63
  // into 2^62, which fits exactly; at timescale 1 there is no such way out, so the next result is
  // infinite.
  EXPECT_IDENTICAL(CMTimeAbsoluteValue(t(kMin, 2)), t(std::int64_t{1} << 62, 1));
  EXPECT_IDENTICAL(CMTimeAbsoluteValue(t(kMin, 1)), kCMTimePositiveInfinity);
  EXPECT_IDENTICAL(CMTimeAbsoluteValue(kCMTimeNegativeInfinity), kCMTimePositiveInfinity);
  EXPECT_IDENTICAL(CMTimeAbsoluteValue(kCMTimeIndefinite), kCMTimeIndefinite);
  EXPECT_IDENTICAL(CMTimeAbsoluteValue(kCMTimeInvalid), kCMTimeInvalid);
}

}  // namespace
}  // namespace platform
