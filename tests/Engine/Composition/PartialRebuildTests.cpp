/*
 * Checks that patching an installed video composition or audio mix gives the result a full build
 * of the same project would give. The fixtures write small media files once, place them in
 * projects and run a complete build; the tests then edit a copy of the project, call the rebuild
 * functions with the installed objects, and compare instruction by instruction or track by track.
 * Comparing by object or image recipe shows reuse, while comparing extents or ramps shows
 * agreement with a fresh build. The project edited must be a copy of the one built, because clips,
 * overlays and audio roles are matched by ids drawn at random when the project is made.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/Compositor/ViziVideoCompositor.h"
#include "Engine/Timeline/TimelineFixtures.h"
#include "Platform/Media/MutableComposition.h"
#include "Support/GuiApplication.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using platform::CMTime;
using platform::CMTimeMake;
using test::ms;

// The member order matters: the path initialisers read `dir`, so it has to be constructed first,
// and the constructor body writes the files only once the paths are set.
struct Sources {
  test::TempDir dir{"tamrin-patch"};
  fs::path video = dir / "a.mp4";
  fs::path voice = dir / "voice.wav";
  fs::path song = dir / "song.wav";
  fs::path sticker = dir / "sticker.png";
  Sources() {
    fs::copy_file(test::mediaFixture(test::MediaFixture::h264BFrames), video);  // 2 s with stereo sound
    // 1.5 s of voice leaves room for the 1 s clip that the mixed project cuts from its start.
    test::runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=220:sample_rate=48000 -t 1.5 -ac 2 "
                     "-c:a pcm_s16le '" + voice.string() + "'");
    test::runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=330:sample_rate=48000 -t 6 -ac 2 "
                     "-c:a pcm_s16le '" + song.string() + "'");
    test::runCommand("ffmpeg -v error -y -f lavfi -i color=c=blue:s=64x64 -frames:v 1 '" + sticker.string() + "'");
  }
};
// The function-local static makes the files on the first call, so the ffmpeg runs are paid for
// once per process and shared by the tests.
const Sources& sources() {
  static const Sources instance;
  return instance;
}

// Reads the file from its beginning and draws a new id on each call, so two calls with equal
// arguments still give different clips.
VideoClip clipOf(const fs::path& file, CMTime at, CMTime duration) {
  return VideoClip(platform::UUID::random(), MediaReference::make(file), platform::kCMTimeZero, duration, at);
}

// Blocks until the build has finished, which also keeps the local lease pool alive for as long as
// the build uses it.
BuiltComposition built(const VideoProject& project) {
  SourceReaderLeasePool leases{false};
  return platform::syncWait(CompositionBuilder::build(project, false, std::nullopt, nullptr, nullptr, leases));
}

// Takes only instructions that are ViziPlatformInstruction, since the cast result is dereferenced
// unchecked. The reference points into what the instruction holds, so the composition must outlive
// its use.
const ViziCompositionInstruction& vizi(const std::shared_ptr<const platform::VideoCompositionInstruction>& i) {
  return *std::dynamic_pointer_cast<const ViziPlatformInstruction>(i)->vizi;
}

// A clip under a title, a sticker and a two-word caption.
VideoProject overlaidProject() {
  // The title spans the whole 2 s clip, but the sticker shows from 500 to 1500 ms and the caption
  // ends at 1600 ms, so the overlays present differ along the timeline.
  const auto& s = sources();
  auto p = test::projectWith({test::trackOf(VideoTrack::Kind::video, {clipOf(s.video, ms(0), ms(2000))})});
  p.setRenderWidth(320);
  p.setRenderHeight(240);
  p.titles = {Title(platform::UUID::random(), "Tamrin", ms(0), ms(2000))};
  p.titles[0].setOffset(TitleOffset{0.1, -0.05});
  p.stickers = {Sticker(platform::UUID::random(), MediaReference::make(s.sticker), ms(500), ms(1000), 0.5, 0.25, 0.25)};
  Caption caption;
  caption.id = platform::UUID::random();
  caption.words = {CaptionWord("hello", ms(0), ms(800)), CaptionWord("there", ms(800), ms(800))};
  p.captions = {caption};
  return p;
}

TEST(CompositionBuilderPatch, AGradeOnlyPatchReusesTheInstalledTitleStickerAndCaptionImages) {
  const auto before = overlaidProject();
  const auto installed = built(before);
  // Copying keeps the ids, so the exposure is the only difference between the two projects.
  auto after = before;
  after.tracks[0].clips[0].compositor.color.grade.exposureEV = 1;

  const auto patched = CompositionBuilder::rebuildVideoComposition(after, *installed.videoComposition(), nullptr);
  const auto& old = *installed.videoComposition();
  EXPECT_EQ(patched->customVideoCompositorClass, old.customVideoCompositorClass);
  EXPECT_EQ(patched->frameDuration, old.frameDuration);
  EXPECT_EQ(patched->renderSize, old.renderSize);
  ASSERT_EQ(patched->instructions.size(), old.instructions.size());
  // Counted so that the reuse checks in the loop can't pass merely because no instruction carried
  // an overlay.
  int titles = 0, stickers = 0, captions = 0;
  for (std::size_t i = 0; i < old.instructions.size(); ++i) {
    const auto& was = vizi(old.instructions[i]);
    const auto& now = vizi(patched->instructions[i]);
    EXPECT_EQ(now.timeRange(), was.timeRange());
    // Presence is compared first because the image check below dereferences both titles.
    ASSERT_EQ(now.title() != nullptr, was.title() != nullptr) << i;
    if (was.title()) {
      EXPECT_TRUE(now.title()->image.isSameRecipe(was.title()->image)) << "title drawn again in " << i;
      ++titles;
    }
    ASSERT_EQ(now.stickers().size(), was.stickers().size()) << i;
    for (std::size_t k = 0; k < was.stickers().size(); ++k) {
      EXPECT_TRUE(now.stickers()[k]->image.isSameRecipe(was.stickers()[k]->image)) << "sticker read again in " << i;
      ++stickers;
    }
    // Pointer equality: the patched instruction holds the very same caption object, or both hold
    // none.
    EXPECT_EQ(now.caption(), was.caption()) << "caption drawn again in " << i;
    if (was.caption()) ++captions;
    ASSERT_FALSE(now.layers().empty());
    EXPECT_EQ(now.layers()[0].color.grade.exposureEV, 1) << "the layers carry the new grade";
  }
  EXPECT_GT(titles, 0);
  EXPECT_GT(stickers, 0);
  EXPECT_GT(captions, 0);
}

TEST(CompositionBuilderPatch, WhatTheInstalledCompositionLacksComesFromTheProject) {
  const auto project = overlaidProject();
  const auto full = built(project);
  // No compositor, no frame grid, no size, no instructions: nothing to take over.
  const platform::VideoComposition bare;
  const auto patched = CompositionBuilder::rebuildVideoComposition(project, bare, nullptr);
  EXPECT_EQ(patched->customVideoCompositorClass, ViziVideoCompositor::compositorClass());
  EXPECT_EQ(patched->frameDuration, project.frameDuration());
  EXPECT_EQ(patched->renderSize, (platform::CGSize{320, 240}));
  ASSERT_EQ(patched->instructions.size(), full.videoComposition()->instructions.size());
  bool sawSticker = false;
  for (std::size_t i = 0; i < patched->instructions.size(); ++i) {
    const auto& now = vizi(patched->instructions[i]);
    const auto& fresh = vizi(full.videoComposition()->instructions[i]);
    ASSERT_TRUE(now.title());
    // Rendered again, where a full build puts it: offset (0.1, −0.05) of 320 × 240.
    EXPECT_FALSE(now.title()->image.isSameRecipe(fresh.title()->image));
    // With this offset the title moves 0.1 × 320 = 32 across and −0.05 × 240 = −12 vertically. The
    // recipes differ because the title was drawn anew, so position and size are what can be
    // compared.
    EXPECT_EQ(now.title()->image.extent(), fresh.title()->image.extent());
    ASSERT_EQ(now.stickers().size(), fresh.stickers().size());
    for (std::size_t k = 0; k < now.stickers().size(); ++k) {
      // Both pictures are asked for at the instruction's start, so they are compared at the same
      // moment.
      const auto t = now.timeRange().start;
      EXPECT_EQ(now.stickers()[k]->picture(t).extent(), fresh.stickers()[k]->picture(t).extent());
      sawSticker = true;
    }
    ASSERT_EQ(now.caption() != nullptr, fresh.caption() != nullptr);
    if (now.caption()) {
      EXPECT_EQ(now.caption()->caption.words.size(), 2u);
      EXPECT_TRUE(now.caption()->drawWord);
    }
  }
  EXPECT_TRUE(sawSticker);

  // Instructions come from the project, not from the installed composition: a project without
  // tracks yields none even though the installed one has some.
  auto empty = test::projectWith({});
  EXPECT_TRUE(CompositionBuilder::rebuildVideoComposition(empty, *full.videoComposition(), nullptr)->instructions.empty());
}

// A clip, a retimed clip, a voice-over after both and a ducking music bed under everything. The
// composition's audio tracks, by id: the clips' audio, the bed, the voice-over's lane.
VideoProject mixedProject() {
  const auto& s = sources();
  // At double speed, 2000 ms of source fill 1000 ms of timeline, so this clip runs from 2000 to
  // 3000 ms and the voice-over at 3500 ms starts after a gap.
  auto fast = clipOf(s.video, ms(2000), ms(1000));
  fast.speed = SpeedSpec(2.0);
  fast.sourceDurationOverride = CodableCMTime(ms(2000));
  auto p = test::projectWith({test::trackOf(VideoTrack::Kind::video, {clipOf(s.video, ms(0), ms(2000)), fast}),
                              test::trackOf(VideoTrack::Kind::audio, {clipOf(s.voice, ms(3500), ms(1000))})});
  p.setRenderWidth(320);
  p.setRenderHeight(240);
  // The bed starts late, so its track begins with silence.
  MusicBed bed(MediaReference::make(s.song), 0.8, ms(500), platform::kCMTimeZero, ms(500), ms(500), true, 0.5);
  p.music = bed;
  return p;
}

TEST(CompositionBuilderPatch, AnAudioPatchRampsTheTracksTheBuildRecorded) {
  const auto before = mixedProject();
  const auto installed = built(before);
  ASSERT_TRUE(installed.audioMix());
  const auto& roles = installed.audioTrackRoles();
  ASSERT_TRUE(roles.musicBed);
  // `at` throws if the build recorded no role for the voice-over, which fails the test here.
  const auto voiceRole = roles.clipAudio.at(before.tracks[1].clips[0].id);
  EXPECT_NE(voiceRole.trackID, *roles.musicBed) << "the voice-over has a lane of its own";

  struct Case {
    const char* name;
    std::function<void(VideoProject&)> edit;
  } cases[] = {
      {"clip levels and fades", [](VideoProject& p) {
         p.tracks[0].clips[0].audioMix.audioVolume = 0.3;
         p.tracks[0].clips[0].audioMix.fadeIn = CodableCMTime(ms(400));
         p.tracks[0].clips[1].audioMix.audioVolume = 0.6;
       }},
      {"the voice-over muted no longer ducks the bed", [](VideoProject& p) { p.tracks[1].clips[0].audioMix.isMuted = true; }},
      {"the voice-over's level", [](VideoProject& p) { p.tracks[1].clips[0].audioMix.audioVolume = 0.25; }},
  };
  // Each case starts from the unedited project, so edits don't add up, and the installed mix,
  // composition and roles stay those of the first build.
  for (const auto& c : cases) {
    auto after = before;
    c.edit(after);
    const auto patched = CompositionBuilder::rebuildAudioMix(after, installed.audioMix(), *installed.composition(), roles);
    // The full build of the edited project is the reference, so no expected ramp values need
    // writing out here.
    const auto full = built(after);
    ASSERT_TRUE(patched && full.audioMix()) << c.name;
    // The patch sounds as a full build of the edited project would.
    ASSERT_EQ(patched->inputParameters.size(), installed.audioMix()->inputParameters.size()) << c.name;
    for (std::size_t i = 0; i < patched->inputParameters.size(); ++i) {
      const auto& mine = *patched->inputParameters[i];
      EXPECT_EQ(mine.trackID(), installed.audioMix()->inputParameters[i]->trackID()) << c.name << ": installed order";
      // Looked up by track id, not by position, so the full build's parameter order doesn't
      // matter. The edits change only levels, fades and muting, leaving the clips where they were.
      const auto reference = full.audioMix()->parameters(mine.trackID());
      ASSERT_TRUE(reference) << c.name;
      EXPECT_EQ(mine.ramps(), reference->ramps()) << c.name << ", track " << mine.trackID();
      EXPECT_EQ(mine.audioTimePitchAlgorithm(), reference->audioTimePitchAlgorithm()) << c.name;
    }
  }
  const auto clipTrack = roles.clipAudio.at(before.tracks[0].clips[0].id).trackID;
  // Patched with the unedited project, so the time-pitch setting has to survive even when nothing
  // changed.
  const auto patched = CompositionBuilder::rebuildAudioMix(before, installed.audioMix(), *installed.composition(), roles);
  EXPECT_EQ(patched->parameters(clipTrack)->audioTimePitchAlgorithm(), platform::AVAudioTimePitchAlgorithmSpectral)
      << "the retimed clip's track keeps its time-pitch";
}

TEST(CompositionBuilderPatch, AnInstalledMixWithoutParametersComesBackAsItIs) {
  const auto project = mixedProject();
  const auto installed = built(project);
  const auto empty = std::make_shared<const platform::AudioMix>();
  // Compares pointers: the same empty mix object is handed back, not an equal copy, and a null mix
  // below comes back null.
  EXPECT_EQ(CompositionBuilder::rebuildAudioMix(project, empty, *installed.composition(), installed.audioTrackRoles()),
            empty);
  EXPECT_EQ(CompositionBuilder::rebuildAudioMix(project, nullptr, *installed.composition(), installed.audioTrackRoles()),
            nullptr);
  // A clip the build placed no audio for is not ramped anywhere.
  auto quieter = project;
  // The new level would have to show up as a ramp on the voice-over's lane if the clip were still
  // matched to it.
  quieter.tracks[1].clips[0].audioMix.audioVolume = 0.1;
  AudioTrackRoles forgotten = installed.audioTrackRoles();
  // Erased from a copy of the roles; the installed ones still name the lane, which is looked up
  // from them below.
  forgotten.clipAudio.erase(project.tracks[1].clips[0].id);
  const auto patched =
      CompositionBuilder::rebuildAudioMix(quieter, installed.audioMix(), *installed.composition(), forgotten);
  const auto lane = installed.audioTrackRoles().clipAudio.at(project.tracks[1].clips[0].id).trackID;
  // The lane keeps its entry in the patched mix but carries no ramps, as its only clip has no
  // recorded role.
  EXPECT_TRUE(patched->parameters(lane)->ramps().empty());
}

}  // namespace
}  // namespace tamrin
