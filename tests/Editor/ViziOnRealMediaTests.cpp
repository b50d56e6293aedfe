#include <cmath>

#include "Editor/CommandFixture.h"
#include "Support/MediaFixtures.h"

namespace tamrin::test {
namespace {

using platform::CMTime;

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Songs and clips made once for the suite with sox and ffmpeg.
class ViziOnRealMedia : public CommandFixture {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("tamrin-vizi-media");
    clicks(path("clicks120.wav"), 0.5, 0, 12);
    clicks(path("clicks100.wav"), 0.6, 0.3, 12);
    // Ten quiet seconds, five loud ones, ten quiet again.
    runCommand("sox -n -r 44100 -c 1 " + quoted(path("quiet.wav")) + " synth 10 sine 440 vol 0.03");
    runCommand("sox -n -r 44100 -c 1 " + quoted(path("loud.wav")) + " synth 5 pinknoise vol 0.9");
    runCommand("sox " + quoted(path("quiet.wav")) + " " + quoted(path("loud.wav")) + " " + quoted(path("quiet.wav")) +
               " " + quoted(path("song.wav")));
    for (const double length : {3.5, 0.5, 6.0, 8.0}) video(length);
    runCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=30 -i " +
               quoted(path("clicks120.wav")) + " -t 10 -c:v libx264 -pix_fmt yuv420p -c:a aac " +
               quoted(path("clicking.mp4")));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::filesystem::path path(const std::string& name) { return *dir_ / name; }
  static std::filesystem::path videoPath(double length) { return path("clip" + std::to_string(length) + ".mp4"); }

  // A 20 ms tone every `period` seconds from `first`, `length` seconds in all.
  static void clicks(const std::filesystem::path& out, double period, double first, double length) {
    const auto beat = out.string() + ".beat.wav";
    runCommand("sox -n -r 44100 -c 1 '" + beat + "' synth 0.02 sine 1000 pad 0 " + std::to_string(period - 0.02));
    const int repeats = static_cast<int>(std::llround((length - first) / period)) - 1;
    runCommand("sox '" + beat + "' " + quoted(out) + " repeat " + std::to_string(repeats) + " pad " +
               std::to_string(first) + " 0");
  }
  static void video(double length) {
    runCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=30 -t " +
               std::to_string(length) + " -c:v libx264 -pix_fmt yuv420p " + quoted(videoPath(length)));
  }
  static VideoClip clipOf(const std::filesystem::path& file, double length) {
    return VideoClip(platform::UUID::random(), MediaReference::make(file), platform::kCMTimeZero,
                     platform::CMTimeMakeWithSeconds(length, 600), platform::kCMTimeZero);
  }

  void openClips(const std::vector<VideoClip>& clips) {
    VideoProject project;
    VideoTrack track;
    CMTime at = platform::kCMTimeZero;
    for (VideoClip clip : clips) {
      clip.timelineStart = CodableCMTime(at);
      at = at + clip.duration.cmTime();
      track.clips.push_back(clip);
    }
    project.tracks.push_back(track);
    state->installReplacementProject(project);
  }
  bool detect() {
    state->autoDetectBPM(std::make_shared<DefaultTempoEstimator>());
    return actor.runUntil([&] { return !state->isDetectingBPM(); }, std::chrono::seconds(60));
  }
  static double distanceToClick(double t, double period, double first) {
    const double k = std::round((t - first) / period);
    return std::abs(t - (first + k * period));
  }

 private:
  static inline TempDir* dir_ = nullptr;
};

TEST_F(ViziOnRealMedia, AGeneratedReelCutsOnTheClicksOfTheSong) {
  openClips({clipOf(videoPath(3.5), 3.5), clipOf(videoPath(0.5), 0.5), clipOf(videoPath(6.0), 6),
             clipOf(videoPath(8.0), 8)});
  state->setMusic(path("clicks120.wav"));
  ASSERT_TRUE(detect());
  ASSERT_TRUE(state->project().beatGrid) << status();
  EXPECT_NEAR(state->project().beatGrid->bpm, 120, 0.5);
  EXPECT_LT(distanceToClick(state->project().beatGrid->offset.cmTime().seconds(), 0.5, 0), 0.011);

  state->generateVizi(ViziStyleLibrary::fastPunchy());
  ASSERT_TRUE(actor.runUntil([&] { return !state->isGeneratingVizi(); }, std::chrono::seconds(60)));
  const auto& cuts = state->project().tracks[0].clips;
  ASSERT_GE(cuts.size(), 12u) << status();  // the song lasts 12 s
  const double halfFrame = 0.5 / 30;
  for (const VideoClip& clip : cuts) {
    EXPECT_LE(distanceToClick(clip.timelineStart.cmTime().seconds(), 1.0, 0), halfFrame)
        << clip.timelineStart.cmTime().seconds();
  }
  EXPECT_NE(cuts[0].source, cuts[1].source);
  EXPECT_EQ(status().rfind("Generated “Fast & Punchy” vizi — ", 0), 0u) << status();
}

TEST_F(ViziOnRealMedia, CutOnBeatsAfterDetectingAnOffsetSong) {
  openClips({clipOf(videoPath(8.0), 8)});
  state->setMusic(path("clicks100.wav"));
  ASSERT_TRUE(detect());
  ASSERT_TRUE(state->project().beatGrid) << status();
  EXPECT_NEAR(state->project().beatGrid->bpm, 100, 0.5);
  state->cutOnBeats(false);
  const auto& cuts = state->project().tracks[0].clips;
  ASSERT_GE(cuts.size(), 12u);
  for (std::size_t i = 1; i < cuts.size(); ++i) {
    EXPECT_LE(distanceToClick(cuts[i].timelineStart.cmTime().seconds(), 0.6, 0.3), 0.010)
        << cuts[i].timelineStart.cmTime().seconds();
  }
}

TEST_F(ViziOnRealMedia, WithoutASongTheBaseClipsOwnAudioGivesTheTempo) {
  openClips({clipOf(path("clicking.mp4"), 10)});
  ASSERT_TRUE(detect());
  ASSERT_TRUE(state->project().beatGrid) << status();
  EXPECT_NEAR(state->project().beatGrid->bpm, 120, 0.5);
}

TEST_F(ViziOnRealMedia, TheSuggestedStartLiesInTheLoudStretch) {
  state->setMusic(path("song.wav"));
  state->suggestMusicSection(platform::CMTimeMake(4, 1), std::make_shared<DefaultMusicSectionSuggester>());
  ASSERT_TRUE(actor.runUntil([&] { return !state->isSuggestingMusicSection(); }, std::chrono::seconds(60)));
  const double start = state->project().music->sourceStart.cmTime().seconds();
  EXPECT_GE(start, 10 - 0.05) << status();
  EXPECT_LE(start, 15) << status();
}

}  // namespace
}  // namespace tamrin::test
