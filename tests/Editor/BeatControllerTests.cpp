/*
 * Checks the three ways a tempo reaches the project's beat grid: taps, a typed value and detection
 * from sound. Detection runs against an estimator that holds its answer until the test releases
 * it, so a test can start a run, change the project, release the answer and then wait for the end.
 * What the run may still write by then is the point of most detection tests.
 */
#include <future>
#include <limits>

#include "Editor/CommandFixture.h"
#include "Support/MediaFixtures.h"

namespace tamrin::test {
namespace {

using platform::CMTimeMake;

// Answers when the test releases it: a tempo, nothing, or a failure.
class HeldEstimator final : public TempoEstimating {
 public:
  // A failure takes precedence: with fails set, the result is not looked at.
  struct Answer {
    std::optional<TempoEstimator::Result> result;
    bool fails = false;
  };
  explicit HeldEstimator(Answer answer) : answer_(std::move(answer)) {}
  platform::Task<std::optional<TempoEstimator::Result>> estimate(std::filesystem::path) override {
    ++calls;
    // Blocks the running thread instead of suspending the coroutine. A release made before this
    // point is remembered by the promise, so either order works. One estimator serves one run,
    // because a second get_future() or set_value() on the same promise throws.
    release_.get_future().wait();
    if (answer_.fails) throw TempoEstimator::TempoError::readerFailed();
    co_return answer_.result;
  }
  void release() { release_.set_value(); }
  // Atomic because the test may read the count while the estimate runs on another thread.
  std::atomic<int> calls{0};

 private:
  Answer answer_;
  std::promise<void> release_;
};

// The phase is rounded to whole 600ths of a second: 0.25 s becomes 150/600.
std::shared_ptr<HeldEstimator> estimatorOf(double bpm, double phaseSeconds = 0.25) {
  return std::make_shared<HeldEstimator>(
      HeldEstimator::Answer{TempoEstimator::Result{bpm, CMTimeMake(std::llround(phaseSeconds * 600), 600), 0.9}});
}

class BeatControllerTest : public CommandFixture {
 protected:
  void addMusic(MediaFixture file = MediaFixture::aacM4a) {
    state->modifyProject([&](VideoProject& p) {
      MusicBed bed;
      bed.source = MediaReference::make(mediaFixture(file));
      p.music = bed;
    });
  }
  // Writes the grid straight into the project, past the clamping and the four-beat bar that setBPM
  // applies.
  void setGrid(double bpm, double offsetSeconds, std::int64_t beatsPerBar) {
    state->modifyProject([&](VideoProject& p) {
      p.beatGrid = BeatGrid(bpm, CMTimeMake(std::llround(offsetSeconds * 600), 600), beatsPerBar);
    });
  }
  bool detectionEnds() { return actor.runUntil([&] { return !state->isDetectingBPM(); }); }
  // Needs a project with a grid, since an empty optional must not be dereferenced; tests assert or
  // set one first.
  const BeatGrid& grid() const { return *state->project().beatGrid; }
};

// One tap gives no interval and so writes nothing; two taps 0.5 s apart give 60 / 0.5 = 120 BPM.
TEST_F(BeatControllerTest, TapsFormSeriesOfAtMostEightAndWriteTheirTempo) {
  state->tapTempo();
  EXPECT_FALSE(state->project().beatGrid);
  EXPECT_FALSE(state->statusMessage());
  advance(0.5);
  state->tapTempo();
  ASSERT_TRUE(state->project().beatGrid);
  EXPECT_DOUBLE_EQ(grid().bpm, 120);
  EXPECT_EQ(grid().offset.cmTime(), platform::kCMTimeZero);
  EXPECT_EQ(status(), "120 BPM");

  advance(2.5);  // a pause longer than 2 s starts over
  state->tapTempo();
  EXPECT_EQ(state->beat.beatTaps.size(), 1u);
  // The first tap of a new series leaves the earlier tempo in place.
  EXPECT_DOUBLE_EQ(grid().bpm, 120);
  // Ten taps are now in the series, but only eight are kept; at 0.4 s apart they give 60 / 0.4 =
  // 150 BPM.
  for (int i = 0; i < 9; ++i) {
    advance(0.4);
    state->tapTempo();
  }
  EXPECT_EQ(state->beat.beatTaps.size(), 8u);
  EXPECT_NEAR(grid().bpm, 150, 1e-3);
}

TEST_F(BeatControllerTest, SetTempoIsClampedAndKeepsThePhaseWithFourBeatsABar) {
  setGrid(120, 0.2, 3);
  // Tempos are held between 30 and 300, and a NaN comes out as 300. The phase of 0.2 s, 120/600,
  // survives each call, while the bar goes from three beats to four.
  struct Case {
    double asked, stored;
  } cases[] = {{90, 90}, {500, 300}, {10, 30}, {std::numeric_limits<double>::quiet_NaN(), 300}};
  for (const auto& c : cases) {
    state->setBPM(c.asked);
    EXPECT_EQ(grid(), BeatGrid(c.stored, CMTimeMake(120, 600), 4)) << c.asked;
  }
  EXPECT_FALSE(state->statusMessage());
  // Leaves a tap in the series, so the check below shows that clearing the grid empties the taps
  // too.
  state->tapTempo();
  state->clearBeatGrid();
  EXPECT_FALSE(state->project().beatGrid);
  EXPECT_TRUE(state->beat.beatTaps.empty());
}

// The detected 20 BPM is raised to 30 and the phase moves from 0.2 s to the detected 0.25 s. The
// bar stays at three beats, unlike with setBPM.
TEST_F(BeatControllerTest, ADetectedTempoIsClampedKeepsTheBarAndTakesThePhase) {
  addMusic();
  setGrid(90, 0.2, 3);
  auto estimator = estimatorOf(20, 0.25);
  state->autoDetectBPM(estimator);
  EXPECT_TRUE(state->isDetectingBPM());
  EXPECT_EQ(status(), "Detecting tempo…");
  estimator->release();
  ASSERT_TRUE(detectionEnds());
  EXPECT_EQ(grid(), BeatGrid(30, CMTimeMake(150, 600), 3));
  EXPECT_EQ(status(), "Detected 30 BPM");
}

// There is one waiting place: the second request takes it while the first runs, and the third
// pushes the second out before it starts.
TEST_F(BeatControllerTest, RequestsDuringARunQueueAndTheLaterReplacesTheEarlier) {
  addMusic();
  auto first = estimatorOf(100);
  auto second = estimatorOf(110);
  auto third = estimatorOf(120);
  state->autoDetectBPM(first);
  state->autoDetectBPM(second);
  state->autoDetectBPM(third);
  EXPECT_EQ(state->beat.pendingDetection, third);
  third->release();
  first->release();
  // Waits until the third run has started, so that the end awaited next is not that of the first.
  ASSERT_TRUE(actor.runUntil([&] { return third->calls == 1 && state->beat.pendingDetection == nullptr; }));
  ASSERT_TRUE(detectionEnds());
  EXPECT_EQ(second->calls, 0);
  EXPECT_DOUBLE_EQ(grid().bpm, 120);
  second->release();
}

// A tempo set through setBPM makes the run end without a message. A grid written directly into the
// project is kept as well, but the status says so. After a change of song, the message about the
// new music must remain.
TEST_F(BeatControllerTest, ARunLosesToWhatChangedWhileItRan) {
  struct Case {
    const char* what;
    std::function<void(ViziState&)> meanwhile;
    std::optional<std::string> status;
  } cases[] = {
      {"a tempo set", [](ViziState& s) { s.setBPM(95); }, std::nullopt},
      {"a grid written into the project",
       [](ViziState& s) { s.modifyProject([](VideoProject& p) { p.beatGrid = BeatGrid(95, platform::kCMTimeZero, 4); }); },
       "Kept your tempo — you set it while detecting"},
      {"another song", [](ViziState& s) { s.setMusic(mediaFixture(MediaFixture::wavStereo)); }, "Added music " +
                                                                         mediaFixture(MediaFixture::wavStereo).filename().string()},
  };
  for (const auto& c : cases) {
    addMusic();
    // Removes the grid left by the round before; otherwise writing 95 again might not count as a
    // change.
    state->clearBeatGrid();
    auto estimator = estimatorOf(128);
    state->autoDetectBPM(estimator);
    c.meanwhile(*state);
    estimator->release();
    ASSERT_TRUE(detectionEnds()) << c.what;
    // A round may end with no grid, in which case the default one is compared; what matters is
    // that the detected 128 was not written.
    EXPECT_NE(state->project().beatGrid.value_or(BeatGrid()).bpm, 128) << c.what;
    EXPECT_EQ(state->statusMessage(), c.status) << c.what;
  }
}

TEST_F(BeatControllerTest, DetectionSourcesAndFailuresReachTheStatusLine) {
  state->modifyProject([](VideoProject& p) {
    p.tracks = {trackOf(VideoTrack::Kind::audio, {clipAt(sec(0), sec(2))})};
    p.tracks[0].clips[0].source = MediaReference::make(mediaFixture(MediaFixture::aacM4a));
  });
  // This estimator is never released, which is harmless only because no run starts: a clip on an
  // audio lane does not count as a source, even when its file has sound.
  state->autoDetectBPM(estimatorOf(120));
  EXPECT_EQ(status(), "Add music or a clip with audio to detect the tempo");
  EXPECT_FALSE(state->isDetectingBPM());

  // An offline bed falls back on the base lane's first clip.
  state->modifyProject([](VideoProject& p) {
    VideoClip clip = clipAt(sec(0), sec(2));
    clip.source = MediaReference::make(mediaFixture(MediaFixture::h264BFrames));
    p.tracks.push_back(trackOf(VideoTrack::Kind::video, {clip}));
    MusicBed offline;
    offline.source = MediaReference(std::nullopt, "/nonexistent/song.m4a");
    p.music = offline;
  });
  // The audio lane comes first in the track list, yet the source is the clip on the video lane,
  // which is the base lane meant here.
  EXPECT_EQ(BeatController::currentDetectionSourceURL(state->project()), mediaFixture(MediaFixture::h264BFrames));

  // Finding no tempo and failing to read are told apart: an empty result suggests tapping, while a
  // thrown error passes its own description on.
  struct Case {
    HeldEstimator::Answer answer;
    std::string status;
  } cases[] = {
      {{std::nullopt, false}, "Couldn't detect a tempo — tap it (Ctrl+K)"},
      {{std::nullopt, true},
       "Tempo detection failed: " + TempoEstimator::TempoError::readerFailed().errorDescription()},
  };
  for (const auto& c : cases) {
    auto estimator = std::make_shared<HeldEstimator>(c.answer);
    state->autoDetectBPM(estimator);
    estimator->release();
    ASSERT_TRUE(detectionEnds());
    EXPECT_EQ(status(), c.status);
  }
}

}  // namespace
}  // namespace tamrin::test
