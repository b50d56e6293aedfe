/*
 * Runs the editor on real songs and clips, which sox and ffmpeg make in one temporary directory
 * shared by the suite. The clicks lie at known times, so tempo, cuts, preview, waveform and
 * exported sound can be measured against them. A test typically opens clips end to end, sets a
 * song, starts an asynchronous job and pumps the actor until it ends. Ending is not success, so
 * the result, the status line or the error is checked after the wait.
 */
#include <cmath>
#include <cstdio>
#include <memory>

#include "Editor/CommandFixture.h"
#include "Editor/ExportController.h"
#include "Engine/Waveform/AudioWaveform.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderAudioMixOutput.h"
#include "Platform/Media/SampleBuffer.h"
#include "Support/MediaFixtures.h"

namespace tamrin::test {
namespace {

using platform::CMTime;

// Keeps a path with spaces as one word in the command lines below. The path itself must hold no
// single quote.
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// The first time at or after `from` seconds where a sound at `rate` reaches `level`, or -1.
double firstSoundAfter(const std::vector<float>& samples, double from, float level, double rate = 44100) {
  // The search starts at the truncated sample index, but the result counts from the first sample:
  // a click at 1 s searched for from 0.75 s gives 1, not 0.25.
  for (auto i = static_cast<std::size_t>(from * rate); i < samples.size(); ++i)
    if (std::abs(samples[i]) >= level) return static_cast<double>(i) / rate;
  return -1;
}

// What the installed preview item plays over [from, to) s, its composition through its audio mix:
// the left channel at 48 kHz.
std::vector<float> previewSound(const platform::PlayerItem& item, double from, double to) {
  auto reader = platform::AssetReader::make(item.asset());
  reader->setTimeRange({platform::CMTimeMakeWithSeconds(from, 600), platform::CMTimeMakeWithSeconds(to - from, 600)});
  auto output = platform::AssetReaderAudioMixOutput::make(item.asset()->tracks(platform::kCMMediaType_Audio), {});
  // The mix has to be on the output before reading starts; without it the samples would not be
  // what the player plays.
  output->audioMix = item.audioMix();
  reader->addOutput(output);
  // Sample 0 stands for `from`, so times found in the result are relative to it. A reader that
  // does not start gives an empty result, for which `firstSoundAfter` returns -1.
  std::vector<float> samples;
  if (!reader->startReading()) return samples;
  while (auto sample = output->copyNextSampleBuffer()) {
    const auto& bytes = sample->dataBuffer();
    const auto* values = reinterpret_cast<const float*>(bytes.data());
    // The samples are interleaved stereo floats: a step of 2 stays on the left channel, and the
    // bound admits whole pairs.
    for (std::size_t i = 0; i + 1 < bytes.size() / sizeof(float); i += 2) samples.push_back(values[i]);
  }
  return samples;
}

// Songs and clips made once for the suite with sox and ffmpeg.
class ViziOnRealMedia : public CommandFixture {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("tamrin-vizi-media");
    clicks(path("clicks120.wav"), 0.5, 0, 12);
    // This song's first click comes at 0.3 s, so a grid that simply began at zero would miss its
    // clicks.
    clicks(path("clicks100.wav"), 0.6, 0.3, 12);
    // Ten quiet seconds, five loud ones, ten quiet again.
    runCommand("sox -n -r 44100 -c 1 " + quoted(path("quiet.wav")) + " synth 10 sine 440 vol 0.03");
    runCommand("sox -n -r 44100 -c 1 " + quoted(path("loud.wav")) + " synth 5 pinknoise vol 0.9");
    runCommand("sox " + quoted(path("quiet.wav")) + " " + quoted(path("loud.wav")) + " " + quoted(path("quiet.wav")) +
               " " + quoted(path("song.wav")));
    for (const double length : {3.5, 0.5, 6.0, 8.0}) video(length);
    // The picture source has no end of its own, so `-t` sets the length; it also cuts the 12 s of
    // clicks to 10.
    runCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=30 -i " +
               quoted(path("clicks120.wav")) + " -t 10 -c:v libx264 -pix_fmt yuv420p -c:a aac " +
               quoted(path("clicking.mp4")));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::filesystem::path path(const std::string& name) { return *dir_ / name; }
  // `std::to_string` turns 3.5 into clip3.500000.mp4, so a clip has to be asked for with the same
  // length that made it.
  static std::filesystem::path videoPath(double length) { return path("clip" + std::to_string(length) + ".mp4"); }

  // A 20 ms tone every `period` seconds from `first`, `length` seconds in all.
  static void clicks(const std::filesystem::path& out, double period, double first, double length) {
    const auto beat = out.string() + ".beat.wav";
    // The silence fills the tone up to one period, 0.02 + 0.48 s at 120 BPM, so `period` must not
    // be shorter than the tone.
    runCommand("sox -n -r 44100 -c 1 '" + beat + "' synth 0.02 sine 1000 pad 0 " + std::to_string(period - 0.02));
    // sox's `repeat` counts the extra copies, hence the minus one: 12 s at 0.5 s make 24 beats,
    // the first and 23 repeats.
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

  // `smallCanvas`: a 180x320 picture, where only the sound is under test and the export's
  // encoding of a full-size picture would be most of the work.
  void openClips(const std::vector<VideoClip>& clips, bool smallCanvas = false) {
    VideoProject project;
    if (smallCanvas) {
      project.setRenderWidth(180);
      project.setRenderHeight(320);
    }
    VideoTrack track;
    CMTime at = platform::kCMTimeZero;
    for (VideoClip clip : clips) {
      // Lengths of 3.5, 0.5, 6 and 8 s give starts of 0, 3.5, 4 and 10 s.
      clip.timelineStart = CodableCMTime(at);
      at = at + clip.duration.cmTime();
      track.clips.push_back(clip);
    }
    project.tracks.push_back(track);
    state->installReplacementProject(project);
  }
  // Returns whether the detection ended in time, not whether it found a tempo: a failed one also
  // gives true, which the test with the truncated song relies on. Check `beatGrid` or the status
  // next.
  bool detect() {
    state->autoDetectBPM(std::make_shared<DefaultTempoEstimator>());
    return actor.runUntil([&] { return !state->isDetectingBPM(); }, std::chrono::seconds(60));
  }
  static double distanceToClick(double t, double period, double first) {
    // The nearest click may lie on either side: for t = 1.3, period 0.6 and first 0.3, k rounds
    // from 1.67 to 2, the click is at 1.5 and the distance 0.2.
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
    // The clicks are 0.5 s apart, but the cuts are measured against whole seconds, so a cut on the
    // beat between two of them fails. Half a frame at 30 fps is about 0.017 s.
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
  // The first clip starts at 0, which is 0.3 s away from a click, so the check begins with the
  // second. The clicks from 0.3 to 7.5 s could make 13 cuts and 14 clips; at least 12 are asked
  // for.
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

// Each song type the music chooser offers, as a person brings it: the 120 BPM clicks in that
// format play under the preview, leave with the export on their beats, draw their waveform from
// the file's start and give their tempo.
TEST_F(ViziOnRealMedia, EverySongTypeTheChooserOffersPlaysExportsDrawsAndGivesItsTempo) {
  struct Format {
    const char* extension;
    const char* encoding;
    double lead = 0;  // s of encoder priming the file cannot state, heard before the song
  };
  // A lead of 1024 samples at 44.1 kHz is about 23 ms, more than the 3 ms allowed below, so it has
  // to be added to the expected times.
  const Format formats[] = {
      {"mp3", "-c:a libmp3lame -b:a 128k"},
      {"m4a", "-c:a aac"},
      {"aac", "-c:a aac", 1024.0 / 44100},  // ADTS has nowhere to say that its first frame primes
      {"flac", "-c:a flac"},
      {"wav", "-c:a pcm_s16le"},
      {"aiff", "-c:a pcm_s16be"},
      {"caf", "-c:a pcm_s16le"},
      {"ogg", "-c:a libvorbis"},
      {"opus", "-c:a libopus -b:a 96k"},
  };
  auto& playback = state->playback();
  auto& exporter = state->exportController();
  for (const auto& format : formats) {
    SCOPED_TRACE(format.extension);
    const auto song = path(std::string("song120.") + format.extension);
    runCommand("ffmpeg -nostdin -loglevel error -y -i " + quoted(path("clicks120.wav")) + " " + format.encoding + " " +
               quoted(song));
    // Each format gets a new project without song or grid, so the tempo found below belongs to
    // this song.
    openClips({clipOf(videoPath(6.0), 6)}, true);
    state->setMusic(song);
    advance(1);  // past the preview's debounce

    // Waiting for an error as well lets a failed preview end the wait at once and be reported by
    // its own text.
    ASSERT_TRUE(actor.runUntil(
        [&] { return playback.installedSnapshot() == state->project() || playback.lastError.value(); },
        std::chrono::seconds(60)));
    EXPECT_FALSE(playback.lastError.value()) << *playback.lastError.value();
    ASSERT_TRUE(playback.player().currentItem());
    // The bed comes in over its half-second fade: the clicks from 1 s on are heard in full.
    const auto heard = previewSound(*playback.player().currentItem(), 0.75, 3);
    EXPECT_GT(rms(heard), 0.02);
    EXPECT_NEAR(firstSoundAfter(heard, 0, 0.2, 48000), 0.25 + format.lead, 0.003) << "the click at 1 s";

    const auto envelope = platform::syncWait(AudioWaveform::extract(song, 240));
    ASSERT_EQ(envelope.peaks.size(), 240u);
    EXPECT_EQ(envelope.sourceStart, platform::kCMTimeZero);
    EXPECT_NEAR(envelope.duration.seconds(), 12, 0.06);
    // 240 peaks over 12 s stand for about 0.05 s each: peak 20 covers 1.00 to 1.05 s with the
    // click, and peak 25 covers 1.25 to 1.30 s, in the silence before 1.5 s. A click that comes 23
    // ms late still falls within peak 20.
    EXPECT_GT(envelope.peaks[20], 0.5f) << "the click at 1 s";
    EXPECT_LT(envelope.peaks[25], 0.1f) << "the quiet between clicks";

    ASSERT_TRUE(detect());
    ASSERT_TRUE(state->project().beatGrid) << status();
    EXPECT_NEAR(state->project().beatGrid->bpm, 120, 0.5);
    EXPECT_LT(distanceToClick(state->project().beatGrid->offset.cmTime().seconds(), 0.5, format.lead), 0.011);

    // The detached task leaves nothing here to wait on, so the published value tells when it is
    // done.
    platform::detach(exporter.prepareMusicBedPreflight());
    ASSERT_TRUE(actor.runUntil([&] { return exporter.preparedMusicBedPreflight.value().has_value(); },
                               std::chrono::seconds(60)));
    EXPECT_TRUE(exporter.preparedMusicBedPreflight.value()->willInsert);
    // The name differs per format because `failIfExists` would refuse a second export to the same
    // file.
    const auto movie = path(std::string("scored-") + format.extension + ".mp4");
    exporter.exportWithCurrentSettings(movie, PublishPolicy::failIfExists, nullptr,
                                       ExportController::ExportInitiator::userInterface);
    ASSERT_TRUE(actor.runUntil([&] { return !exporter.isExporting.value(); }, std::chrono::seconds(120)));
    EXPECT_FALSE(exporter.lastExportError.value()) << *exporter.lastExportError.value();
    // The movie ends with its 6 s of picture although the song lasts 12. Its samples begin at 0,
    // so the click is expected at 1 s and not at 0.25 as in the preview window.
    const auto exported = monoSound(movie, 44100);
    EXPECT_NEAR(static_cast<double>(exported.size()) / 44100, 6, 0.05);
    EXPECT_NEAR(firstSoundAfter(exported, 0.75, 0.2), 1 + format.lead, 0.003) << "the click at 1 s";
    EXPECT_GT(rms({exported.begin() + 44100, exported.begin() + 4 * 44100}), 0.02);
  }
}

// An MP3 cut off half-way: the preview still shows the cut under it, the export stops with its
// reading error and leaves no movie, and the tempo detection says it failed.
TEST_F(ViziOnRealMedia, ATruncatedSongFailsTheExportWithItsErrorAndThePreviewStaysUp) {
  const auto song = path("cut120.mp3");
  runCommand("ffmpeg -nostdin -loglevel error -y -i " + quoted(path("clicks120.wav")) + " -c:a libmp3lame " +
             quoted(song));
  std::filesystem::resize_file(song, std::filesystem::file_size(song) / 2);
  openClips({clipOf(videoPath(8.0), 8)}, true);
  state->setMusic(song);
  advance(1);
  auto& playback = state->playback();
  // Either an installed preview or an error ends the wait; in both cases the player must hold an
  // item.
  ASSERT_TRUE(actor.runUntil(
      [&] { return playback.installedSnapshot() == state->project() || playback.lastError.value(); },
      std::chrono::seconds(60)));
  EXPECT_TRUE(playback.player().currentItem());

  ASSERT_TRUE(detect());
  EXPECT_EQ(status().rfind("Tempo detection failed: ", 0), 0u) << status();

  auto& exporter = state->exportController();
  platform::detach(exporter.prepareMusicBedPreflight());
  ASSERT_TRUE(actor.runUntil([&] { return exporter.preparedMusicBedPreflight.value().has_value(); },
                             std::chrono::seconds(60)));
  const auto movie = path("cut.mp4");
  exporter.exportWithCurrentSettings(movie, PublishPolicy::failIfExists, nullptr,
                                     ExportController::ExportInitiator::userInterface);
  ASSERT_TRUE(actor.runUntil([&] { return !exporter.isExporting.value(); }, std::chrono::seconds(120)));
  EXPECT_EQ(exporter.lastExportError.value(), "Reading the project media failed during export.");
  EXPECT_FALSE(std::filesystem::exists(movie));
  EXPECT_TRUE(playback.player().currentItem()) << "the preview is still there";
}

TEST_F(ViziOnRealMedia, TheSuggestedStartLiesInTheLoudStretch) {
  state->setMusic(path("song.wav"));
  state->suggestMusicSection(platform::CMTimeMake(4, 1), std::make_shared<DefaultMusicSectionSuggester>());
  ASSERT_TRUE(actor.runUntil([&] { return !state->isSuggestingMusicSection(); }, std::chrono::seconds(60)));
  const double start = state->project().music->sourceStart.cmTime().seconds();
  // The song is quiet up to 10 s, loud up to 15 s, then quiet again. The lower bound leaves 50 ms
  // of room for a start placed just before the change.
  EXPECT_GE(start, 10 - 0.05) << status();
  EXPECT_LE(start, 15) << status();
}

}  // namespace
}  // namespace tamrin::test
