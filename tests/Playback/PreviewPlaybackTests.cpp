// The preview end to end: a real file, the real composition builder and the real player, read
// back by pixels. The clip's luma is its frame index, so the frame shown names itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Support/BackgroundWork.h"
#include "Engine/Timeline/TimelineFixtures.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Media/NullAudioOutput.h"
#include "Playback/PlaybackController.h"
#include "Support/BGRAPixels.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

using platform::CMTime;
using platform::CMTimeMake;

constexpr int kFrames = 60;

// A movie ffmpeg makes from `arguments` (its inputs and encoding) in a folder of its own.
struct MadeClip {
  test::TempDir dir;
  std::filesystem::path file;
  MadeClip(const char* folder, const std::string& arguments) : dir(folder), file(dir / "clip.mp4") {
    test::runCommand("ffmpeg -v error -y " + arguments + " '" + file.string() + "'");
  }
};

// 2 s at 30 fps, frame n a grey of 16 + 3n stored losslessly, and a 440 Hz tone.
const MadeClip& lumaClip() {
  static const MadeClip clip("tamrin-luma",
                             "-f lavfi -i \"nullsrc=s=64x64:r=30:d=2,format=gray,geq=lum='16+3*N'\" "
                             "-f lavfi -i sine=frequency=440:sample_rate=48000:d=2 -c:v libx264 -qp 0 -g 60 "
                             "-pix_fmt yuv420p -c:a aac -ac 2 -shortest");
  return clip;
}

// The frame index a shown grey stands for.
int frameIndexOf(const test::BGRAPixels::Pixel& pixel) { return static_cast<int>(std::lround((pixel.g - 16) / 3.0)); }

class PreviewPlaybackTest : public ::testing::Test {
 protected:
  PreviewPlaybackTest() : actor(clock) {
    platform::MainActor::setShared(&actor);
    PlaybackController::Collaborators c;
    c.player.clock = &clock;
    c.player.mainActor = &actor;
    c.player.audioOutput = audio;
    controller = std::make_shared<PlaybackController>(std::move(c));
    VideoClip clip(platform::UUID::random(), MediaReference::make(lumaClip().file), platform::kCMTimeZero,
                   CMTimeMake(kFrames, 30), platform::kCMTimeZero);
    project = test::projectWith({test::trackOf(VideoTrack::Kind::video, {clip})});
    project.setRenderWidth(64);
    project.setRenderHeight(64);
  }
  ~PreviewPlaybackTest() override {
    controller.reset();
    test::settleBackgroundWork(actor);
    platform::MainActor::setShared(nullptr);
  }

  bool waitFor(const std::function<bool()>& done) { return actor.runUntil(done, std::chrono::seconds(60)); }
  platform::PlayerVideoOutput::Frame shown() const { return controller->player().videoOutput()->latestFrame(); }
  bool shows(const CMTime& time) const {
    const auto frame = shown();
    return frame.buffer && platform::CMTimeCompare(frame.time, time) == 0;
  }

  void install() {
    controller->apply(project, false);
    ASSERT_TRUE(waitFor([&] { return controller->installedSnapshot().has_value() && shows(platform::kCMTimeZero); }))
        << controller->lastError.value().value_or("");
  }
  // The project of `frames` frames of `file` alone, rendered at its size.
  void install(const std::filesystem::path& file, int frames, int width, int height) {
    VideoClip video(platform::UUID::random(), MediaReference::make(file), platform::kCMTimeZero,
                    CMTimeMake(frames, 30), platform::kCMTimeZero);
    project = test::projectWith({test::trackOf(VideoTrack::Kind::video, {video})});
    project.setRenderWidth(width);
    project.setRenderHeight(height);
    install();
  }
  // 5 s of 1080p with key frames 100 frames apart and B-frames between, as cameras write them.
  static constexpr int kLongFrames = 150;
  void installDistantKeyFrames() {
    install(test::countingClip("1920:1080", kLongFrames,
                               "-c:v libx264 -crf 4 -g 100 -x264-params bframes=3:b-adapt=0:b-pyramid=normal"),
            kLongFrames, 1920, 1080);
  }
  void seekAndShow(const CMTime& time, const CMTime& shownTime) {
    controller->seek(time);
    ASSERT_TRUE(waitFor([&] { return shows(shownTime); })) << platform::CMTimeGetSeconds(time);
  }
  // Moves the clock on by `frames` frame times of the wall (1/30 s each).
  void advanceFrames(double frames) {
    clock.advance(std::chrono::nanoseconds(std::llround(frames * 1e9 / 30)));
  }
  // Waits for `frame`, the wall moved on up to it already. Where a window comes late the clock
  // stands on the frame above until it is read, then runs on from there: the wall moves on
  // once more, as far as the frame's middle.
  bool showsBackwards(int frame, int speed) {
    auto& player = controller->player();
    return waitFor([&] {
      if (shows(CMTimeMake(frame, 30))) return true;
      if (player.timeControlStatus() == platform::Player::TimeControlStatus::playing &&
          platform::CMTimeCompare(player.currentTime(), CMTimeMake(frame + 1, 30)) >= 0)
        advanceFrames(0.5 / speed);
      return false;
    });
  }
  // Forwards at 1x the clock is the audio the output has played. Where the mix was not yet written
  // (its thread behind, on a busy machine) the output ran dry and the time the wall moved was
  // lost, as on a device: the wall moves on by the whole frames of audio the clock still lacks
  // of `time`.
  void catchUpTo(const CMTime& time) {
    auto& player = controller->player();
    if (player.timeControlStatus() != platform::Player::TimeControlStatus::playing) return;
    const double lacking = platform::CMTimeGetSeconds(time - player.currentTime());
    if (lacking <= 0) return;
    constexpr double kRate = platform::AudioOutput::kSampleRate;
    const double audioFrames = std::ceil(lacking * kRate);
    clock.advance(std::chrono::nanoseconds(std::llround(std::ceil(audioFrames * 1e9 / kRate))));
  }
  // Waits for `frame` playing forwards at 1x, the wall moved on up to it already.
  bool playsForwardTo(int frame) {
    return waitFor([&] {
      if (shows(CMTimeMake(frame, 30))) return true;
      catchUpTo(CMTimeMake(frame, 30));
      return false;
    });
  }
  // The wall moves on past the first frame: the run stops there and the transport with it. Where
  // a window came late the clock stood on the frame above it, so it reaches the start behind the
  // wall: while it still runs above zero the wall moves on, as time goes on for a person.
  bool stopsAtTheStart() {
    auto& player = controller->player();
    advanceFrames(1);
    return waitFor([&] {
      if (!controller->isPlaying.value()) return true;
      if (player.timeControlStatus() == platform::Player::TimeControlStatus::playing &&
          platform::CMTimeCompare(player.currentTime(), platform::kCMTimeZero) > 0)
        advanceFrames(1);
      return false;
    });
  }
  void waitUntilTheClockRuns() {
    ASSERT_TRUE(waitFor([&] {
      return controller->player().timeControlStatus() == platform::Player::TimeControlStatus::playing;
    }));
  }
  // L L from the frame on screen, the wall moved on frame by frame up to `top`: the picture shown
  // at each frame. (At 2x the clock is the test's own; 1x follows the audio as it is written.)
  std::map<int, std::shared_ptr<platform::PixelBuffer>> playTwiceAsFastTo(int top) {
    std::map<int, std::shared_ptr<platform::PixelBuffer>> pictures;
    controller->shuttle(PlaybackShuttle::Command::forward);
    controller->shuttle(PlaybackShuttle::Command::forward);
    EXPECT_EQ(controller->player().rate(), 2.0f);
    waitUntilTheClockRuns();
    const auto start = clock.now();
    for (int k = 1; k <= top; ++k) {
      clock.advanceTo(start + std::chrono::nanoseconds((k * 1'000'000'000LL + 59) / 60));
      EXPECT_TRUE(waitFor([&] { return shows(CMTimeMake(k, 30)); })) << "frame " << k;
      pictures[k] = shown().buffer;
    }
    return pictures;
  }
  // Every pixel of the frame on screen, row by row.
  std::vector<test::BGRAPixels::Pixel> shownPixels() const {
    const test::BGRAPixels pixels(shown().buffer);
    std::vector<test::BGRAPixels::Pixel> all;
    for (int y = 0; y < pixels.height(); ++y)
      for (int x = 0; x < pixels.width(); ++x) all.push_back(pixels.at(x, y));
    return all;
  }

  // Each frame the player presents lands in `presented` (under `mutex`).
  void recordPresented() {
    controller->player().setPresentationObserver([this](const CMTime& frame, const CMTime&) {
      std::lock_guard lock(mutex);
      presented.push_back(frame);
    });
  }
  // Forgets the frames presented so far, the one on screen included: the presenter tells of a
  // frame just after it shows it.
  void forgetPresented() {
    const CMTime onScreen = shown().time;
    ASSERT_TRUE(waitFor([&] {
      std::lock_guard lock(mutex);
      return !presented.empty() && presented.back() == onScreen;
    }));
    std::lock_guard lock(mutex);
    presented.clear();
  }

  platform::ManualClock clock;
  platform::ManualMainActor actor;
  std::vector<CMTime> presented;
  std::mutex mutex;
  std::shared_ptr<platform::NullAudioOutput> audio = std::make_shared<platform::NullAudioOutput>(clock);
  std::shared_ptr<PlaybackController> controller;
  VideoProject project;
};

TEST_F(PreviewPlaybackTest, AnExactSeekShowsTheFrameItAskedFor) {
  controller->apply(project, false);
  ASSERT_TRUE(waitFor([&] { return controller->installedSnapshot().has_value() && shows(platform::kCMTimeZero); }))
      << controller->lastError.value().value_or("");
  EXPECT_EQ(controller->duration.value(), CMTimeMake(kFrames, 30));
  for (const int k : {37, 5, 59, 0, 31}) {
    controller->seek(CMTimeMake(k, 30));
    ASSERT_TRUE(waitFor([&] { return shows(CMTimeMake(k, 30)); })) << "frame " << k;
    const test::BGRAPixels pixels(shown().buffer);
    EXPECT_EQ(frameIndexOf(pixels.at(32, 32)), k);
    EXPECT_EQ(controller->currentTime.value(), CMTimeMake(k, 30));
  }
}

TEST_F(PreviewPlaybackTest, PlayingFollowsTheAudioClockFrameByFrame) {
  controller->apply(project, false);
  ASSERT_TRUE(waitFor([&] { return shows(platform::kCMTimeZero); }));
  std::vector<std::pair<CMTime, CMTime>> presented;
  std::mutex mutex;
  controller->player().setPresentationObserver([&](const CMTime& frame, const CMTime& clockTime) {
    std::lock_guard lock(mutex);
    presented.emplace_back(frame, clockTime);
  });
  controller->play();
  // The clock moves one frame at a time (rounded up to the nanosecond); each step must show
  // exactly that frame.
  const auto start = clock.now();
  for (int k = 1; k < 30; ++k) {
    clock.advanceTo(start + std::chrono::nanoseconds((k * 1'000'000'000LL + 29) / 30));
    ASSERT_TRUE(playsForwardTo(k)) << "frame " << k;
    EXPECT_EQ(frameIndexOf(test::BGRAPixels(shown().buffer).at(10, 50)), k);
  }
  controller->pause();
  EXPECT_EQ(controller->player().statistics().dropped, 0);
  std::lock_guard lock(mutex);
  for (const auto& [frame, clockTime] : presented) {
    EXPECT_LE(std::abs(platform::CMTimeGetSeconds(frame - clockTime)), 1.0 / 30) << platform::CMTimeGetSeconds(frame);
  }
}

TEST_F(PreviewPlaybackTest, APausedPlayerThatLetsGoOfItsReaderKeepsItsPictureAndReadsAgainWhenAsked) {
  controller->apply(project, false);
  ASSERT_TRUE(waitFor([&] { return shows(platform::kCMTimeZero); }));
  auto& player = controller->player();
  controller->seek(CMTimeMake(20, 30));
  ASSERT_TRUE(waitFor([&] { return shows(CMTimeMake(20, 30)); }));
  const auto before = shown().buffer;
  player.setReleasesReaderWhilePaused(true);
  ASSERT_TRUE(waitFor([&] { return !player.holdsReader(); }));
  EXPECT_EQ(shown().buffer, before);

  // A seek reads the frame it asks for, then lets go again.
  controller->seek(CMTimeMake(37, 30));
  ASSERT_TRUE(waitFor([&] { return shows(CMTimeMake(37, 30)) && !player.holdsReader(); }));
  EXPECT_EQ(frameIndexOf(test::BGRAPixels(shown().buffer).at(32, 32)), 37);

  std::vector<CMTime> presented;
  std::mutex mutex;
  player.setPresentationObserver([&](const CMTime& frame, const CMTime&) {
    std::lock_guard lock(mutex);
    presented.push_back(frame);
  });
  const auto presentedOnce = [&] {
    std::lock_guard lock(mutex);
    return !presented.empty();
  };

  // Playing reads on from the frame shown: that frame again, then the next once the clock moves.
  controller->play();
  ASSERT_TRUE(waitFor(presentedOnce));
  EXPECT_TRUE(player.holdsReader());
  clock.advance(std::chrono::nanoseconds((1'000'000'000LL + 29) / 30));
  ASSERT_TRUE(playsForwardTo(38));
  EXPECT_EQ(frameIndexOf(test::BGRAPixels(shown().buffer).at(32, 32)), 38);
  controller->pause();
  ASSERT_TRUE(waitFor([&] { return !player.holdsReader(); }));
  const auto paused = shown();
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(presented, (std::vector<CMTime>{CMTimeMake(37, 30), CMTimeMake(38, 30)}));
    presented.clear();
  }

  // Turning it off reads again, showing nothing but the frame already on screen.
  player.setReleasesReaderWhilePaused(false);
  ASSERT_TRUE(waitFor(presentedOnce));
  player.setPresentationObserver({});
  EXPECT_TRUE(player.holdsReader());
  EXPECT_EQ(shown().time, paused.time);
  for (const auto& time : presented) EXPECT_EQ(time, paused.time);
}

// Play replaces the paused run, and J the forward one, while their threads still read. A replaced
// run's reader (its decoders and frame pools) goes as those threads end, not only once the run
// after it is replaced in turn: until then both readers would be held, through a whole run.
TEST_F(PreviewPlaybackTest, ARunReplacedWhileItReadsLetsGoOfItsReaderAsItsThreadsEnd) {
  install();
  auto& player = controller->player();
  const auto holdsOneReader = [&] {
    return actor.runUntil([&] { return player.readersHeld() == 1; }, std::chrono::seconds(10));
  };
  controller->play();
  const auto start = clock.now();
  for (int k = 1; k <= 10; ++k) {
    clock.advanceTo(start + std::chrono::nanoseconds((k * 1'000'000'000LL + 29) / 30));
    ASSERT_TRUE(playsForwardTo(k)) << "frame " << k;
  }
  EXPECT_TRUE(holdsOneReader()) << player.readersHeld() << " readers held playing forwards";
  player.setRate(-1.0f);
  waitUntilTheClockRuns();
  EXPECT_TRUE(holdsOneReader()) << player.readersHeld() << " readers held playing backwards";
  advanceFrames(1.5);
  ASSERT_TRUE(waitFor([&] { return shows(CMTimeMake(8, 30)); }));
  EXPECT_EQ(frameIndexOf(test::BGRAPixels(shown().buffer).at(32, 32)), 8);
}

using Command = PlaybackShuttle::Command;

// J, J J and J J J from a frame: the rate, the frames shown (each named by its pixels) as the
// clock passes the middle of each, nothing shown twice and nothing dropped, and near the start
// the stop on the first frame, which closes a run at -4x too.
TEST_F(PreviewPlaybackTest, ReverseShuttleShowsTheFramesTheClockAsksForAndStopsOnTheFirst) {
  struct Row {
    const char* name;
    double from;  // in frames; kFrames is the very end
    std::vector<Command> commands;
    float rate;
    std::vector<int> frames;
    bool reachesZero;
  };
  std::vector<Row> rows = {
      {"J", 40, {Command::reverse}, -1, {39, 38, 37, 36, 35}, false},
      {"J J", 40, {Command::reverse, Command::reverse}, -2, {38, 36, 34, 32}, false},
      {"J J J", 40, {Command::reverse, Command::reverse, Command::reverse}, -4, {36, 32, 28, 24}, false},
      {"J at the end", kFrames, {Command::reverse}, -1, {58, 57, 56}, false},
      {"J near the start", 3, {Command::reverse}, -1, {2, 1, 0}, true},
      {"J J J near the start", 10, {Command::reverse, Command::reverse, Command::reverse}, -4, {6, 2, 0}, true},
      {"J from 2x", 20, {Command::forward, Command::forward, Command::reverse}, -1, {19, 18}, false},
      {"J across windows", 33, {Command::reverse}, -1, {}, true},
  };
  rows.back().frames.resize(33);
  for (int k = 0; k < 33; ++k) rows.back().frames[k] = 32 - k;
  install();
  recordPresented();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const int first = std::min(static_cast<int>(row.from), kFrames - 1);
    seekAndShow(CMTimeMake(static_cast<std::int64_t>(row.from), 30), CMTimeMake(first, 30));
    forgetPresented();
    const auto dropped = controller->player().statistics().dropped;
    for (const auto command : row.commands) controller->shuttle(command);
    EXPECT_EQ(controller->player().rate(), row.rate);
    EXPECT_TRUE(controller->isPlaying.value());
    waitUntilTheClockRuns();
    double at = row.from;
    for (const int frame : row.frames) {
      advanceFrames((at - (frame + 0.5)) / -row.rate);
      at = frame + 0.5;
      ASSERT_TRUE(showsBackwards(frame, static_cast<int>(-row.rate))) << "frame " << frame;
      EXPECT_EQ(frameIndexOf(test::BGRAPixels(shown().buffer).at(32, 32)), frame);
      EXPECT_LT(controller->currentTime.value(), CMTimeMake(frame + 1, 30)) << "the playhead runs back";
    }
    if (row.reachesZero) {
      ASSERT_TRUE(stopsAtTheStart());
      EXPECT_EQ(controller->previewShuttle().step, PlaybackShuttle::Step::paused);
      EXPECT_EQ(controller->currentTime.value(), platform::kCMTimeZero);
      EXPECT_EQ(controller->player().rate(), 0.0f);
    } else {
      controller->shuttle(Command::pause);
      EXPECT_EQ(controller->currentTime.value(), CMTimeMake(row.frames.back(), 30)) << "K stands on the frame shown";
    }
    actor.runUntil([] { return false; }, std::chrono::milliseconds(3));
    EXPECT_TRUE(shows(CMTimeMake(row.frames.back(), 30)));
    EXPECT_EQ(controller->player().statistics().dropped, dropped);
    std::vector<CMTime> expected;
    for (const int frame : row.frames) expected.push_back(CMTimeMake(frame, 30));
    std::lock_guard lock(mutex);
    EXPECT_EQ(presented, expected);
  }
  controller->player().setPresentationObserver({});
}

// J again while J plays: the run goes on at -2x from where it stands, down every second frame,
// each with its own pixels, to the stop on the first.
TEST_F(PreviewPlaybackTest, JDuringABackwardRunSpeedsItUpAndStopsOnTheFirstFrame) {
  install();
  seekAndShow(CMTimeMake(16, 30), CMTimeMake(16, 30));
  controller->shuttle(Command::reverse);
  waitUntilTheClockRuns();
  double at = 16;
  for (const int frame : {15, 14}) {
    advanceFrames(at - (frame + 0.5));
    at = frame + 0.5;
    ASSERT_TRUE(showsBackwards(frame, 1)) << "frame " << frame;
  }
  controller->shuttle(Command::reverse);
  EXPECT_EQ(controller->player().rate(), -2.0f);
  waitUntilTheClockRuns();
  for (const int frame : {12, 10, 8, 6, 4, 2, 0}) {
    advanceFrames((at - (frame + 0.5)) / 2);
    at = frame + 0.5;
    ASSERT_TRUE(showsBackwards(frame, 2)) << "frame " << frame;
    EXPECT_EQ(frameIndexOf(test::BGRAPixels(shown().buffer).at(32, 32)), frame);
  }
  ASSERT_TRUE(stopsAtTheStart());
  EXPECT_EQ(controller->currentTime.value(), platform::kCMTimeZero);
}

// J while forward play runs: the frames it just showed are the first J needs, and they are the
// very pictures it showed (kept, not decoded again), in order, each with its own pixels; below
// them the reading goes on to the first frame. After a seek those kept before it never show.
TEST_F(PreviewPlaybackTest, JRightAfterForwardPlayShowsTheFramesItJustShowedInOrder) {
  install();
  recordPresented();
  struct Row {
    const char* name;
    CMTime start;  // forward play starts here
    bool seekFirst;
  };
  // A click on the timeline seldom lands on a frame's start: forward play from there goes on on
  // the frames' grid, the frames J shows.
  const std::vector<Row> rows = {{"straight after forward play", platform::kCMTimeZero, false},
                                 {"after a seek", platform::kCMTimeZero, true},
                                 {"from a time between two frames", CMTimeMake(1, 60), false}};
  for (const auto& [name, start, seekFirst] : rows) {
    SCOPED_TRACE(name);
    seekAndShow(start, start);
    constexpr int kTop = 20;
    // Held here, so no picture made later can take the memory of one of these.
    const auto forwardPictures = playTwiceAsFastTo(kTop);
    ASSERT_FALSE(HasFailure());
    if (seekFirst) {
      // A seek while playing goes on forwards, at 1x, from the frame asked for.
      seekAndShow(CMTimeMake(kTop, 30), CMTimeMake(kTop, 30));
      ASSERT_TRUE(waitFor([&] { return controller->player().rate() == 1.0f; }));
    }
    forgetPresented();
    const CMTime from = controller->player().currentTime();
    controller->shuttle(Command::reverse);
    ASSERT_EQ(controller->player().rate(), -1.0f);
    waitUntilTheClockRuns();
    double at = platform::CMTimeGetSeconds(from) * 30;
    std::vector<CMTime> expected;
    for (int frame = kTop - 1; frame >= 0; --frame) {
      advanceFrames(at - (frame + 0.5));
      at = frame + 0.5;
      ASSERT_TRUE(showsBackwards(frame, 1)) << "frame " << frame;
      const auto picture = shown().buffer;
      EXPECT_EQ(frameIndexOf(test::BGRAPixels(picture).at(32, 32)), frame);
      // The first frame closes every run and is read for it.
      if (frame > 0) {
        EXPECT_EQ(picture == forwardPictures.at(frame), !seekFirst) << "frame " << frame;
      }
      expected.push_back(CMTimeMake(frame, 30));
    }
    ASSERT_TRUE(stopsAtTheStart());
    std::lock_guard lock(mutex);
    EXPECT_EQ(presented, expected);
  }
  controller->player().setPresentationObserver({});
}

// J J while forward play runs: -2x starts with the kept pictures on its grid, and the kept ones
// off it are let go at once rather than held until the clock has passed them.
TEST_F(PreviewPlaybackTest, JJRightAfterForwardPlayShowsTheKeptFramesOnItsGridAndLetsGoOfTheRest) {
  install();
  seekAndShow(platform::kCMTimeZero, platform::kCMTimeZero);
  constexpr int kTop = 20;
  std::map<int, std::weak_ptr<platform::PixelBuffer>> forwardPictures;
  for (const auto& [frame, picture] : playTwiceAsFastTo(kTop)) forwardPictures[frame] = picture;
  ASSERT_FALSE(HasFailure());
  controller->shuttle(Command::reverse);
  controller->shuttle(Command::reverse);
  ASSERT_EQ(controller->player().rate(), -2.0f);
  EXPECT_TRUE(waitFor([&] {
    for (int frame = kTop - 1; frame > 0; frame -= 2)
      if (!forwardPictures[frame].expired()) return false;
    return true;
  })) << "the kept frames off the -2x grid are still held";
  waitUntilTheClockRuns();
  double at = platform::CMTimeGetSeconds(controller->player().currentTime()) * 30;
  for (int frame = kTop - 2; frame >= 2; frame -= 2) {
    advanceFrames((at - (frame + 0.5)) / 2);
    at = frame + 0.5;
    ASSERT_TRUE(showsBackwards(frame, 2)) << "frame " << frame;
    EXPECT_EQ(shown().buffer, forwardPictures[frame].lock()) << "frame " << frame;
    EXPECT_EQ(frameIndexOf(test::BGRAPixels(shown().buffer).at(32, 32)), frame);
  }
}

// Forward play that fell behind (a busy machine): it showed every other frame, and the clock is
// well past the last it showed when J comes. The run turns round at the picture on screen and
// goes down through the very pictures forward play showed, passing over those it passed over,
// rather than waiting at the clock for frames read afresh.
TEST_F(PreviewPlaybackTest, JAfterForwardPlayThatFellBehindTurnsRoundAtThePictureOnScreen) {
  install();
  recordPresented();
  seekAndShow(platform::kCMTimeZero, platform::kCMTimeZero);
  controller->shuttle(Command::forward);
  controller->shuttle(Command::forward);
  waitUntilTheClockRuns();
  constexpr int kTop = 20;
  std::map<int, std::shared_ptr<platform::PixelBuffer>> forwardPictures;
  const auto start = clock.now();
  // At 2x a frame time of the clock is half one of the wall.
  const auto wallAt = [&](int frame) { return start + std::chrono::nanoseconds((frame * 1'000'000'000LL + 59) / 60); };
  for (int frame = 2; frame <= kTop; frame += 2) {
    clock.advanceTo(wallAt(frame));
    ASSERT_TRUE(waitFor([&] { return shows(CMTimeMake(frame, 30)); })) << "frame " << frame;
    forwardPictures[frame] = shown().buffer;
  }
  forgetPresented();
  // The clock runs on past the picture, which has not come yet. (The presenter may show a frame
  // read ahead before J comes: no further on than forward play passes over and J still goes
  // down through what it showed.)
  constexpr int kClockAhead = 4;
  clock.advanceTo(wallAt(kTop + kClockAhead));
  controller->shuttle(Command::reverse);
  ASSERT_EQ(controller->player().rate(), -1.0f);
  const int onScreen = static_cast<int>(std::lround(platform::CMTimeGetSeconds(shown().time) * 30));
  ASSERT_LE(onScreen, kTop + kClockAhead);
  const double turnedAt = platform::CMTimeGetSeconds(controller->player().currentTime()) * 30;
  EXPECT_TRUE(turnedAt >= onScreen && turnedAt < onScreen + 1) << "J turned round at frame " << turnedAt;
  waitUntilTheClockRuns();
  double at = turnedAt;
  std::vector<CMTime> expected;
  for (int frame = kTop - 2; frame >= 2; frame -= 2) {
    advanceFrames(at - (frame + 0.5));
    at = frame + 0.5;
    ASSERT_TRUE(showsBackwards(frame, 1)) << "frame " << frame;
    EXPECT_EQ(shown().buffer, forwardPictures.at(frame)) << "frame " << frame;
    expected.push_back(CMTimeMake(frame, 30));
  }
  // Below the frames kept, every frame is read.
  for (int frame = 1; frame >= 0; --frame) {
    advanceFrames(at - (frame + 0.5));
    at = frame + 0.5;
    ASSERT_TRUE(showsBackwards(frame, 1)) << "frame " << frame;
    EXPECT_EQ(frameIndexOf(test::BGRAPixels(shown().buffer).at(32, 32)), frame);
    expected.push_back(CMTimeMake(frame, 30));
  }
  ASSERT_TRUE(stopsAtTheStart());
  controller->player().setPresentationObserver({});
  std::lock_guard lock(mutex);
  // Frames forward play read after the last it kept may come before J: those above it go.
  std::vector<CMTime> below;
  for (const auto& time : presented)
    if (platform::CMTimeCompare(time, CMTimeMake(kTop, 30)) < 0) below.push_back(time);
  EXPECT_EQ(below, expected);
}

// Stopping with the clock well past the frames read so far (a busy machine): the picture is the
// frame of the published playhead, pixel for pixel what a seek there shows, in either direction.
TEST_F(PreviewPlaybackTest, AStoppedPreviewShowsTheFrameOfItsPlayheadAsASeekThereWould) {
  struct Row {
    const char* name;
    std::vector<Command> commands;
    double wallFrames;  // the clock moves on at once by this many frame times
  };
  const std::vector<Row> rows = {
      {"L then K", {Command::forward}, 9.3},
      {"L L then K", {Command::forward, Command::forward}, 5.3},
      {"J then K", {Command::reverse}, 9.3},
      {"J J J then K", {Command::reverse, Command::reverse, Command::reverse}, 5.3},
      {"L then Space", {Command::forward}, 2.6},
  };
  install();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    seekAndShow(CMTimeMake(30, 30), CMTimeMake(30, 30));
    for (const auto command : row.commands) controller->shuttle(command);
    waitUntilTheClockRuns();
    advanceFrames(row.wallFrames);
    if (controller->player().rate() == 1.0f) {
      constexpr int kRate = platform::AudioOutput::kSampleRate;
      const CMTime reached = CMTimeMake(std::llround((30 + row.wallFrames) / 30 * kRate), kRate);
      ASSERT_TRUE(waitFor([&] {
        catchUpTo(reached);
        return platform::CMTimeCompare(controller->player().currentTime(), reached) >= 0;
      }));
    }
    controller->shuttle(row.name == std::string("L then Space") ? Command::space : Command::pause);
    ASSERT_FALSE(controller->isPlaying.value());
    const CMTime playhead = controller->currentTime.value();
    EXPECT_NE(playhead, CMTimeMake(30, 30)) << "the playhead moved";
    ASSERT_TRUE(waitFor([&] { return shows(playhead); })) << platform::CMTimeGetSeconds(playhead);
    const int frame = static_cast<int>(std::floor(platform::CMTimeGetSeconds(playhead) * 30 + 1e-9));
    EXPECT_EQ(frameIndexOf(test::BGRAPixels(shown().buffer).at(32, 32)), frame);
    // The still of the paused picture takes it as it is.
    EXPECT_EQ(controller->player().frameShownAt(playhead), shown().buffer);
    const auto stopped = shownPixels();
    seekAndShow(platform::kCMTimeZero, platform::kCMTimeZero);
    seekAndShow(playhead, playhead);
    EXPECT_EQ(shownPixels(), stopped);
  }
}

// The frame on screen serves a still of the paused picture only as the current item's own at
// the time asked: not for another time, nor while the item before is still on screen.
TEST_F(PreviewPlaybackTest, TheFrameOnScreenServesAStillOnlyAsTheCurrentItemsOwn) {
  install();
  seekAndShow(CMTimeMake(20, 30), CMTimeMake(20, 30));
  auto& player = controller->player();
  EXPECT_EQ(player.frameShownAt(CMTimeMake(20, 30)), shown().buffer);
  EXPECT_EQ(player.frameShownAt(CMTimeMake(21, 30)), nullptr);
  const auto item = player.currentItem();
  auto again = platform::PlayerItem::make(item->asset());
  again->setVideoComposition(item->videoComposition());
  const auto before = shown().buffer;
  player.replaceCurrentItem(again);
  // Its first frame takes a decode; until then the picture up is the item before's.
  if (shown().buffer == before) {
    EXPECT_EQ(player.frameShownAt(CMTimeMake(20, 30)), nullptr);
  }
  ASSERT_TRUE(waitFor([&] { return shown().buffer != before; }));
  EXPECT_EQ(player.frameShownAt(CMTimeMake(20, 30)), shown().buffer);
}

// At -2x and -4x a frame stays on screen while the clock passes the frames between it and the
// next one down. K there stands on the frame on screen: the playhead takes its time at once, and
// nothing is read or shown again, whether the clock is on that frame or below it.
TEST_F(PreviewPlaybackTest, KDuringAFasterBackwardRunStandsOnTheFrameOnScreen) {
  struct Row {
    int speed;
    double clock;  // in frames, where K comes
    int frame;     // the one on screen then
  };
  const std::vector<Row> rows = {
      {2, 38.5, 38}, {2, 37.5, 38}, {2, 37.01, 38}, {2, 30.2, 30}, {2, 29.9, 30},
      {4, 36.5, 36}, {4, 35.5, 36}, {4, 33.2, 36}, {4, 28.7, 28}, {4, 25.1, 28},
  };
  constexpr int kFrom = 40;
  install();
  recordPresented();
  for (const auto& row : rows) {
    SCOPED_TRACE("-" + std::to_string(row.speed) + "x, K at frame " + std::to_string(row.clock));
    seekAndShow(CMTimeMake(kFrom, 30), CMTimeMake(kFrom, 30));
    for (int n = 1; n <= row.speed; n *= 2) controller->shuttle(Command::reverse);
    ASSERT_EQ(controller->player().rate(), -static_cast<float>(row.speed));
    waitUntilTheClockRuns();
    advanceFrames((kFrom - row.clock) / row.speed);
    ASSERT_TRUE(waitFor([&] { return shows(CMTimeMake(row.frame, 30)); }));
    {
      std::lock_guard lock(mutex);
      presented.clear();
    }
    controller->shuttle(Command::pause);
    ASSERT_FALSE(controller->isPlaying.value());
    EXPECT_EQ(controller->currentTime.value(), CMTimeMake(row.frame, 30));
    EXPECT_TRUE(shows(controller->currentTime.value())) << "the picture on screen is the playhead's";
    actor.runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(shows(CMTimeMake(row.frame, 30)));
    EXPECT_EQ(frameIndexOf(test::BGRAPixels(shown().buffer).at(32, 32)), row.frame);
    std::lock_guard lock(mutex);
    EXPECT_TRUE(presented.empty()) << presented.size() << " frames shown after K, the first "
                                   << platform::CMTimeGetSeconds(presented.front()) * 30;
  }
  controller->player().setPresentationObserver({});

  // The picture K stood on is the one a seek there shows.
  const auto stopped = shownPixels();
  const CMTime playhead = controller->currentTime.value();
  seekAndShow(platform::kCMTimeZero, platform::kCMTimeZero);
  seekAndShow(playhead, playhead);
  EXPECT_EQ(shownPixels(), stopped);
}

// The frame a counting clip's picture names (BGRAPixels run up).
int frameCodeOf(const test::BGRAPixels& pixels) {
  return test::countedFrame(pixels.width(), pixels.height(),
                            [&](int x, int y) { return pixels.at(x, pixels.height() - 1 - y).g; });
}

// Backwards over sources whose key frames lie far apart, the frames decoded on the way to one
// window are kept for the windows below: every frame of the grid is still shown once, in order,
// with its own pixels, across key frames and at each speed.
TEST_F(PreviewPlaybackTest, ReverseOverDistantKeyFramesShowsEveryFrameOnceWithItsOwnPixels) {
  installDistantKeyFrames();
  recordPresented();
  for (const int speed : {1, 2, 4}) {
    SCOPED_TRACE(speed);
    seekAndShow(CMTimeMake(kLongFrames - 1, 30), CMTimeMake(kLongFrames - 1, 30));
    forgetPresented();
    for (int n = 1; n <= speed; n *= 2) controller->shuttle(Command::reverse);
    ASSERT_EQ(controller->player().rate(), -static_cast<float>(speed));
    waitUntilTheClockRuns();
    std::vector<int> frames;
    for (int k = kLongFrames - 1 - speed; k > 0; k -= speed) frames.push_back(k);
    frames.push_back(0);
    double at = kLongFrames - 1;
    for (const int frame : frames) {
      advanceFrames((at - (frame + 0.5)) / speed);
      at = frame + 0.5;
      ASSERT_TRUE(showsBackwards(frame, speed)) << "frame " << frame;
      EXPECT_EQ(frameCodeOf(test::BGRAPixels(shown().buffer)), frame);
    }
    ASSERT_TRUE(stopsAtTheStart());
    std::vector<CMTime> expected;
    for (const int frame : frames) expected.push_back(CMTimeMake(frame, 30));
    std::lock_guard lock(mutex);
    // Between the keys, a slower run may show the start frame again before the faster starts.
    std::erase(presented, CMTimeMake(kLongFrames - 1, 30));
    EXPECT_EQ(presented, expected);
  }
  controller->player().setPresentationObserver({});
}

// Paused on the frame a seek showed, far past its key frame, the player reads the pass J starts
// with while it stands there, with a reader of its own; J takes that reading over and shows the
// frames below with their own pixels, past what was read while paused and across the key frame.
// Play, or an export that asks the paused preview to let go of its reader, ends such a reading
// instead, and while the preview lets go none begins.
TEST_F(PreviewPlaybackTest, APausedPlayerReadsAheadForJAndLetsGoOfThatForAnythingElse) {
  installDistantKeyFrames();
  auto& player = controller->player();
  const auto holds = [&](std::size_t readers) {
    return actor.runUntil([&] { return player.readersHeld() == readers; }, std::chrono::seconds(30));
  };
  seekAndShow(CMTimeMake(kLongFrames - 1, 30), CMTimeMake(kLongFrames - 1, 30));
  ASSERT_TRUE(holds(2)) << player.readersHeld() << " readers held paused";
  const auto readAhead = player.statistics().backwardRunsReadAhead;
  controller->shuttle(Command::reverse);
  waitUntilTheClockRuns();
  EXPECT_EQ(player.statistics().backwardRunsReadAhead, readAhead + 1);
  double at = kLongFrames - 1;
  for (int frame = kLongFrames - 2; frame > 90; --frame) {
    advanceFrames(at - (frame + 0.5));
    at = frame + 0.5;
    ASSERT_TRUE(showsBackwards(frame, 1)) << "frame " << frame;
    EXPECT_EQ(frameCodeOf(test::BGRAPixels(shown().buffer)), frame);
  }
  EXPECT_TRUE(holds(1)) << player.readersHeld() << " readers held playing backwards";
  controller->shuttle(Command::pause);

  seekAndShow(CMTimeMake(130, 30), CMTimeMake(130, 30));
  ASSERT_TRUE(holds(2));
  controller->play();
  EXPECT_TRUE(holds(1)) << player.readersHeld() << " readers held playing forwards";
  controller->pause();

  seekAndShow(CMTimeMake(120, 30), CMTimeMake(120, 30));
  ASSERT_TRUE(holds(2));
  player.setReleasesReaderWhilePaused(true);
  EXPECT_TRUE(holds(0)) << player.readersHeld() << " readers held by a preview that lets go";
  controller->seek(CMTimeMake(110, 30));
  ASSERT_TRUE(waitFor([&] { return shows(CMTimeMake(110, 30)) && player.readersHeld() == 0; }));
  actor.runUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(player.readersHeld(), 0u);
  EXPECT_EQ(player.statistics().backwardRunsReadAhead, readAhead + 1);
}

// A pass read ahead that nobody asks for within the player's allowance (here a millisecond) gives
// up and lets go of its reader; J then reads afresh, the same frames.
TEST_F(PreviewPlaybackTest, AReadingAheadNobodyAsksForInTimeGivesUp) {
  PlaybackController::Collaborators c;
  c.player.clock = &clock;
  c.player.mainActor = &actor;
  c.player.audioOutput = audio;
  c.player.longestUnaskedWarmup = std::chrono::milliseconds(1);
  controller = std::make_shared<PlaybackController>(std::move(c));
  installDistantKeyFrames();
  auto& player = controller->player();
  const auto before = player.statistics();
  seekAndShow(CMTimeMake(kLongFrames - 1, 30), CMTimeMake(kLongFrames - 1, 30));
  ASSERT_TRUE(waitFor([&] {
    return player.statistics().readingsAheadGivenUp == before.readingsAheadGivenUp + 1 && player.readersHeld() == 1;
  })) << player.readersHeld() << " readers held";
  controller->shuttle(Command::reverse);
  waitUntilTheClockRuns();
  double at = kLongFrames - 1;
  for (int frame = kLongFrames - 2; frame > kLongFrames - 5; --frame) {
    advanceFrames(at - (frame + 0.5));
    at = frame + 0.5;
    ASSERT_TRUE(showsBackwards(frame, 1)) << "frame " << frame;
    EXPECT_EQ(frameCodeOf(test::BGRAPixels(shown().buffer)), frame);
  }
  EXPECT_EQ(player.statistics().backwardRunsReadAhead, before.backwardRunsReadAhead);
}

// The wall runs well ahead of a backward run whose first window has come in time (the clock
// waits for it): the frames queued are passed by, and the clock then stands on the last of them
// while the window below is still read, instead of running on past it (its frames decoded only
// to be thrown away). From there each frame below is shown in turn, with its own pixels.
TEST_F(PreviewPlaybackTest, ABackwardClockStandsForAWindowThatComesLateAfterOnesInTime) {
  installDistantKeyFrames();
  seekAndShow(CMTimeMake(kLongFrames - 1, 30), CMTimeMake(kLongFrames - 1, 30));
  controller->shuttle(Command::reverse);
  waitUntilTheClockRuns();
  advanceFrames(20);
  actor.runUntil([] { return false; }, std::chrono::seconds(1));
  const int stood = frameCodeOf(test::BGRAPixels(shown().buffer));
  EXPECT_GT(stood, kLongFrames - 1 - 20);
  const CMTime clock = controller->player().currentTime();
  EXPECT_TRUE(platform::CMTimeCompare(clock, CMTimeMake(stood, 30)) >= 0 &&
              platform::CMTimeCompare(clock, CMTimeMake(stood + 1, 30)) < 0)
      << "the clock ran on to frame " << platform::CMTimeGetSeconds(clock) * 30 << " past frames still read";
  for (int frame = stood - 1; frame > stood - 6; --frame) {
    advanceFrames(1);
    ASSERT_TRUE(showsBackwards(frame, 1)) << "frame " << frame;
    EXPECT_EQ(frameCodeOf(test::BGRAPixels(shown().buffer)), frame);
  }
}

// A wall that runs far faster than the frames below can be read, as on a machine that cannot
// keep up: the clock stands for late windows for no more than its allowance (a tenth of the
// run, over at least 8 s), then runs on and frames are dropped instead; the frames shown go
// down in order.
TEST_F(PreviewPlaybackTest, ABackwardRunThatCannotKeepUpDropsFramesAndKeepsItsRate) {
  installDistantKeyFrames();
  seekAndShow(CMTimeMake(kLongFrames - 1, 30), CMTimeMake(kLongFrames - 1, 30));
  std::vector<int> codes;
  controller->player().setPresentationObserver([&](const CMTime& frame, const CMTime&) {
    std::lock_guard lock(mutex);
    presented.push_back(frame);
  });
  controller->shuttle(Command::reverse);
  waitUntilTheClockRuns();
  // 3 s of wall, a frame time at a time, each given a moment of real time to read in: faster
  // than 1080p frames are read backwards here, above all in the sanitizer tree.
  for (int step = 0; step < 90; ++step) {
    advanceFrames(1);
    actor.runUntil([] { return false; }, std::chrono::milliseconds(10));
    codes.push_back(frameCodeOf(test::BGRAPixels(shown().buffer)));
  }
  const double moved = double(kLongFrames - 1) / 30 - platform::CMTimeGetSeconds(controller->player().currentTime());
  // A run's first 8 s allow it to stand for 0.8 s, and some steps of the wall more: the
  // presenter looks at the wall between its own ticks, and a stand goes back up to the frame on
  // screen. A clock that stood as long as the frames took stood well over a second.
  EXPECT_GE(moved, 3 - 0.8 - 0.3) << "the playhead stood for " << 3 - moved << " s of 3";
  controller->player().setPresentationObserver({});
  std::lock_guard lock(mutex);
  for (std::size_t k = 1; k < presented.size(); ++k)
    EXPECT_LT(platform::CMTimeCompare(presented[k], presented[k - 1]), 0) << "frame " << k << " went back up";
  for (std::size_t k = 1; k < codes.size(); ++k) EXPECT_LE(codes[k], codes[k - 1]);
}

class OpenGopPreviewTest : public PreviewPlaybackTest, public ::testing::WithParamInterface<test::OpenGopSource> {};

// A seek, a stop and J show each frame with its own pixels, the leading pictures too: with key
// frames 50 apart (backward reading decodes each window afresh) and 100 apart (it keeps what
// it decodes on the way).
TEST_P(OpenGopPreviewTest, EveryFrameShowsItsOwnPicture) {
  const int frames = 2 * GetParam().keyInterval + 20;
  const auto& clip = test::openGopClip(GetParam());
  const std::vector<int> leading = test::leadingPictures(clip);
  ASSERT_FALSE(leading.empty()) << "the clip has open GOPs";
  install(clip, frames, 64, 64);
  const auto showsItsOwn = [&](int frame) {
    ASSERT_TRUE(waitFor([&] { return shows(CMTimeMake(frame, 30)); })) << "frame " << frame;
    EXPECT_EQ(frameCodeOf(test::BGRAPixels(shown().buffer)), frame);
  };

  for (int frame = frames - 1; frame >= 0; --frame) {
    controller->seek(CMTimeMake(frame, 30));
    showsItsOwn(frame);
  }

  // Stopped on a leading picture with the clock past the frames read, coming from either side.
  for (const int frame : leading) {
    for (const auto command : {Command::forward, Command::reverse}) {
      const int from = command == Command::forward ? std::max(frame - 4, 0) : std::min(frame + 4, frames - 1);
      seekAndShow(CMTimeMake(from, 30), CMTimeMake(from, 30));
      controller->shuttle(command);
      waitUntilTheClockRuns();
      advanceFrames(std::abs(frame + 0.5 - from));
      controller->shuttle(Command::pause);
      const CMTime playhead = controller->currentTime.value();
      ASSERT_EQ(std::floor(platform::CMTimeGetSeconds(playhead) * 30 + 1e-9), frame);
      ASSERT_TRUE(waitFor([&] { return shows(playhead); })) << "frame " << frame;
      EXPECT_EQ(frameCodeOf(test::BGRAPixels(shown().buffer)), frame);
    }
  }

  seekAndShow(CMTimeMake(frames - 1, 30), CMTimeMake(frames - 1, 30));
  controller->shuttle(Command::reverse);
  waitUntilTheClockRuns();
  advanceFrames(0.5);
  for (int frame = frames - 2; frame >= 0; --frame) {
    ASSERT_TRUE(showsBackwards(frame, 1)) << "frame " << frame;
    EXPECT_EQ(frameCodeOf(test::BGRAPixels(shown().buffer)), frame);
    if (frame > 0) advanceFrames(1);
  }
  ASSERT_TRUE(stopsAtTheStart());
}

INSTANTIATE_TEST_SUITE_P(Sources, OpenGopPreviewTest, ::testing::ValuesIn(test::openGopSources()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamrin
