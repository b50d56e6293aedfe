#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Tracking/TitlePinAnchorProviding.h"
#include "Engine/Tracking/TrackingAnalyzing.h"
#include "MovingSquareClip.h"

namespace tamrin {
namespace {

using platform::CMTime;
using platform::CMTimeMake;

struct AccuracyCase {
  std::string name;
  test::MovingSquareClip clip;
};

std::string caseName(const testing::TestParamInfo<AccuracyCase>& info) { return info.param.name; }

class TrackingAccuracy : public testing::TestWithParam<AccuracyCase> {};

// A 120-pixel square on a known path over 1920×1080, anchored on the first frame as the user
// would pick it, through the services the pin controllers use: within two analysis pixels of the
// truth on average, lost within three analysed frames of being hidden.
TEST_P(TrackingAccuracy, TheTrackedCentreStaysOnTheTruePath) {
  const auto& clip = GetParam().clip;
  const auto range = platform::CMTimeRangeMake(platform::kCMTimeZero, CMTimeMake(2, 1));
  DefaultTitlePinAnchorProvider anchors;
  DefaultTrackingAnalyzer analyzer;
  const auto anchor = platform::syncWait(anchors.anchorSample(clip.file(), range, platform::kCMTimeZero));
  ASSERT_EQ(anchor.sourcePTS, platform::kCMTimeZero);
  const NormalizedSourceRect roi = clip.box(anchor.sourcePTS);
  const auto analysis = platform::syncWait(analyzer.analyze(clip.file(), range, anchor.sourcePTS, roi, {}));

  EXPECT_EQ(analysis.rawWidth, 1920);
  EXPECT_EQ(analysis.rawHeight, 1080);
  const double analysedRate = std::min(clip.fps, 30);
  const auto& path = analysis.path;
  // Every analysed frame up to the loss (or the end) measured against the truth.
  const double end = path.lossSourcePTS() ? path.lossSourcePTS()->cmTime().seconds() : 2.0;
  double total = 0;
  int count = 0;
  for (int k = 0; k < analysedRate * 2 && k / analysedRate < end; ++k) {
    const CMTime t = CMTimeMake(k, static_cast<std::int32_t>(analysedRate));
    const auto offset = path.offset(t);
    ASSERT_TRUE(offset);
    const auto truth = clip.box(t);
    const double dx = (roi.centerX() + offset->dx - truth.centerX()) * 480;
    const double dy = (roi.centerY() + offset->dy - truth.centerY()) * 270;
    total += std::hypot(dx, dy);
    ++count;
  }
  ASSERT_GT(count, 10);
  RecordProperty("meanCentreErrorPixels", std::to_string(total / count));
  EXPECT_LE(total / count, 2.0) << "mean centre error in analysis pixels over " << count << " frames";

  if (clip.coverFrom) {
    ASSERT_TRUE(path.lossSourcePTS());
    EXPECT_NEAR(path.lossSourcePTS()->cmTime().seconds(), *clip.coverFrom, 3 / analysedRate);
    EXPECT_LT(analysis.visionRequestCount, analysis.analyzedFrameCount);
  } else {
    EXPECT_FALSE(path.isLost());
    EXPECT_EQ(analysis.analyzedFrameCount, static_cast<std::int64_t>(analysedRate * 2));
    EXPECT_EQ(analysis.visionRequestCount, analysis.analyzedFrameCount);
  }
}

INSTANTIATE_TEST_SUITE_P(
    MovingSquare, TrackingAccuracy,
    testing::Values(AccuracyCase{"At24fps", {.fps = 24}},
                    // Stored landscape, shown portrait: tracked in the stored frame.
                    AccuracyCase{"At30fpsWithARotationMatrix", {.fps = 30, .rotated = true}},
                    AccuracyCase{"At60fpsOnEverySecondFrame", {.fps = 60}},
                    AccuracyCase{"HiddenByABarAfterOneSecond", {.fps = 30, .coverFrom = 1.0}}),
    caseName);

}  // namespace
}  // namespace tamrin
