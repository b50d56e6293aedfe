/*
 * Checks how the frame under a requested time is found and decoded. The first tests feed plain
 * time lists to presentationTimings(), which filters them and attaches gaps, and to
 * selectAnchorPTS(), which picks one entry. The later tests run anchorSample() on real files and
 * look at the time, image, size, lease and error that come out.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Engine/Tracking/TrackingAnchorFrameProvider.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"
#include "TrackingTestSupport.h"

namespace tamrin {
namespace {

using platform::CMTime;
using platform::CMTimeMake;
using Case = TrackingAnalyzerError::Case;

CMTime ms(std::int64_t v) { return CMTimeMake(v, 1000); }
// A range from zero without an end, for tests in which the range should exclude no frame.
const auto kUnbounded = platform::CMTimeRangeMake(platform::kCMTimeZero, platform::kCMTimePositiveInfinity);

TEST(TrackingAnchorFrameProvider, ChoosesTheSampleWhoseIntervalHoldsTheRequest) {
  const auto frames = TrackingAnchorFrameProvider::presentationTimings(
      {CMTimeMake(29, 30), CMTimeMake(30, 30), CMTimeMake(31, 30), CMTimeMake(32, 30)}, kUnbounded);
  // Hides the file-wide alias Case, which names the analyzer's error cases, within this test.
  struct Case {
    CMTime requested;
    CMTime expected;
  };
  for (const auto& c : std::vector<Case>{
           {ms(1020), CMTimeMake(30, 30)},       // 1.000 s holds 1.020 s until 1.0333 s
           {CMTimeMake(31, 30), CMTimeMake(31, 30)},  // exactly on a frame
           {ms(5000), CMTimeMake(32, 30)},       // after the last: the last, which has no interval
           {ms(100), CMTimeMake(29, 30)},        // before the first: the first
           {platform::kCMTimeInvalid, CMTimeMake(29, 30)},
           {platform::kCMTimeIndefinite, CMTimeMake(29, 30)},
       })
    EXPECT_EQ(TrackingAnchorFrameProvider::selectAnchorPTS(frames, c.requested), c.expected)
        << platform::CMTimeDescription(c.requested);

  // Out of order and repeated timings count once, in time order; an invalid request still takes
  // the first as given.
  const std::vector<SampleTiming> shuffled = {{ms(2000), ms(500)}, {ms(1000), ms(500)}, {ms(1000), std::nullopt},
                                              {platform::kCMTimeInvalid, std::nullopt}};
  // 1.2 s lies in the interval from 1.0 to 1.5 s. The second entry for 1.0 s has no duration and
  // must not take that interval away, nor may the invalid entry disturb the order.
  EXPECT_EQ(TrackingAnchorFrameProvider::selectAnchorPTS(shuffled, ms(1200)), ms(1000));
  EXPECT_EQ(TrackingAnchorFrameProvider::selectAnchorPTS(shuffled, platform::kCMTimeInvalid), ms(2000));
  // With no frames there is nothing to fall back on, so the answer is nullopt rather than an
  // invalid time.
  EXPECT_EQ(TrackingAnchorFrameProvider::selectAnchorPTS({}, ms(1000)), std::nullopt);
}

TEST(TrackingAnchorFrameProvider, KeepsOnlyTimesInsideTheRangeEachWithTheGapToTheNext) {
  const auto range = platform::CMTimeRangeMake(ms(1000), ms(1000));
  // The range covers 1000 ms up to but not including 2000 ms, so 900, 2000 and the invalid time
  // drop out.
  const auto timings = TrackingAnchorFrameProvider::presentationTimings(
      {ms(900), ms(1000), ms(1500), ms(1400), ms(2000), platform::kCMTimeInvalid}, range);
  // Gaps are taken between neighbours in the given order, before filtering. 1500 is followed by
  // 1400, a step backwards, and gets no gap. 1400 gets 600 from the 2000 that is itself left out.
  EXPECT_EQ(timings, (std::vector<SampleTiming>{{ms(1000), ms(500)}, {ms(1500), std::nullopt}, {ms(1400), ms(600)}}));
  // An invalid duration leaves the end open.
  const auto open = TrackingAnchorFrameProvider::presentationTimings(
      {ms(1000), ms(90000)}, platform::CMTimeRangeMake(ms(1000), platform::kCMTimeInvalid));
  EXPECT_EQ(open.size(), 2u);
}

TEST(TrackingAnchorFrameProvider, DecodesTheExactSampleUnderItsLease) {
  const auto& file = test::mediaFixture(test::MediaFixture::h264BFrames);  // 320×240, 25 fps, B-frames
  test::RecordingLeases leases;
  // 1.05 s lies inside the frame of 1.04 s; the range starts at 1 s.
  const auto sample = platform::syncWait(TrackingAnchorFrameProvider::anchorSample(
      file, platform::CMTimeRangeMake(ms(1000), ms(1000)), ms(1050), leases));
  // Frame 26 at 25 fps is shown from 1.04 s until 1.08 s, which holds the requested 1.05 s. The
  // result is the frame's own time, not the requested one.
  EXPECT_EQ(sample.sourcePTS, CMTimeMake(26, 25));
  ASSERT_TRUE(sample.image);
  EXPECT_EQ(sample.image->pixelFormatType(), platform::kCVPixelFormatType_32BGRA);
  EXPECT_EQ(sample.rawWidth, 320);
  EXPECT_EQ(sample.rawHeight, 240);
  // Has to be checked before the second request below, which uses the same recorder.
  ASSERT_EQ(leases.leases.size(), 1u);
  EXPECT_EQ(leases.leases[0].second, "title-tracking-anchor");

  // Before the range: its first frame.
  const auto first = platform::syncWait(TrackingAnchorFrameProvider::anchorSample(
      file, platform::CMTimeRangeMake(ms(1000), ms(1000)), ms(200), leases));
  // The request at 0.2 s is moved to the start of the range, not to the frame of the file that is
  // shown at 0.2 s.
  EXPECT_EQ(first.sourcePTS, ms(1000));
}

TEST(TrackingAnchorFrameProvider, GivesTheStoredOrientationAndTypedRefusals) {
  // A phone clip stored landscape with a quarter-turn matrix.
  const auto phone = platform::syncWait(TrackingAnchorFrameProvider::anchorSample(
      test::mediaFixture(test::MediaFixture::rotatedPhone), kUnbounded, platform::kCMTimeZero));
  // The size is that of the stored picture: applying the quarter turn would make it taller than
  // wide.
  EXPECT_GT(phone.rawWidth, phone.rawHeight);

  EXPECT_EQ(test::failureOf(TrackingAnchorFrameProvider::anchorSample(test::mediaFixture(test::MediaFixture::aacM4a),
                                                                      kUnbounded, platform::kCMTimeZero)),
            Case::noVideoTrack);
  // A path in a fresh folder that was never written, so opening it fails with a different error
  // than a readable file without video.
  test::TempDir folder;
  EXPECT_EQ(test::failureOf(TrackingAnchorFrameProvider::anchorSample(folder / "missing.mov", kUnbounded,
                                                                      platform::kCMTimeZero)),
            Case::trackLoadFailed);
  EXPECT_THROW(TrackingAnchorFrameProvider::validatePreciseTiming(false), TrackingAnalyzerError);
  EXPECT_NO_THROW(TrackingAnchorFrameProvider::validatePreciseTiming(true));
}

TEST(TrackingAnchorFrameProvider, ACancelledTaskEndsWithTheCancellationError) {
  platform::CancellationToken token;
  // Cancelled before the task is started, so the outcome does not depend on how fast the file is
  // decoded.
  token.cancel();
  EXPECT_THROW((void)platform::syncWait(TrackingAnchorFrameProvider::anchorSample(
                                            test::mediaFixture(test::MediaFixture::h264BFrames), kUnbounded,
                                            platform::kCMTimeZero)
                                            .withCancellation(token)),
               platform::CancellationError);
}

}  // namespace
}  // namespace tamrin
