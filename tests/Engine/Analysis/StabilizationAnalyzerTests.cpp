#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/Analysis/ShakyClip.h"
#include "Engine/Analysis/StabilizationAnalyzer.h"
#include "Localization/L10n.h"
#include "Platform/Concurrency/Task.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using platform::CMTime;
using platform::CMTimeMake;
using platform::CMTimeRange;
using platform::CMTimeRangeMake;

using test::shaky;
using test::shotA;
using test::shotB;
using test::shotFrames;
using test::Jitter;
constexpr int fps = test::shakyFps;
constexpr double analysisScale = 480.0 / 1280.0;

CMTimeRange wholeClip(std::int64_t frames, std::int32_t rate) {
  return CMTimeRangeMake(platform::kCMTimeZero, CMTimeMake(frames, rate));
}

// The content's true shift into frame k of a shot, in analysis pixels with y up: the window moving
// right moves the picture left, moving down moves it up.
StabilizationAnalyzer::Shift truth(const Jitter& j, int k) {
  const double t0 = (k - 1) / double(fps), t1 = k / double(fps);
  return {-(j.x(t1) - j.x(t0)) * analysisScale, (j.y(t1) - j.y(t0)) * analysisScale};
}

double correctionAt(const ClipStabilization& s, int frame, bool x) {
  const auto value = s.correction.sample(CMTimeMake(frame, fps));
  EXPECT_TRUE(value);
  return value ? (x ? value->tx * 480 : value->ty * 270) : 0;
}

ClipStabilization analyze(const fs::path& file, CMTimeRange range, bool tripod,
                          StabilizationAnalyzer::Progress progress = {}) {
  return platform::syncWait(
      StabilizationAnalyzer::analyze(file, range, tripod, 0.5, 480, std::move(progress)));
}

TEST(StabilizationAnalyzer, MeasuresTheShakeOfEachShotWithinHalfAPixel) {
  // On a tripod the correction is the mean minus the path, so its steps are the measured shifts.
  const auto tripod = analyze(shaky().clip, wholeClip(2 * shotFrames, fps), true);
  ASSERT_FALSE(tripod.correction.isEmpty());
  EXPECT_TRUE(tripod.enabled);
  EXPECT_TRUE(tripod.tripod);
  EXPECT_EQ(tripod.strength, 1.0);
  EXPECT_EQ(tripod.analyzedSourceRange, CodableCMTimeRange(wholeClip(2 * shotFrames, fps)));
  int measured = 0, close = 0, wrongSign = 0;
  for (int frame = 1; frame < 2 * shotFrames; ++frame) {
    if (frame == shotFrames) continue;  // the cut: the two shots have means of their own
    const Jitter& shot = frame < shotFrames ? shotA : shotB;
    const auto expected = truth(shot, frame % shotFrames);
    const double dx = -(correctionAt(tripod, frame, true) - correctionAt(tripod, frame - 1, true));
    const double dy = -(correctionAt(tripod, frame, false) - correctionAt(tripod, frame - 1, false));
    ++measured;
    if (std::abs(dx - expected.dx) <= 0.5 && std::abs(dy - expected.dy) <= 0.5) ++close;
    if ((std::abs(expected.dx) > 0.5 && dx * expected.dx < 0) || (std::abs(expected.dy) > 0.5 && dy * expected.dy < 0)) {
      ++wrongSign;
    }
  }
  EXPECT_GE(close, 0.95 * measured) << close << " of " << measured;
  EXPECT_EQ(wrongSign, 0);
}

TEST(StabilizationAnalyzer, TheCorrectedPictureKeepsAtMostAFifthOfTheShake) {
  const auto smooth = analyze(shaky().clip, wholeClip(2 * shotFrames, fps), false);
  ASSERT_FALSE(smooth.correction.isEmpty());
  const double cover = smooth.correction.keyframes().front().value.cover;
  EXPECT_GT(cover, 1.0);
  EXPECT_LE(cover, 1.2);
  for (const auto& key : smooth.correction.keyframes()) EXPECT_EQ(key.value.cover, cover);
  // Shake is what moves faster than the camera's own course: a path less its centred average over
  // a third of a second (a whole cycle of the slowest jitter).
  const auto shakeOf = [](const std::vector<double>& path) {
    double sum = 0;
    const int n = static_cast<int>(path.size());
    for (int k = 0; k < n; ++k) {
      double course = 0;
      for (int j = -5; j <= 5; ++j) course += path[static_cast<std::size_t>(std::clamp(k + j, 0, n - 1))] / 11;
      sum += (path[static_cast<std::size_t>(k)] - course) * (path[static_cast<std::size_t>(k)] - course);
    }
    return sum;
  };
  for (const Jitter* shot : {&shotA, &shotB}) {
    const int first = shot == &shotA ? 0 : shotFrames;
    std::vector<double> px, py, qx, qy;
    for (int k = 0; k < shotFrames; ++k) {
      // The shot's true path from its first frame, and where the corrected picture shows it.
      px.push_back(-(shot->x(k / double(fps)) - shot->x(0)) * analysisScale);
      py.push_back((shot->y(k / double(fps)) - shot->y(0)) * analysisScale);
      qx.push_back(px.back() + correctionAt(smooth, first + k, true));
      qy.push_back(py.back() + correctionAt(smooth, first + k, false));
    }
    const double left = std::sqrt((shakeOf(qx) + shakeOf(qy)) / (shakeOf(px) + shakeOf(py)));
    EXPECT_LE(left, 0.2) << "shot " << (shot == &shotA ? "A" : "B");
  }
}

TEST(StabilizationAnalyzer, ASixtyFrameSourceIsAnalysedEverySecondFrame) {
  std::vector<double> reports;
  const auto result = analyze(shaky().fast, wholeClip(30, 60), true, [&](double p) { reports.push_back(p); });
  ASSERT_FALSE(result.correction.isEmpty());
  for (const auto& key : result.correction.keyframes()) {
    // Every kept key lies on an even frame of the 60 fps source.
    const double thirtieths = key.time.cmTime().seconds() * 30;
    EXPECT_NEAR(thirtieths, std::round(thirtieths), 1e-9);
  }
  // 15 analysed frames: one report after the 8th, and 1.0 at the end.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NEAR(reports[0], 14.0 / 60 / 0.5, 1e-9);
  EXPECT_EQ(reports[1], 1.0);
}

// A lease pool stand-in that records what was asked of it and runs the operation.
class RecordingLeases final : public SourceReaderLeasing {
 public:
  std::vector<std::string> purposes;

 protected:
  platform::Task<void> leased(fs::path, std::string purpose, platform::Task<void> operation) override {
    purposes.push_back(purpose);
    co_await std::move(operation);
  }
};

TEST(StabilizationAnalyzer, FailuresAreTypedAndCancellationIsNeverOne) {
  RecordingLeases leases;
  std::vector<std::uint64_t> pauses;
  int opened = 0;
  const auto counting = [&](const fs::path& url) {
    ++opened;
    return StabilizationAnalyzer::makeURLAsset(url);
  };
  const StabilizationAnalyzer::Sleep recordPause = [&](std::uint64_t ns, const platform::CancellationToken&) {
    pauses.push_back(ns);
  };
  const auto run = [&](const fs::path& file, CMTimeRange range, platform::CancellationToken token = {}) {
    return platform::syncWait(StabilizationAnalyzer::analyze(file, range, false, 0.5, 480, {}, counting, 300'000'000,
                                                             leases, recordPause)
                                  .withCancellation(token));
  };
  const auto errorOf = [&](const fs::path& file, CMTimeRange range) -> std::optional<StabilizationAnalyzer::AnalyzerError> {
    try {
      run(file, range);
    } catch (const StabilizationAnalyzer::AnalyzerError& error) {
      return error;
    }
    return std::nullopt;
  };
  using AnalyzerError = StabilizationAnalyzer::AnalyzerError;

  // No video track on either look, 300 ms apart.
  const auto audioOnly = errorOf(test::mediaFixture(test::MediaFixture::wavStereo), wholeClip(1, 1));
  ASSERT_TRUE(audioOnly);
  EXPECT_EQ(*audioOnly, AnalyzerError::noVideoTrack());
  EXPECT_EQ(audioOnly->errorDescription(),
            "No video track was found — even after a second attempt. Check that the file is still in its original "
            "location, is not damaged, and is not currently being used by another operation.");
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(pauses, (std::vector<std::uint64_t>{300'000'000}));
  EXPECT_EQ(leases.purposes, (std::vector<std::string>{"stabilization-analysis"}));

  // A file that is not a movie fails its track load.
  test::TempDir dir{"tamrin-stabilization-errors"};
  const fs::path garbage = dir / "garbage.mp4";
  test::runCommand("head -c 4096 /dev/urandom > '" + garbage.string() + "'");
  EXPECT_EQ(errorOf(garbage, wholeClip(1, 1)), AnalyzerError::failed(StabilizationAnalyzer::trackLoadFailedMessage()));
  EXPECT_EQ(AnalyzerError::failed(StabilizationAnalyzer::trackLoadFailedMessage()).errorDescription(),
            "Stabilization analysis failed: The video file couldn't be read. (Details in the log)");

  // A range that cannot be read (invalid, or of unknown length) ends before any frame is decoded.
  const auto clip = test::mediaFixture(test::MediaFixture::h264BFrames);
  EXPECT_EQ(errorOf(clip, CMTimeRangeMake(platform::kCMTimeZero, platform::kCMTimeInvalid)),
            AnalyzerError::readerInitFailed());
  EXPECT_EQ(errorOf(clip, CMTimeRangeMake(platform::kCMTimeZero, platform::kCMTimePositiveInfinity)),
            AnalyzerError::readerInitFailed());
  EXPECT_EQ(errorOf(clip, CMTimeRangeMake(CMTimeMake(-1, 0), CMTimeMake(1, 1))), AnalyzerError::readerInitFailed());

  // An empty range succeeds without a correction.
  const auto empty = run(clip, CMTimeRangeMake(CMTimeMake(1, 1), platform::kCMTimeZero));
  EXPECT_TRUE(empty.correction.isEmpty());

  // Cancelled before and while reading: the cancellation error, never an analyzer error.
  platform::CancellationToken before;
  before.cancel();
  EXPECT_THROW(run(clip, wholeClip(2, 1), before), platform::CancellationError);
  platform::CancellationToken midway;
  EXPECT_THROW(platform::syncWait(StabilizationAnalyzer::analyze(
                                      clip, wholeClip(2, 1), false, 0.5, 480, [&](double) { midway.cancel(); }, counting,
                                      0, leases, recordPause)
                                      .withCancellation(midway)),
               platform::CancellationError);
}

}  // namespace
}  // namespace tamrin
