/*
 * Checks the timestamp arithmetic behind constant frame rate output, with tables of small inputs
 * and exact results. One part covers the spacing of timestamps and the decode and presentation
 * times rebuilt from it; the other covers the choice of a rate and a clock, and the plan of which
 * frame fills each output slot. The timing that analyzeRate returns is handed on to
 * passthroughMuxClock, so the clock tests depend on both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/Remux/CFRConform.h"
#include "Engine/Remux/TimestampReconstruction.h"

namespace tamrin {
namespace {

using TimestampReconstruction::FrameTiming;
using I64s = std::vector<std::int64_t>;

// Gaps are taken between sorted times: 0, 33, 67, 100 gives 33, 34, 33, so the median is 33 and
// the largest deviation 1/33. A default of 34 is close enough to replace deltaTicks, while
// medianGap stays 33; a default of 50 is ignored. With no positive gap, the default is used, or
// else 1.
TEST(TimestampReconstruction, AnalyzeRateMeasuresTheMedianGap) {
  struct Case {
    const char* name;
    I64s pts;
    std::optional<std::int64_t> defaultTicks;
    FrameTiming expected;
  };
  const Case cases[] = {
      {"clean 1001", {3003, 0, 2002, 1001}, std::nullopt, {1001, true, 1001, 0}},
      {"33/34 ticks", {0, 33, 67, 100}, std::nullopt, {33, true, 33, 1.0 / 33}},
      {"default agrees", {0, 33, 67, 100}, 34, {34, true, 33, 1.0 / 33}},
      {"default disagrees", {0, 33, 67, 100}, 50, {33, true, 33, 1.0 / 33}},
      {"even count rounds half away", {0, 40, 81}, std::nullopt, {41, true, 40.5, 0.5 / 40.5}},
      {"variable", {0, 10, 20, 50}, std::nullopt, {10, false, 10, 2}},
      {"one timestamp", {5}, 40, {40, true, 40, 0}},
      {"no positive gap", {5, 5, 5}, 1, {1, true, 1, 0}},
      {"no default", {5}, std::nullopt, {1, true, 1, 0}},
  };
  for (const auto& c : cases) {
    const auto timing = TimestampReconstruction::analyzeRate(c.pts, c.defaultTicks);
    EXPECT_EQ(timing.deltaTicks, c.expected.deltaTicks) << c.name;
    EXPECT_EQ(timing.isCFR, c.expected.isCFR) << c.name;
    EXPECT_DOUBLE_EQ(timing.medianGap, c.expected.medianGap) << c.name;
    EXPECT_DOUBLE_EQ(timing.maxRelativeDeviation, c.expected.maxRelativeDeviation) << c.name;
  }
  // Extreme timestamps neither overflow nor wrap into a negative gap.
  const I64s extremes{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
  // The true gap is 2^64 − 1, more than a signed 64-bit value holds, so it is clamped.
  EXPECT_EQ(TimestampReconstruction::analyzeRate(extremes, std::nullopt).deltaTicks, std::numeric_limits<std::int64_t>::max());
}

TEST(TimestampReconstruction, ConstantRateTimesKeepPresentationOrder) {
  struct Case {
    I64s pts;
    std::int64_t delta;
    TimestampReconstruction::CFRTiming expected;
  };
  // Ranks 0, 3, 1, 2 times 10 give 0, 30, 10, 20 against decode times 0, 10, 20, 30. The last two
  // would be shown 10 before they are decoded, so all presentation times move up by 10. Equal
  // timestamps keep their input order, and a delta of 0 counts as 1.
  const Case cases[] = {
      {{0, 3, 1, 2}, 10, {{0, 10, 20, 30}, {10, 40, 20, 30}, {10, 30, 0, 0}, 10}},
      {{5, 5}, 7, {{0, 7}, {0, 7}, {0, 0}, 0}},
      {{9, 8}, 0, {{0, 1}, {2, 1}, {2, 0}, 1}},
      {{}, 10, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(TimestampReconstruction::reconstructCFR(c.pts, c.delta), c.expected);
  const auto huge = TimestampReconstruction::reconstructCFR(I64s{1, 0}, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(huge.pts[0], std::numeric_limits<std::int64_t>::max()) << "saturates instead of wrapping";
  EXPECT_EQ(huge.reorderShift, std::numeric_limits<std::int64_t>::max());
}

TEST(CFRConform, MeasuredAndTargetRates) {
  EXPECT_DOUBLE_EQ(CFRConform::measuredRate(I64s{0, 40, 80, 120}, std::nullopt, 1000), 25.0);
  // Zero stands for no usable rate: here no time passes, and the next input would run at 2000 fps.
  EXPECT_EQ(CFRConform::measuredRate(I64s{0, 0}, std::nullopt, 1000), 0.0);
  EXPECT_EQ(CFRConform::measuredRate(I64s{0, 1, 2}, std::nullopt, 2000), 0.0);
  // A measured 24.5 fps (49 ticks per second) against a 23.976 default, 2.2 % apart: the default wins.
  EXPECT_NEAR(CFRConform::measuredRate(I64s{0, 2}, 41708333, 49), 1e9 / 41708333, 1e-9);
  EXPECT_DOUBLE_EQ(CFRConform::measuredRate(I64s{0, 1}, 41708333, 30), 30.0);
  EXPECT_DOUBLE_EQ(CFRConform::measuredRate(I64s{0, 1}, 500, 30), 30.0);
  EXPECT_EQ(CFRConform::targetRate(I64s{}, std::nullopt, 1000), (CFRConform::TargetRate{30, false}));
  EXPECT_EQ(CFRConform::targetRate(I64s{0, 1001, 2002}, std::nullopt, 30000), (CFRConform::TargetRate{30, true}));
}

TEST(CFRConform, PassthroughClockSnapsOnlyWhenAStandardRateFitsBetter) {
  const I64s clean{0, 40, 80, 120, 160};
  const auto cleanTiming = TimestampReconstruction::analyzeRate(clean, 40);
  EXPECT_EQ(CFRConform::passthroughMuxClock(clean, 40000000, 1000000, 1000, cleanTiming), (CFRConform::MediaClock{1000, 40}));

  I64s ntsc;
  // The median gap is 33, but 29 steps of 33 end at 957 while the last timestamp is 968. The
  // native clock would drift by 11 ticks; 30000/1001 follows the times.
  for (int i = 0; i < 30; ++i) ntsc.push_back(static_cast<std::int64_t>(std::llround(i * 1001.0 / 30.0)));
  const auto ntscTiming = TimestampReconstruction::analyzeRate(ntsc, std::nullopt);
  ASSERT_EQ(ntscTiming.deltaTicks, 33);
  EXPECT_EQ(CFRConform::passthroughMuxClock(ntsc, std::nullopt, 1000000, 1000, ntscTiming),
            (CFRConform::MediaClock{30000, 1001}));
  // A default duration that agrees with the spacing to within a tick keeps the native clock.
  const I64s even{0, 33, 66, 99};
  const auto evenTiming = TimestampReconstruction::analyzeRate(even, std::nullopt);
  EXPECT_EQ(CFRConform::passthroughMuxClock(even, 33366667, 1000000, 1000, evenTiming), (CFRConform::MediaClock{1000, 33}));
}

TEST(CFRConform, PlanFillsEverySlotWithTheLatestFrame) {
  struct Case {
    const char* name;
    std::vector<double> times;
    double fps;
    CFRConform::CFRPlan expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Slots name frames by input index, even where times are unsorted or one is dropped. Of two
  // frames at the same time the first is shown. The span 0 to 5000000 at 1 fps needs 5000001
  // slots, one more than the largest plan checked below.
  const Case cases[] = {
      {"one per slot", {0, 0.5, 1.0}, 2, {3, {0, 1, 2}}},
      {"between slots", {0, 0.1, 1.0}, 2, {3, {0, 1, 2}}},
      {"repeats", {0, 1.0}, 4, {5, {0, 0, 0, 0, 1}}},
      {"decode order", {0.2, 0.0, 0.1}, 10, {3, {1, 2, 0}}},
      {"duplicates", {0, 0, 1}, 1, {2, {0, 2}}},
      {"not finite dropped", {nan, 0, 1}, 1, {2, {1, 2}}},
      {"single", {3.0}, 30, {1, {0}}},
      {"rate zero", {0, 1}, 0, {}},
      {"too many slots", {0, 5000000}, 1, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(CFRConform::plan(c.times, c.fps), c.expected) << c.name;
  const auto largest = CFRConform::plan(std::vector<double>{0, 4999999}, 1);
  EXPECT_EQ(largest.outputCount, 5000000);
}

}  // namespace
}  // namespace tamrin
