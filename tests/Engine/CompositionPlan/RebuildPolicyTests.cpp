/*
 * Applies one small edit at a time to a copy of a base project and checks which rebuild action the
 * policy chooses by comparing the project before and after. The actions range from nothing,
 * through replacing the video composition, the audio mix or both, to a full rebuild. The table of
 * cases thus records which fields belong to which kind of work.
 */
#include "Engine/CompositionPlan/RebuildPolicy.h"

#include <gtest/gtest.h>

#include <functional>

#include "Engine/Document/VideoProject.h"
#include "Engine/Timeline/TimelineFixtures.h"

namespace tamrin {
namespace {

using test::ms;
using test::sec;

// A video track of two abutting clips and an audio track with one clip, plus a title.
VideoProject baseProject() {
  auto project = test::adjacentClips({2000, 2000});
  // A separate audio track lets the fade and track mute cases change sound that belongs to no
  // video clip.
  project.tracks.push_back(test::trackOf(VideoTrack::Kind::audio, {test::clipAt(sec(0), sec(3))}));
  project.titles.push_back(Title(platform::UUID::random(), "Hello", sec(0), sec(1)));
  // The music has to be present, because the gain case reaches through the optional without
  // checking it.
  project.music = MusicBed{};
  return project;
}

// Returns a reference, so an edit made through it changes the project passed in. It holds until
// that project's track or clip list is resized.
VideoClip& first(VideoProject& project) { return project.tracks[0].clips[0]; }
VideoClip& second(VideoProject& project) { return project.tracks[0].clips[1]; }

struct Case {
  const char* edit;
  // Edits the copy in place; the policy is not told what changed and has to find it by comparison.
  std::function<void(VideoProject&)> apply;
  RebuildAction expected;
};

TEST(RebuildPolicy, EachKindOfEditGetsTheLeastWorkThatShowsIt) {
  const auto none = RebuildAction::none();
  const auto video = RebuildAction::videoCompositionOnly();
  const auto audio = RebuildAction::audioMixOnly();
  // The flags stand for video and audio, and the result is expected when both have changed but the
  // timing has not.
  const auto both = RebuildAction::patch(true, true);
  const auto full = RebuildAction::fullRebuild();
  // Fields of one clip can land in different groups: a transition's kind or softness changes the
  // picture alone, while its length moves the clips after it and needs a full rebuild. Likewise,
  // muting a track touches the mix, but hiding or soloing it rebuilds.
  const std::vector<Case> cases = {
      {"nothing", [](VideoProject&) {}, none},
      {"beat grid", [](VideoProject& p) { p.beatGrid = test::grid(128); }, none},
      {"link id", [](VideoProject& p) { first(p).linkID = platform::UUID::random(); }, none},
      {"natural size", [](VideoProject& p) { first(p).sourceNaturalSize = CodableCGSize(); }, none},
      {"exposure", [](VideoProject& p) { first(p).color().grade.exposureEV = 0.5; }, video},
      {"crop", [](VideoProject& p) { first(p).transform().cropLeft = 0.1; }, video},
      {"scale", [](VideoProject& p) { first(p).transform().scale = 1.5; }, video},
      {"opacity", [](VideoProject& p) { first(p).opacity() = 0.5; }, video},
      {"blend mode", [](VideoProject& p) { first(p).blendMode() = BlendMode::screen; }, video},
      {"effects", [](VideoProject& p) { first(p).effects().push_back(ClipEffect::make(ClipEffectKind::gaussianBlur)); }, video},
      {"transition kind", [](VideoProject& p) { first(p).transitionKind = TransitionKind::wipeLeft; }, video},
      {"softness", [](VideoProject& p) { first(p).transitionSoftness = 0.3; }, video},
      {"luma direction", [](VideoProject& p) { first(p).lumaCutDirection = LumaCutDirection::shadowsFirst; }, video},
      {"transition length", [](VideoProject& p) { first(p).transitionToNext = CodableCMTime(ms(500)); }, full},
      {"volume", [](VideoProject& p) { first(p).audioVolume() = 0.5; }, audio},
      {"fade in", [](VideoProject& p) { p.tracks[1].clips[0].audioMix.fadeIn = CodableCMTime(ms(250)); }, audio},
      {"clip mute", [](VideoProject& p) { first(p).audioMix.isMuted = true; }, audio},
      {"track mute", [](VideoProject& p) { p.tracks[1].isMuted = true; }, audio},
      {"opacity and another clip's volume",
       [](VideoProject& p) {
         // The two changes are on different clips, so the policy must gather the needs of the
         // whole project and not stop at the first difference.
         first(p).opacity() = 0.5;
         second(p).audioVolume() = 0.2;
       },
       both},
      {"trim", [](VideoProject& p) { second(p).duration = CodableCMTime(ms(1500)); }, full},
      {"move", [](VideoProject& p) { second(p).timelineStart = CodableCMTime(ms(2500)); }, full},
      {"speed", [](VideoProject& p) { test::setRamp(second(p), 1, 2); }, full},
      {"source", [](VideoProject& p) { first(p).source = MediaReference(std::nullopt, "/m/other.mov"); }, full},
      {"track hidden", [](VideoProject& p) { p.tracks[1].isHidden = true; }, full},
      {"track soloed", [](VideoProject& p) { p.tracks[1].isSoloed = true; }, full},
      {"overlay flag", [](VideoProject& p) { p.tracks[0].isOverlay = true; }, full},
      {"title text", [](VideoProject& p) { p.titles[0].text = "Bye"; }, full},
      {"music gain", [](VideoProject& p) { p.music->gain = 0.2; }, full},
  };
  // Built once and then copied, because the title gets a random ID: two separately built projects
  // would differ even without an edit.
  const auto before = baseProject();
  for (const auto& c : cases) {
    auto after = before;
    c.apply(after);
    EXPECT_EQ(RebuildPolicy::action(before, after), c.expected) << c.edit;
  }
}

}  // namespace
}  // namespace tamrin
