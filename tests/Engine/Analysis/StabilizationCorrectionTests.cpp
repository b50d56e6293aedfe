#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Engine/Analysis/StabilizationAnalyzer.h"
#include "Engine/Analysis/StabilizationCorrection.h"

namespace tamrin {
namespace {

using platform::CGSize;
using platform::CMTime;
using platform::CMTimeMake;
using StabilizationAnalyzer::buildCorrection;
using StabilizationAnalyzer::gaussianSmooth;
using StabilizationAnalyzer::Shift;

const CGSize frame{480, 270};

std::vector<CMTime> frameTimes(std::size_t n) {
  std::vector<CMTime> times;
  for (std::size_t i = 0; i < n; ++i) times.push_back(CMTimeMake(static_cast<std::int64_t>(i) * 20, 600));
  return times;
}

std::vector<bool> oneShot(std::size_t n) {
  std::vector<bool> starts(n, false);
  if (n > 0) starts[0] = true;
  return starts;
}

TEST(GaussianSmooth, TheKernelReachesThreeWidthsAndKeepsTheEnds) {
  // An impulse shows the kernel: width 15 spreads over 91 samples, width 0.5 over 5.
  for (const auto& [sigma, radius] : std::vector<std::pair<double, int>>{{15, 45}, {0.5, 2}, {0.1, 1}}) {
    std::vector<double> impulse(201, 0.0);
    impulse[100] = 1;
    const auto out = gaussianSmooth(impulse, sigma);
    double sum = 0;
    for (const double v : out) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-12) << sigma;
    EXPECT_GT(out[100 - radius], 0) << sigma;
    EXPECT_GT(out[100 + radius], 0) << sigma;
    EXPECT_EQ(out[100 - radius - 1], 0) << sigma;
    EXPECT_EQ(out[100 + radius + 1], 0) << sigma;
  }
  // The ends repeat: a constant stays constant, a ramp bends only near its ends.
  const auto flat = gaussianSmooth(std::vector<double>(50, 3.0), 4);
  for (const double v : flat) EXPECT_NEAR(v, 3.0, 1e-12);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> three{1, 5, 2};
  EXPECT_EQ(gaussianSmooth({1, 5}, 3), (std::vector<double>{1, 5}));
  EXPECT_EQ(gaussianSmooth(three, 0), three);
  EXPECT_EQ(gaussianSmooth(three, -1), three);
  EXPECT_EQ(gaussianSmooth(three, nan), three);
}

TEST(StabilizationCorrection, UnusableMeasurementsGiveAnEmptyTrack) {
  struct Case {
    const char* name;
    std::size_t times, deltas, starts;
    CGSize size;
    bool tripod;
  };
  const std::vector<Case> cases = {
      {"no frames", 0, 0, 0, frame, false},
      {"one frame", 1, 1, 1, frame, true},
      {"two frames are not smoothed", 2, 2, 2, frame, false},
      {"mismatched deltas", 5, 4, 5, frame, true},
      {"mismatched starts", 5, 5, 6, frame, true},
      {"no width", 5, 5, 5, {0, 270}, true},
      {"negative height", 5, 5, 5, {480, -1}, true},
  };
  for (const auto& c : cases) {
    std::vector<Shift> deltas(c.deltas, Shift{3, -2});
    const auto track = buildCorrection(frameTimes(c.times), deltas, oneShot(c.starts), c.size, c.tripod, 15, 0.1);
    EXPECT_TRUE(track.isEmpty()) << c.name;
  }
  // Every frame a cut or an outlier: nothing moved, nothing to correct.
  EXPECT_TRUE(buildCorrection(frameTimes(4), std::vector<Shift>(4), {true, true, false, true}, frame, true, 15, 0.1)
                  .isEmpty());
}

TEST(StabilizationCorrection, CoverGrowsWithTheCorrectionUpToItsCap) {
  // Tripod on two frames: the correction is ± half the move, so m is (move / 2) / width.
  struct Case {
    double move;  // pixels of a 480 px frame
    double cover;
    double firstTx;
  };
  const std::vector<Case> cases = {
      {48, 1.105, 0.05},                     // m = 0.05
      {96, 1.2, 0.09523809523809522},        // m = 0.1: cover capped, every value × 0.0952… / 0.1
      {91.42857142857142, 1.2, 0.09523809523809522},  // m at the cap itself: not attenuated
  };
  for (const auto& c : cases) {
    const auto track = buildCorrection(frameTimes(2), {Shift{}, Shift{c.move, 0}}, {true, false}, frame, true, 15, 0.1);
    ASSERT_EQ(track.count(), 2u) << c.move;
    const auto& keys = track.keyframes();
    EXPECT_NEAR(keys[0].value.cover, c.cover, 1e-12) << c.move;
    EXPECT_NEAR(keys[0].value.tx, c.firstTx, 1e-12) << c.move;
    EXPECT_NEAR(keys[1].value.tx, -c.firstTx, 1e-12) << c.move;
    EXPECT_EQ(keys[0].value.ty, 0);
    EXPECT_EQ(keys[1].value.cover, keys[0].value.cover);
    EXPECT_EQ(keys[0].easing, KeyframeEasing::linear);
  }
}

TEST(StabilizationCorrection, TripodHoldsTheMeanOfEachShot) {
  // A steady drift of 2 px a frame: the correction runs linearly from +half the drift to −half,
  // so the reduction keeps the ends alone.
  const std::size_t n = 31;
  const std::vector<Shift> drift(n, Shift{2, -1});
  const auto track = buildCorrection(frameTimes(n), drift, oneShot(n), frame, true, 15, 0.1);
  ASSERT_EQ(track.count(), 2u);
  EXPECT_NEAR(track.keyframes()[0].value.tx, 30.0 / 480, 1e-12);
  EXPECT_NEAR(track.keyframes()[1].value.tx, -30.0 / 480, 1e-12);
  EXPECT_NEAR(track.keyframes()[0].value.ty, -15.0 / 270, 1e-12);
  EXPECT_EQ(track.keyframes()[0].time, CodableCMTime(0, 600));
  EXPECT_EQ(track.keyframes()[1].time, CodableCMTime(600, 600));

  // A cut restarts the path: each shot is corrected as if it were alone. The delta stored at the
  // cut never enters a path.
  std::vector<Shift> twoShots{{}, {4, 0}, {4, 0}, {500, 500}, {-6, 0}, {-6, 0}};
  const auto both = buildCorrection(frameTimes(6), twoShots, {true, false, false, true, false, false}, frame, true, 15,
                                    0.0);
  const double expected[] = {4, 0, -4, -6, 0, 6};
  for (std::size_t i = 0; i < 6; ++i) {
    const auto value = both.sample(CMTimeMake(static_cast<std::int64_t>(i) * 20, 600));
    ASSERT_TRUE(value);
    EXPECT_NEAR(value->tx * 480, expected[i], 1e-9) << i;
    EXPECT_NEAR(value->ty, 0, 1e-12) << i;
  }
}

TEST(StabilizationCorrection, SmoothingRemovesJitterAndKeysCollapseOnEqualTimes) {
  // A zig-zag of 6 px on a still picture: the corrected picture no longer jumps from frame to frame.
  const std::size_t n = 60;
  std::vector<Shift> zigzag(n);
  for (std::size_t i = 1; i < n; ++i) zigzag[i] = Shift{i % 2 ? 6.0 : -6.0, 0};
  const auto track = buildCorrection(frameTimes(n), zigzag, oneShot(n), frame, false, 15, 0.1);
  double previous = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double path = i % 2 ? 6.0 : 0.0;
    const auto value = track.sample(CMTimeMake(static_cast<std::int64_t>(i) * 20, 600));
    ASSERT_TRUE(value);
    const double shown = path + value->tx * 480;
    if (i > 0) {
      EXPECT_LT(std::abs(shown - previous), 0.3) << i;
    }
    previous = shown;
  }
  for (const auto& key : track.keyframes()) EXPECT_EQ(key.value.cover, track.keyframes()[0].value.cover);

  // Two frames stamped alike become one key: the later one.
  const std::vector<CMTime> times{CMTimeMake(0, 600), CMTimeMake(10, 600), CMTimeMake(1, 60)};
  const auto collapsed = buildCorrection(times, {{}, {5, 0}, {5, 0}}, {true, false, false}, frame, true, 15, 0.0);
  ASSERT_EQ(collapsed.count(), 2u);
  EXPECT_NEAR(collapsed.keyframes()[1].value.tx * 480, -5, 1e-9);
}

TEST(StabilizationAnalyzerRules, SizesClassesAndSmoothingWidths) {
  using namespace StabilizationAnalyzer;
  EXPECT_EQ(analysisDimensions({3840, 2160}, 480), (CGSize{480, 270}));
  EXPECT_EQ(analysisDimensions({1920, 1080}, 480), (CGSize{480, 270}));
  EXPECT_EQ(analysisDimensions({1080, 1920}, 480), (CGSize{270, 480}));
  EXPECT_EQ(analysisDimensions({320, 240}, 480), (CGSize{320, 240}));
  EXPECT_EQ(analysisDimensions({100000, 1}, 480), (CGSize{480, 1}));
  EXPECT_EQ(analysisDimensions({0, 1080}, 480), std::nullopt);

  // At 480 × 270 the cut lies beyond 67.5 px and the outlier beyond 32.4 px.
  struct Shifted {
    double tx, ty;
    ShiftKind kind;
  };
  const std::vector<Shifted> shifts = {
      {67.5, 0, ShiftKind::outlier},      {67.6, 0, ShiftKind::sceneCut}, {0, -67.6, ShiftKind::sceneCut},
      {32.4, 0, ShiftKind::motion},       {32.5, 0, ShiftKind::outlier},  {-3, 4, ShiftKind::motion},
      {40.5, 54.0, ShiftKind::outlier},   {0, 0, ShiftKind::motion},
  };
  for (const auto& s : shifts) EXPECT_EQ(classifyShift(s.tx, s.ty, frame), s.kind) << s.tx << "," << s.ty;
  // A tiny frame still divides by at least 1.
  EXPECT_EQ(classifyShift(0.1, 0, {0.5, 0.5}), ShiftKind::motion);
  EXPECT_EQ(classifyShift(0.2, 0, {0.5, 0.5}), ShiftKind::outlier);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(smoothingWidthFrames(0, 0.5), 15);
  EXPECT_EQ(smoothingWidthFrames(nan, 0.5), 15);
  EXPECT_EQ(smoothingWidthFrames(24, 0.5), 12);
  EXPECT_EQ(smoothingWidthFrames(120, 0.5), 15);
  EXPECT_EQ(smoothingWidthFrames(30, 0.001), 0.5);
}

}  // namespace
}  // namespace tamrin
