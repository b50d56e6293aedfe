/*
 * Runs tempo detection on real audio files, which the command-line tools sox and ffmpeg write into
 * temporary folders while the tests run. Click tracks of known tempo are the main input: one test
 * reads back tempo, phase and confidence, and another checks the energy and onset envelopes hop by
 * hop. The last test separates input that gives an empty result, such as a file without an audio
 * track, from input that throws a typed error or a cancellation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "Engine/Analysis/TempoEstimator.h"
#include "Platform/Concurrency/Task.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;

// Click tracks made by sox: a 5 ms square click every beat, the first at 0.25 s, 30 s long.
struct ClickTracks {
  test::TempDir dir{"tamrin-tempo"};
  // Builds a track on first request and returns the existing file afterwards. The file name keeps
  // only the whole part of bpm, so tempos that differ only in their fraction would share one file.
  fs::path track(double bpm) const {
    const fs::path file = dir / ("clicks-" + std::to_string(static_cast<int>(bpm)) + ".wav");
    if (fs::exists(file)) return file;
    const double period = 60 / bpm;
    const fs::path beat = dir / "beat.wav";
    // One beat is the click followed by silence up to the next beat: at 120 BPM the period is 0.5
    // s, so 0.495 s of padding follows the 5 ms click. Repeating this file then sets the clicks
    // one period apart.
    test::runCommand("sox -n -r 44100 -c 1 '" + beat.string() + "' synth 0.005 square 2000 vol 0.8 pad 0 " +
                     std::to_string(period - 0.005));
    test::runCommand("sox '" + beat.string() + "' '" + file.string() + "' repeat " +
                     std::to_string(static_cast<int>(30 / period)) + " pad 0.25 0");
    return file;
  }
};
// The static object keeps the folder and its tracks until the program ends, so tests that ask for
// 120 BPM share one file.
const ClickTracks& clicks() {
  static const ClickTracks tracks;
  return tracks;
}

TEST(TempoAudioAnalysis, ClickTracksGiveTheirTempoAndFirstBeat) {
  for (const double bpm : {97.0, 120.0, 150.0}) {
    DefaultTempoEstimator estimator;
    const auto result = platform::syncWait(estimator.estimate(clicks().track(bpm)));
    ASSERT_TRUE(result) << bpm;
    EXPECT_NEAR(result->bpm, bpm, 0.5);
    EXPECT_NEAR(result->phaseOffset.seconds(), 0.25, 0.010) << bpm;
    EXPECT_EQ(result->phaseOffset.timescale, 600);
    EXPECT_GT(result->confidence, 0.3) << bpm;
  }
}

TEST(TempoAudioAnalysis, EnvelopesCountEveryFrameAndMixToMono) {
  const auto analysis = platform::syncWait(TempoEstimator::audioAnalysis(clicks().track(120)));
  ASSERT_TRUE(analysis);
  // 30.25 s at 44.1 kHz in hops of 441 frames: the last, shorter hop counts too.
  const double frames = std::round(analysis->durationSeconds * 44100);
  EXPECT_EQ(analysis->energy.size(), static_cast<std::size_t>(std::ceil(frames / 441)));
  EXPECT_EQ(analysis->onset.size(), analysis->energy.size());
  EXPECT_EQ(analysis->onset[0], 0.0f);
  EXPECT_EQ(analysis->hopSeconds, 0.01);
  for (std::size_t i = 1; i < analysis->onset.size(); ++i) {
    ASSERT_EQ(analysis->onset[i], std::max(0.0f, analysis->energy[i] - analysis->energy[i - 1]));
  }
  // The first click's hop: 0.25 s.
  EXPECT_EQ(analysis->onset[25], *std::max_element(analysis->onset.begin(), analysis->onset.begin() + 50));

  // Stereo AAC whose channels cancel: averaged to mono, nothing is left but the codec's noise.
  test::TempDir dir{"tamrin-tempo-stereo"};
  const fs::path opposed = dir / "opposed.m4a";
  test::runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=2 -filter_complex "
                   "\"[0]asplit[a][b];[b]volume=-1[c];[a][c]join=inputs=2:channel_layout=stereo\" -c:a aac '" +
                   opposed.string() + "'");
  const auto mixed = platform::syncWait(TempoEstimator::audioAnalysis(opposed));
  ASSERT_TRUE(mixed);
  EXPECT_NEAR(mixed->durationSeconds, 2.0, 0.05);
  for (const float value : mixed->energy) EXPECT_LT(value, 0.02f);
}

TEST(TempoAudioAnalysis, NothingToAnalyseIsNoResultAndFailuresAreTyped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A hop that is not positive never opens the file (this one does not exist).
  for (const double hop : {0.0, -0.01, nan, std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(platform::syncWait(TempoEstimator::audioAnalysis("/nonexistent/song.m4a", hop))) << hop;
  }
  EXPECT_FALSE(platform::syncWait(TempoEstimator::audioAnalysis(clicks().track(120), 1e300)))
      << "a hop longer than can be counted in samples";
  // No audio track.
  EXPECT_FALSE(platform::syncWait(TempoEstimator::audioAnalysis(test::mediaFixture(test::MediaFixture::h264Delayed))));
  // Silence gives envelopes, but no tempo.
  test::TempDir dir{"tamrin-tempo-silence"};
  const fs::path silence = dir / "silence.wav";
  test::runCommand("sox -n -r 48000 -c 2 '" + silence.string() + "' trim 0 3");
  EXPECT_TRUE(platform::syncWait(TempoEstimator::audioAnalysis(silence)));
  EXPECT_FALSE(platform::syncWait(DefaultTempoEstimator().estimate(silence)));

  const fs::path garbage = dir / "garbage.m4a";
  test::runCommand("head -c 4096 /dev/urandom > '" + garbage.string() + "'");
  // The error's value and text are checked as well as its type, hence the catch block. ADD_FAILURE
  // is reached only when nothing was thrown.
  try {
    platform::syncWait(TempoEstimator::audioAnalysis(garbage));
    ADD_FAILURE() << "a file that is not audio was analysed";
  } catch (const TempoEstimator::TempoError& error) {
    EXPECT_EQ(error, TempoEstimator::TempoError::readerInitFailed());
    EXPECT_EQ(error.errorDescription(), "The audio couldn't be prepared for tempo detection.");
  }

  // The token is cancelled before the task is waited for, and the track itself is readable, so the
  // exception can only come from the cancellation.
  platform::CancellationToken cancelled;
  cancelled.cancel();
  EXPECT_THROW(platform::syncWait(TempoEstimator::audioAnalysis(clicks().track(120)).withCancellation(cancelled)),
               platform::CancellationError);
}

}  // namespace
}  // namespace tamrin
