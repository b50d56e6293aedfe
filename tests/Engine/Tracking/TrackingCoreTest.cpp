/*
 * Exercises the tracking rules on invented observations, without video or a real tracker. A
 * PathBuilder is seeded with a region and an anchor time, ingest() judges observations in time
 * order, and finish() turns the accepted ones into a path of offsets. buildPath() does all of this
 * in one call. The order of ingest() calls matters, because a run of weak observations and a loss
 * are both remembered.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Engine/Tracking/TrackingCore.h"

namespace tamrin {
namespace {

using platform::CGRect;
using platform::CGRectMake;
using platform::CMTime;
using platform::CMTimeMake;
using Kind = TrackingCore::Verdict::Kind;

// The region drawn on the anchor: centred at (0.5, 0.5), a fifth of the frame each way.
const NormalizedSourceRect kROI{0.4, 0.4, 0.2, 0.2};
// Observations must come after this time, 1 s, since the seed already occupies it.
const CMTime kAnchor = CMTimeMake(1, 1);

CMTime ms(std::int64_t milliseconds) { return CMTimeMake(milliseconds, 1000); }

// A 0.2 × 0.2 box centred at (cx, cy).
CGRect boxAt(double cx, double cy) { return CGRectMake(cx - 0.1, cy - 0.1, 0.2, 0.2); }

// Places the box by its centre, because the centre decides whether the object has left the frame
// and how far it has moved.
TrackingCore::RawObservation seen(CMTime at, double cx, double cy, double confidence) {
  return {at, boxAt(cx, cy), confidence};
}

// The 480×270 size is what turns normalised distances into analysis pixels when keys are
// simplified.
TrackingCore::PathBuilder builder() {
  return TrackingCore::PathBuilder(kROI, kAnchor, {480, 270}, TrackingCore::Thresholds::v1());
}

TEST(TrackingCore, ThresholdsOfTheFirstVersion) {
  const auto v1 = TrackingCore::Thresholds::v1();
  EXPECT_EQ(v1.acceptConfidence, 0.5);
  EXPECT_EQ(v1.hardLossConfidence, 0.2);
  EXPECT_EQ(v1.minVisibleAreaFraction, 0.5);
  EXPECT_EQ(v1.consecutiveSoftFailuresForLoss, 3);
}

TEST(TrackingCore, JudgesOneObservationByItsBoxAndConfidence) {
  struct Case {
    const char* what;
    TrackingCore::RawObservation observation;
    Kind expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Visibility is judged apart from confidence. In the corner case 0.14 of 0.2 is visible each
  // way, so 0.7 · 0.7 = 0.49 of the area, just under one half, and 0.9 confidence does not help. A
  // centre exactly on the edge still counts as inside. The box of negative extent covers 0.4 to
  // 0.6 once its corners are put in order, which is the seed region itself.
  const std::vector<Case> cases = {
      {"confident and inside", seen(ms(1033), 0.5, 0.5, 0.9), Kind::accepted},
      {"confidence exactly at the loss threshold", seen(ms(1033), 0.5, 0.5, 0.2), Kind::softHeld},
      {"just below the loss threshold", seen(ms(1033), 0.5, 0.5, 0.1999), Kind::lost},
      {"half visible at exactly the acceptance threshold",
       {ms(1033), CGRectMake(-0.1, 0.4, 0.2, 0.2), 0.5}, Kind::accepted},
      {"in a corner, 49 % visible", {ms(1033), CGRectMake(-0.06, -0.06, 0.2, 0.2), 0.9}, Kind::softHeld},
      {"centre at x = 1.0, half visible", seen(ms(1033), 1.0, 0.5, 0.9), Kind::accepted},
      {"centre at x = 1.0001", seen(ms(1033), 1.0001, 0.5, 0.9), Kind::lost},
      {"centre below the bottom edge", seen(ms(1033), 0.5, -0.01, 0.9), Kind::lost},
      {"no box", {ms(1033), std::nullopt, 0.9}, Kind::lost},
      {"a box without width", {ms(1033), CGRectMake(0.4, 0.4, 0, 0.2), 0.9}, Kind::lost},
      {"a box of negative extent", {ms(1033), CGRectMake(0.6, 0.6, -0.2, -0.2), 0.9}, Kind::accepted},
      {"confidence not a number", seen(ms(1033), 0.5, 0.5, nan), Kind::lost},
      {"at the anchor time", seen(kAnchor, 0.5, 0.5, 0.9), Kind::ignoredOutOfOrder},
      {"before the anchor", seen(ms(900), 0.5, 0.5, 0.9), Kind::ignoredOutOfOrder},
      {"an invalid time", seen(platform::kCMTimeInvalid, 0.5, 0.5, 0.9), Kind::ignoredOutOfOrder},
      {"an infinite time", seen(platform::kCMTimePositiveInfinity, 0.5, 0.5, 0.9), Kind::ignoredOutOfOrder},
  };
  for (const auto& c : cases) {
    // A fresh builder for each case, since a loss would make the same builder ignore whatever
    // comes next.
    auto b = builder();
    const auto verdict = b.ingest(c.observation);
    EXPECT_EQ(verdict.kind, c.expected) << c.what;
    if (c.expected == Kind::lost) {
      // A loss from a single observation is dated to that observation. Losses from a run of weak
      // ones are dated differently, as the next test shows.
      EXPECT_EQ(verdict.lossSourcePTS, c.observation.sourcePTS) << c.what;
    }
    // A held observation still feeds the next tracking step, although it is not accepted.
    EXPECT_EQ(verdict.chainForVision(), c.expected == Kind::accepted || c.expected == Kind::softHeld) << c.what;
  }
}

TEST(TrackingCore, ARunOfSoftFailuresLosesTheObjectAtItsFirstAndAnAcceptanceEndsTheRun) {
  auto b = builder();
  const auto soft = [](std::int64_t at) { return seen(ms(at), 0.5, 0.5, 0.3); };
  EXPECT_EQ(b.ingest(soft(1010)), TrackingCore::Verdict::softHeld());
  EXPECT_EQ(b.ingest(soft(1020)), TrackingCore::Verdict::softHeld());
  // Resets the count of weak observations. Without this, the one at 2000 would be the third and
  // would end the track too early.
  EXPECT_EQ(b.ingest(seen(ms(1030), 0.55, 0.5, 0.9)), TrackingCore::Verdict::accepted());
  EXPECT_EQ(b.ingest(soft(2000)), TrackingCore::Verdict::softHeld());
  EXPECT_EQ(b.ingest(soft(2033)), TrackingCore::Verdict::softHeld());
  // An observation out of order is not a failure and does not end the run.
  EXPECT_EQ(b.ingest(soft(2033)), TrackingCore::Verdict::ignoredOutOfOrder());
  EXPECT_FALSE(b.isLost());
  // The third weak observation in the run decides the loss, but the loss is dated to the first, at
  // 2000.
  EXPECT_EQ(b.ingest(soft(2067)), TrackingCore::Verdict::lost(ms(2000)));
  EXPECT_EQ(b.lossSourcePTS(), ms(2000));
  // Lost is final, however good what follows.
  EXPECT_EQ(b.ingest(seen(ms(3000), 0.5, 0.5, 1)), TrackingCore::Verdict::ignoredOutOfOrder());
  // The seed is counted as well: of the observations only the one at 1030 was accepted.
  EXPECT_EQ(b.acceptedCount(), 2);

  const auto path = b.finish(platform::CMTimeRangeMake(kAnchor, ms(3000)), 0.1);
  ASSERT_TRUE(path.lossSourcePTS());
  EXPECT_EQ(*path.lossSourcePTS(), CodableCMTime(2, 1));
}

TEST(TrackingCore, SoftFailuresAtTheFrameTimesOfThirtyFramesASecondAreDatedToTheFirst) {
  // The anchor is frame 29, and frames 30, 31 and 32 are the three weak ones, so the loss lies at
  // 30/30 = 1 s. Frame 33 would be good, but it comes after the loss and gets no verdict.
  const auto [path, verdicts] = TrackingCore::buildPath(
      kROI, CMTimeMake(29, 30), {480, 270},
      {seen(CMTimeMake(30, 30), 0.5, 0.5, 0.3), seen(CMTimeMake(31, 30), 0.5, 0.5, 0.3),
       seen(CMTimeMake(32, 30), 0.5, 0.5, 0.3), seen(CMTimeMake(33, 30), 0.5, 0.5, 0.9)},
      platform::CMTimeRangeMake(platform::kCMTimeZero, CMTimeMake(2, 1)), TrackingCore::Thresholds::v1(), 0.1);
  // Listed up to the loss and no further.
  EXPECT_EQ(verdicts, (std::vector<TrackingCore::Verdict>{TrackingCore::Verdict::softHeld(),
                                                          TrackingCore::Verdict::softHeld(),
                                                          TrackingCore::Verdict::lost(CMTimeMake(1, 1))}));
  ASSERT_TRUE(path.lossSourcePTS());
  EXPECT_EQ(*path.lossSourcePTS(), CodableCMTime(1, 1));
  // Nothing was accepted: the seed key alone.
  ASSERT_EQ(path.offsets().count(), 1u);
  EXPECT_EQ(path.offsets().keyframes()[0].time, CodableCMTime(29, 30));
  EXPECT_EQ(path.offsets().keyframes()[0].value, TrackedOffset{});
}

TEST(TrackingCore, KeysAreNormalisedDisplacementsSimplifiedInAnalysisPixels) {
  // 48 pixels right of the seed in a 480-pixel frame is a tenth of its width.
  auto b = builder();
  // The centre moves from 0.5 to 0.6, which must be stored as dx = 0.1, a share of the frame width
  // and not 48 pixels.
  ASSERT_EQ(b.ingest(seen(ms(1100), 0.5 + 48.0 / 480, 0.5, 0.9)), TrackingCore::Verdict::accepted());
  const auto one = b.finish(platform::CMTimeRangeMake(kAnchor, ms(1000)), 0.1);
  ASSERT_EQ(one.offsets().count(), 2u);
  EXPECT_DOUBLE_EQ(one.offsets().keyframes()[1].value.dx, 0.1);
  EXPECT_EQ(one.offsets().keyframes()[1].value.dy, 0);
  EXPECT_EQ(one.offsets().keyframes()[1].easing, KeyframeEasing::linear);
  EXPECT_EQ(one.rdpTolerancePixels(), 0.1);
  EXPECT_FALSE(one.lossSourcePTS());

  // A straight line at one speed, one middle sample off it by `offPixels` analysis pixels upwards.
  const auto middleKept = [](double offPixels) {
    auto line = builder();
    for (int i = 1; i <= 4; ++i) {
      const double cx = 0.5 + i * 4.0 / 480;
      // Only the second of the four samples is raised. The offset is divided by the height of 270,
      // because y is normalised by height, while the steps of 4 pixels along x are divided by 480.
      const double cy = 0.5 + (i == 2 ? offPixels / 270 : 0);
      EXPECT_EQ(line.ingest(seen(ms(1000 + 100 * i), cx, cy, 0.9)), TrackingCore::Verdict::accepted());
    }
    // Counts the keys left at a tolerance of 0.1 pixels. The two ends always stay, so 2 means that
    // the middle was dropped: 0.05 pixels is within the tolerance, and 0.2 is beyond it and gives
    // a third key.
    return line.finish(platform::CMTimeRangeMake(kAnchor, ms(1000)), 0.1).offsets().count();
  };
  EXPECT_EQ(middleKept(0), 2u);
  EXPECT_EQ(middleKept(0.05), 2u);
  EXPECT_EQ(middleKept(0.2), 3u);
}

TEST(TrackingCore, FinishingPassesOnThePathsValidation) {
  auto b = builder();
  // Returns the kind of validation error, or nullopt if finish() succeeds. The same builder is
  // finished several times, so finish() must leave it usable.
  const auto fails = [&](platform::CMTimeRange range, double tolerance) {
    try {
      (void)b.finish(range, tolerance);
    } catch (const TrackedPath::ValidationError& e) {
      return std::optional(e.kind());
    }
    return std::optional<TrackedPath::ValidationError::Case>();
  };
  EXPECT_EQ(fails(platform::CMTimeRangeMake(kAnchor, ms(1000)), 0), TrackedPath::ValidationError::Case::invalidTolerance);
  EXPECT_EQ(fails(platform::CMTimeRangeMake(kAnchor, ms(0)), 0.1),
            TrackedPath::ValidationError::Case::invalidAnalyzedRange);
  // The range begins at 1.5 s, after the seed key at 1 s, so that key falls outside.
  EXPECT_EQ(fails(platform::CMTimeRangeMake(ms(1500), ms(1000)), 0.1),
            TrackedPath::ValidationError::Case::keyOutsideAnalyzedRange);
  EXPECT_EQ(fails(platform::CMTimeRangeMake(kAnchor, ms(1000)), 0.1), std::nullopt);
}

TEST(TrackingCore, VisibleShareOfABox) {
  EXPECT_EQ(TrackingCore::visibleAreaFraction(CGRectMake(0.2, 0.2, 0.3, 0.3)), 1);
  // The box runs from 0.9 to 1.1, and half of its width lies in the frame. The comparison allows
  // for rounding, since 0.9 and 0.2 have no exact binary form.
  EXPECT_DOUBLE_EQ(TrackingCore::visibleAreaFraction(CGRectMake(0.9, 0.2, 0.2, 0.2)), 0.5);
  EXPECT_EQ(TrackingCore::visibleAreaFraction(CGRectMake(1.2, 0.2, 0.3, 0.3)), 0);
  // A box without area gives 0, where a plain division of visible by total area would be 0/0.
  EXPECT_EQ(TrackingCore::visibleAreaFraction(CGRectMake(0.2, 0.2, 0, 0.3)), 0);
  // An infinite origin must also end as 0 and not as NaN, which would make every later threshold
  // comparison false.
  EXPECT_EQ(TrackingCore::visibleAreaFraction(CGRectMake(0.2, std::numeric_limits<double>::infinity(), 0.1, 0.3)), 0);
}

}  // namespace
}  // namespace tamrin
