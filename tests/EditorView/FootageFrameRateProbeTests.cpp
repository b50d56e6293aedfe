// The footage probe on real files: NTSC and PAL clips, an audio-only file, a FIFO and a folder
// named as footage, and the once-per-source and cancellation rules.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>

#include "Engine/Timeline/TimelineFixtures.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Support/BackgroundWork.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"
#include "UI/EditorView/FootageFrameRateProbe.h"

namespace tamrin {
namespace {

// Makes the sample files on construction, each clip one second long. `dir` has to stay the first
// member: the paths are built from it in declaration order, and the constructor's commands need
// all of them.
struct ProbeClips {
  test::TempDir dir{"tamrin-footage"};
  std::filesystem::path ntsc = dir / "ntsc.mp4";
  std::filesystem::path pal = dir / "pal.mov";
  std::filesystem::path audio = dir / "tone.m4a";
  std::filesystem::path fifo = dir / "pipe.mov";
  std::filesystem::path folder = dir / "folder.mov";
  ProbeClips() {
    test::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=s=96x64:r=30000/1001:d=1 -c:v libx264 -pix_fmt yuv420p '" +
                     ntsc.string() + "'");
    test::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=s=96x64:r=25:d=1 -c:v libx264 -pix_fmt yuv420p '" +
                     pal.string() + "'");
    test::runCommand("ffmpeg -v error -y -f lavfi -i sine=d=1 -c:a aac '" + audio.string() + "'");
    // Nothing opens the pipe for writing, so a plain blocking open for reading would hang here.
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);
  }
};
// Built on the first call and shared from then on, so ffmpeg runs once per process; no test may
// alter the files.
const ProbeClips& clips() {
  static const ProbeClips made;
  return made;
}

// Goes straight to the file reader, past anything a probe remembers. It blocks until the answer is
// there, so a reader stuck on the FIFO would hang the test.
std::optional<FrameRate> read(const std::filesystem::path& file) {
  return platform::syncWait(FootageFrameRateProbe::readRate(MediaReference::make(file)));
}

TEST(FootageFrameRateProbe, ReadsAndSnapsRealFootage) {
  EXPECT_EQ(read(clips().ntsc), FrameRate(30, true));
  EXPECT_EQ(read(clips().pal), FrameRate(25, false));
  EXPECT_EQ(read(clips().audio), std::nullopt);
  EXPECT_EQ(read(clips().dir / "missing.mov"), std::nullopt);
  // Named as footage, a FIFO or a folder is no rate, and the read never waits on a writer.
  EXPECT_EQ(read(clips().fifo), std::nullopt);
  EXPECT_EQ(read(clips().folder), std::nullopt);
}

TEST(FootageFrameRateProbe, SnappingKeepsToTheSupportedWindow) {
  // 29.97 × 1.001 is almost 30 and 23.976 × 1.001 almost 24, so both snap to the whole rate with
  // the flag set; 25 is whole already and keeps it clear.
  EXPECT_EQ(FootageFrameRateProbe::snapped(29.97), FrameRate(30, true));
  EXPECT_EQ(FootageFrameRateProbe::snapped(23.976), FrameRate(24, true));
  EXPECT_EQ(FootageFrameRateProbe::snapped(25), FrameRate(25, false));
  // NaN needs its own case: it compares false with both ends of a range, so a check that only
  // rejects values below or above would let it pass.
  for (const double rejected : {0.0, 0.5, 1000.5, -30.0, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity()})
    EXPECT_EQ(FootageFrameRateProbe::snapped(rejected), std::nullopt) << rejected;
  EXPECT_TRUE(FootageFrameRateProbe::snapped(1));
  EXPECT_TRUE(FootageFrameRateProbe::snapped(1000));
}

class ProbeTest : public ::testing::Test {
 protected:
  ProbeTest() { platform::MainActor::setShared(&actor); }
  // Background work may still hop to the actor, so it is settled before the shared pointer is
  // cleared. Members are destroyed after this body, which keeps `actor` and `reads` alive until
  // then.
  ~ProbeTest() override {
    test::settleBackgroundWork(actor);
    platform::MainActor::setShared(nullptr);
  }
  // A reader that counts its reads and answers `rate`.
  std::shared_ptr<FootageFrameRateProbe> countingProbe(std::optional<FrameRate> rate) {
    // The coroutine reaches `this` and `rate` through the lambda's captures, not through copies of
    // its own, so the lambda must outlive any read it starts.
    return std::make_shared<FootageFrameRateProbe>([this, rate](MediaReference) -> platform::Task<std::optional<FrameRate>> {
      ++reads;
      co_await platform::resumeOn(platform::WorkerPool::shared());
      co_return rate;
    });
  }
  // Runs a task to its end by turning the manual actor. The outcome is dropped, so a cancelled
  // task counts as finished too; callers check what the probe published.
  void run(platform::Task<void> task, std::optional<platform::CancellationToken> token = std::nullopt) {
    bool done = false;
    if (token) task = std::move(task).withCancellation(*token);
    platform::detach(std::move(task), actor, [&done](platform::Outcome<void>) { done = true; });
    ASSERT_TRUE(actor.runUntil([&] { return done; }));
  }

  platform::ManualMainActor actor;
  std::atomic<int> reads{0};
};

TEST_F(ProbeTest, MeasuresEachSourceOnceAndFailuresAreRemembered) {
  const auto a = MediaReference::make(clips().ntsc);
  const auto b = MediaReference::make(clips().pal);
  auto failing = countingProbe(std::nullopt);
  run(failing->measure(a));
  // Two layers: the outer optional says that a source was measured, the inner `rate` that no rate
  // came of it.
  ASSERT_TRUE(failing->measurement.value());
  EXPECT_EQ(failing->measurement.value()->rate, std::nullopt);
  run(failing->measure(a));
  EXPECT_EQ(reads, 1) << "a failed read is not retried";
  // Reading `b` pushes out the result for `a`, so `a` is read again: 1 + 1 + 1 = 3.
  run(failing->measure(b));
  run(failing->measure(a));
  EXPECT_EQ(reads, 3) << "only the last measurement is kept";
  run(failing->measure(std::nullopt));
  EXPECT_EQ(failing->measurement.value(), std::nullopt);
}

TEST_F(ProbeTest, ACancelledMeasurementPublishesNothing) {
  auto probe = countingProbe(FrameRate(25, false));
  platform::CancellationToken token;
  // Cancelled before the task starts, so the result does not hang on timing.
  token.cancel();
  run(probe->measure(MediaReference::make(clips().pal)), token);
  EXPECT_EQ(probe->measurement.value(), std::nullopt);
}

TEST_F(ProbeTest, TheRateCountsOnlyForTheProjectsCurrentFootage) {
  auto probe = std::make_shared<FootageFrameRateProbe>();
  VideoClip clip(platform::UUID::random(), MediaReference::make(clips().ntsc), platform::kCMTimeZero,
                 platform::CMTimeMake(1, 1), platform::kCMTimeZero);
  auto project = test::projectWith({test::trackOf(VideoTrack::Kind::video, {clip})});
  run(probe->measure(FootageFrameRateProbe::firstVideoSource(project)));
  EXPECT_EQ(FootageFrameRateProbe::freshRate(project, probe->measurement.value()), FrameRate(30, true));
  // Another file first: the old measurement no longer speaks for the footage.
  project.tracks[0].clips[0].source = MediaReference::make(clips().pal);
  // No new measurement ran, so the stored one still belongs to the NTSC file while the project now
  // starts with the PAL one.
  EXPECT_EQ(FootageFrameRateProbe::freshRate(project, probe->measurement.value()), std::nullopt);
  EXPECT_EQ(FootageFrameRateProbe::firstVideoSource(VideoProject()), std::nullopt);
  EXPECT_EQ(FootageFrameRateProbe::taggedRate(probe->measurement.value(), std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tamrin
