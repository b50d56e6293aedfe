/*
 * Runs TrackingAnalyzer::analyze() on small real clips and checks its refusals, frame counts,
 * progress reports and cancellation. Each test goes through AnalyzerRun, which passes in a
 * progress callback, an asset factory and a lease recorder, and so sees how far an analysis came
 * before it ended. Refusals are read with failureOf(), results with syncWait().
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "Engine/Tracking/TrackingAnalyzer.h"
#include "MovingSquareClip.h"
#include "Support/MediaFixtures.h"
#include "TrackingTestSupport.h"

namespace tamrin {
namespace {

using platform::CMTime;
using platform::CMTimeMake;
using Case = TrackingAnalyzerError::Case;

// The 320×240 test card's middle, 25 fps over 2 s with B-frames.
const NormalizedSourceRect kMiddle{0.4, 0.4, 0.2, 0.2};
const auto kTwoSeconds = platform::CMTimeRangeMake(platform::kCMTimeZero, CMTimeMake(2, 1));

// Collects what one or more analyses did. Nothing is reset between calls, so the counts and
// progress of successive analyses on one object add up. The callbacks capture this, so the object
// must outlive the tasks it returns.
struct AnalyzerRun {
  std::atomic<int> assetsMade{0};
  test::RecordingLeases leases;
  std::mutex mutex;
  std::vector<double> progress;

  platform::Task<TrackedAnalysis> analyze(const std::filesystem::path& file, platform::CMTimeRange range, CMTime anchor,
                                          NormalizedSourceRect roi, std::function<void(double)> onProgress = {}) {
    return TrackingAnalyzer::analyze(
        file, range, anchor, roi, TrackingAnalyzer::defaultDownscaleMaxPixel,
        [this, onProgress](double fraction) {
          {
            // The lock covers the vector alone and is released before onProgress runs, so the
            // test's callback never executes with the mutex held.
            std::lock_guard lock(mutex);
            progress.push_back(fraction);
          }
          if (onProgress) onProgress(fraction);
        },
        [this](const std::filesystem::path& url) {
          ++assetsMade;
          return TrackingAnalyzer::makePreciseAsset(url);
        },
        leases);
  }
};

TEST(TrackingAnalyzer, RefusesAnUnusableRequestBeforeOpeningTheFile) {
  const auto& file = test::mediaFixture(test::MediaFixture::h264BFrames);
  AnalyzerRun run;
  // The region reaches from 0.9 to 1.1 and so leaves the frame on the right.
  EXPECT_EQ(test::failureOf(run.analyze(file, kTwoSeconds, platform::kCMTimeZero, {0.9, 0.4, 0.2, 0.2})),
            Case::invalidROI);
  // The range is half open: an anchor at 2 s, its very end, is already outside.
  EXPECT_EQ(test::failureOf(run.analyze(file, kTwoSeconds, CMTimeMake(2, 1), kMiddle)), Case::staleAnchor);
  EXPECT_EQ(test::failureOf(run.analyze(file, platform::CMTimeRangeMake(platform::kCMTimeZero, platform::kCMTimeInvalid),
                                        platform::kCMTimeZero, kMiddle)),
            Case::staleAnchor);
  // None of the three refusals above got as far as making an asset or taking a lease.
  EXPECT_EQ(run.assetsMade, 0);
  EXPECT_TRUE(run.leases.leases.empty());
  EXPECT_THROW(TrackingAnalyzer::validatePreciseTiming(false), TrackingAnalyzerError);

  // Between two samples (frames every 40 ms) the anchor is no sample at all: refused from the
  // index, before a frame is read.
  EXPECT_EQ(test::failureOf(run.analyze(file, kTwoSeconds, CMTimeMake(1, 50), kMiddle)), Case::staleAnchor);
  // The single 0 comes from the request just above, which did open the file. The three earlier
  // ones reported nothing.
  EXPECT_EQ(run.progress, (std::vector<double>{0}));
  EXPECT_EQ(test::failureOf(run.analyze(test::mediaFixture(test::MediaFixture::aacM4a), kTwoSeconds,
                                        platform::kCMTimeZero, kMiddle)),
            Case::noVideoTrack);
}

// The clip has 50 frames, so 49/25 = 1.96 s is the last. First and last frame coincide here, and
// the frame must still be counted and tracked once, leaving one key at the anchor.
TEST(TrackingAnalyzer, AnAnchorOnTheLastFrameIsTrackedOnceAsTheLast) {
  AnalyzerRun run;
  const auto analysis = platform::syncWait(
      run.analyze(test::mediaFixture(test::MediaFixture::h264BFrames), kTwoSeconds, CMTimeMake(49, 25), kMiddle));
  EXPECT_EQ(analysis.analyzedFrameCount, 1);
  EXPECT_EQ(analysis.visionRequestCount, 1);
  EXPECT_EQ(analysis.acceptedObservationCount, 1);
  ASSERT_EQ(analysis.path.offsets().count(), 1u);
  EXPECT_EQ(analysis.path.offsets().keyframes()[0].time, CodableCMTime(49, 25));
  // The path records the range that was asked for, although only its last frame was analysed.
  EXPECT_EQ(analysis.path.analyzedSourceRange(), CodableCMTimeRange(kTwoSeconds));
  EXPECT_EQ(analysis.path.rdpTolerancePixels(), 0.1);
  EXPECT_EQ(analysis.rawWidth, 320);
  EXPECT_EQ(analysis.rawHeight, 240);
  ASSERT_EQ(run.leases.leases.size(), 1u);
  EXPECT_EQ(run.leases.leases[0].second, "title-tracking-analysis");
}

// The square stays inside the picture throughout: x runs from 40 to 200 and y between 40 and 160,
// with a side of 40 in 320×240. No frame can therefore be lost for leaving the view.
TEST(TrackingAnalyzer, FollowsTheWholeRangeReportingProgressEveryEighthFrame) {
  const test::MovingSquareClip clip{.width = 320, .height = 240, .side = 40, .fps = 25, .x0 = 40, .vx = 80, .y0 = 100,
                                    .ay = 60};
  AnalyzerRun run;
  const auto analysis =
      platform::syncWait(run.analyze(clip.file(), kTwoSeconds, platform::kCMTimeZero, clip.box(0.0)));
  // 25 fps is under the cap: every frame, each tracked once (the last as the last).
  EXPECT_EQ(analysis.analyzedFrameCount, 50);
  EXPECT_EQ(analysis.visionRequestCount, 50);
  EXPECT_FALSE(analysis.path.isLost());
  ASSERT_EQ(run.progress.size(), 8u);  // 0, after frames 8 … 48, and 1
  EXPECT_EQ(run.progress.front(), 0);
  EXPECT_EQ(run.progress.back(), 1);
  EXPECT_DOUBLE_EQ(run.progress[1], (7.0 / 25) / 2);  // the 8th frame is at 0.28 s of 2 s
  // Progress must never step back, even though the stream stores its B-frames out of display
  // order.
  EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
}

// Each refusal makes one side too small and leaves the other ample: 7.9 pixels wide by 54 high,
// then 96 wide by 7.9 high. The accepted region has 8.01 pixels on both sides, just over the
// limit.
TEST(TrackingAnalyzer, AFullHDSourceIsTrackedAtQuarterSize) {
  const auto& file = test::mediaFixture(test::MediaFixture::h264Hd);  // 1920×1080 30 fps
  const auto range = platform::CMTimeRangeMake(platform::kCMTimeZero, CMTimeMake(1, 2));
  AnalyzerRun run;
  // Eight pixels of the 480×270 analysis image on either side is the smallest region.
  EXPECT_EQ(test::failureOf(run.analyze(file, range, platform::kCMTimeZero, {0.4, 0.4, 7.9 / 480, 0.2})),
            Case::roiTooSmall);
  EXPECT_EQ(test::failureOf(run.analyze(file, range, platform::kCMTimeZero, {0.4, 0.4, 0.2, 7.9 / 270})),
            Case::roiTooSmall);
  EXPECT_EQ(TrackingAnalyzerError(Case::roiTooSmall).errorDescription(),
            "The selected target region is too small to track.");
  const auto analysis =
      platform::syncWait(run.analyze(file, range, platform::kCMTimeZero, {0.4, 0.4, 8.01 / 480, 8.01 / 270}));
  // The reported size is that of the source, not of the reduced analysis image.
  EXPECT_EQ(analysis.rawWidth, 1920);
  EXPECT_EQ(analysis.rawHeight, 1080);
}

TEST(TrackingAnalyzer, CancellingWhileFramesAreReadEndsWithTheCancellationErrorAndNoResult) {
  platform::CancellationToken token;
  AnalyzerRun run;
  auto task = run.analyze(test::mediaFixture(test::MediaFixture::h264BFrames), kTwoSeconds, platform::kCMTimeZero,
                          kMiddle, [token](double fraction) {
                            // Skips the opening report of 0, so the cancellation falls after some
                            // frames have been read. The captured copy of the token cancels the
                            // task that holds the original.
                            if (fraction > 0) token.cancel();
                          });
  EXPECT_THROW((void)platform::syncWait(std::move(task).withCancellation(token)), platform::CancellationError);
  // A third entry would mean that the analysis carried on after being cancelled.
  EXPECT_EQ(run.progress.size(), 2u);  // 0, then the report that cancelled
}

}  // namespace
}  // namespace tamrin
