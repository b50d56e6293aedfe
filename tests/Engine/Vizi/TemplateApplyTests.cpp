/*
 * Applies templates to a project and checks where the clips land, how long they are and what they
 * keep from their sources. Sources go into slots in order, and each slot's length is snapped to
 * the project's frame rate and limited by the material there is. The fill policy then decides
 * where the next clip starts when a source is too short. Most tests build a template with uniform
 * and compare start and length through expectPlaced; the others inspect the resulting clips or the
 * whole project.
 */
#include <gtest/gtest.h>

#include "Engine/Vizi/TemplateApply.h"
#include "Engine/Vizi/TemplateLibrary.h"
#include "Engine/Vizi/ViziFixtures.h"

namespace tamrin {
namespace {

using platform::CMTimeMake;
using test::clipsOf;
using test::projectAt;
using test::secs;

// The count must not be negative, because the cast would turn it into a huge vector size.
ViziTemplate uniform(int count, double seconds, SlotFillPolicy fill = SlotFillPolicy::stretchSlot) {
  return ViziTemplate("T", std::vector<ClipSlot>(static_cast<std::size_t>(count), ClipSlot(secs(seconds))), fill);
}

struct Placed {
  double start;
  double length;
};

std::vector<Placed> placed(const VideoProject& project) {
  std::vector<Placed> out;
  for (const auto& clip : project.tracks[0].clips) {
    out.push_back({clip.timelineStart.cmTime().seconds(), clip.duration.cmTime().seconds()});
  }
  return out;
}

// A failed ASSERT leaves only this helper, not the calling test; here it keeps the loop from
// reading past the shorter list.
void expectPlaced(const VideoProject& project, const std::vector<Placed>& expected) {
  const auto got = placed(project);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].start, expected[i].start, 1e-9) << "clip " << i;
    EXPECT_NEAR(got[i].length, expected[i].length, 1e-9) << "clip " << i;
  }
}

// The second source has 0.8 s for a 1.2 s slot. Under stretchSlot the next clip closes up and
// starts at 1.2 + 0.8 = 2.0 s; under leaveShort it keeps its slot position at 2 × 1.2 = 2.4 s and
// a gap remains. The fourth slot has no source and stays unused.
TEST(TemplateApply, WorkedExampleUnderBothFillPolicies) {
  const auto sources = clipsOf({5, 0.8, 3});
  expectPlaced(TemplateApply::apply(uniform(4, 1.2), projectAt(30), sources, 0), {{0, 1.2}, {1.2, 0.8}, {2.0, 1.2}});
  expectPlaced(TemplateApply::apply(uniform(4, 1.2, SlotFillPolicy::leaveShort), projectAt(30), sources, 0),
               {{0, 1.2}, {1.2, 0.8}, {2.4, 1.2}});
}

// Lengths round to the nearest frame: 1.25 s is 37.5 frames at 30 fps and becomes 38, and 31.25 at
// 25 fps becomes 31. Zero, negative and tiny targets still get one frame, which at the NTSC rate
// is 1001/30000 s.
TEST(TemplateApply, SlotLengthsSnapToFrames) {
  struct Case {
    double target;
    std::int32_t fps;
    bool ntsc;
    platform::CMTime length;
  } cases[] = {
      {1.25, 30, false, CMTimeMake(38, 30)}, {1.25, 25, false, CMTimeMake(31, 25)},
      {0, 30, false, CMTimeMake(1, 30)},     {-2, 30, false, CMTimeMake(1, 30)},
      {0.01, 30, true, CMTimeMake(1001, 30000)}, {1.2, 30, false, CMTimeMake(36, 30)},
      {1.2, 25, false, CMTimeMake(30, 25)},
  };
  for (const auto& c : cases) {
    const auto result = TemplateApply::apply(uniform(1, c.target), projectAt(c.fps, c.ntsc), clipsOf({10}), 0);
    ASSERT_EQ(result.tracks[0].clips.size(), 1u);
    EXPECT_EQ(result.tracks[0].clips[0].duration, CodableCMTime(c.length)) << c.target << " at " << c.fps;
  }
}

// The lane starts with a clip on it, so a run that cleared the lane before finding nothing to
// place would fail the comparison.
TEST(TemplateApply, NothingToDoLeavesTheProjectAlone) {
  VideoProject project = projectAt(30);
  project.tracks[0].clips = clipsOf({4});
  const auto t = uniform(2, 1);
  EXPECT_EQ(TemplateApply::apply(t, project, clipsOf({3}), 1), project);
  EXPECT_EQ(TemplateApply::apply(t, project, clipsOf({3}), -1), project);
  EXPECT_EQ(TemplateApply::apply(t, project, {}, 0), project);
  EXPECT_EQ(TemplateApply::apply(uniform(0, 1), project, clipsOf({3}), 0), project);
  // Every source without material: skipped, and the old clips stay.
  EXPECT_EQ(TemplateApply::apply(t, project, clipsOf({0, 0}), 0), project);
}

// The middle source has no material, so slot 1 is skipped and the third clip closes up to 1 s.
// Although the two clips now touch, the transition of slot 0 was meant for slot 1 and must not
// join them.
TEST(TemplateApply, SkippedSlotBreaksTheTransitionChain) {
  ViziTemplate t = uniform(3, 1);
  for (auto& slot : t.slots) slot.transition = SlotTransition(secs(0.2), TransitionKind::zoomIn);
  auto result = TemplateApply::apply(t, projectAt(30), clipsOf({2, 0, 2}), 0);
  expectPlaced(result, {{0, 1}, {1, 1}});
  EXPECT_FALSE(result.tracks[0].clips[0].transitionToNext) << "slots 0 and 2 are not adjacent";

  result = TemplateApply::apply(t, projectAt(30), clipsOf({2, 2, 2}), 0);
  const auto& clips = result.tracks[0].clips;
  ASSERT_EQ(clips.size(), 3u);
  // 0.2 s at 30 fps is 6 frames.
  EXPECT_EQ(clips[0].transitionToNext, CodableCMTime(CMTimeMake(6, 30)));
  EXPECT_EQ(clips[0].transitionKind, TransitionKind::zoomIn);
  EXPECT_TRUE(clips[1].transitionToNext);
  EXPECT_FALSE(clips[2].transitionToNext) << "the last used slot's transition is never applied";
}

// Of the source's settings, the look, volume, mute and effects carry over, while the id, speed,
// fade, link, enabled flag and scale start from their defaults. Nearly every field is set to
// something unusual first, so that a value carried over by mistake is visible.
TEST(TemplateApply, PlacedClipsAreMadeAfresh) {
  VideoClip source = test::clipOf(2);
  source.speed = SpeedSpec(2.0);
  // The slot asks for 3.5 s, which fits the 4 s of footage but not the clip's 2 s on the timeline.
  source.sourceDurationOverride = CodableCMTime(secs(4));
  source.color().look = LUTRef{"01-PortraitNeutral.cube", 1};
  source.color().grade.exposureEV = 1;
  source.audioVolume() = 0.4;
  source.isMuted() = true;
  source.fadeIn() = CodableCMTime(secs(1));
  source.linkID = platform::UUID::random();
  source.isEnabled = false;
  source.effects().push_back(ClipEffect());
  // The effect is kept but its keyframes are not, so an empty track is put here to see it removed.
  source.effects()[0].amountKeyframes = KeyframeTrack<double>();
  source.transform().scale = 2;

  ViziTemplate t = uniform(1, 3.5);
  GlobalAdjustments grade;
  grade.contrast = 0.3;
  t.slots[0].grade = grade;
  const auto result = TemplateApply::apply(t, projectAt(30), {source}, 0);
  ASSERT_EQ(result.tracks[0].clips.size(), 1u);
  const VideoClip& clip = result.tracks[0].clips[0];
  EXPECT_NE(clip.id, source.id);
  EXPECT_EQ(clip.duration, CodableCMTime(secs(3.5))) << "double speed brings 4 s of material";
  EXPECT_EQ(clip.speed, SpeedSpec());
  EXPECT_FALSE(clip.sourceDurationOverride);
  // The slot gives a grade but no look, so its grade replaces the exposure change while the
  // source's look stays.
  EXPECT_EQ(clip.color().grade, grade);
  EXPECT_EQ(clip.color().look, source.color().look);
  EXPECT_EQ(clip.audioVolume(), 0.4);
  EXPECT_TRUE(clip.isMuted());
  EXPECT_EQ(clip.fadeIn(), CodableCMTime());
  EXPECT_FALSE(clip.linkID);
  EXPECT_TRUE(clip.isEnabled);
  ASSERT_EQ(clip.effects().size(), 1u);
  EXPECT_FALSE(clip.effects()[0].amountKeyframes);
  EXPECT_EQ(clip.transform().scale, 1);
}

// A template without music or a beat grid leaves the project's own in place; one that has them
// replaces both.
TEST(TemplateApply, MusicAndGridReplaceOnlyWhenGiven) {
  VideoProject project = projectAt(30);
  project.music = MusicBed();
  project.beatGrid = BeatGrid(90, platform::kCMTimeZero, 4);
  auto result = TemplateApply::apply(uniform(1, 1), project, clipsOf({2}), 0);
  EXPECT_EQ(result.music, project.music);
  EXPECT_EQ(result.beatGrid, project.beatGrid);

  ViziTemplate t = uniform(1, 1);
  t.music = MusicBed();
  t.music->gain = 0.2;
  t.beatGrid = BeatGrid(128, platform::kCMTimeZero, 4);
  result = TemplateApply::apply(t, project, clipsOf({2}), 0);
  EXPECT_EQ(result.music, t.music);
  EXPECT_EQ(result.beatGrid, t.beatGrid);
}

// Under leaveShort the position advances by the whole slot, so two slots of INT64_MAX seconds
// would overflow it if added as given. Each counts as at most 86,400 s, one day, which puts the
// clips at 0, 86,400 and 172,800. The clips themselves are no longer than their 5 s sources.
TEST(TemplateApply, HostileTargetsCannotOverflowTheCursor) {
  ViziTemplate t("T", {ClipSlot(CMTimeMake(INT64_MAX, 1)), ClipSlot(CMTimeMake(INT64_MAX, 1)), ClipSlot(secs(1))},
                 SlotFillPolicy::leaveShort);
  const auto result = TemplateApply::apply(t, projectAt(30), clipsOf({5, 5, 5}), 0);
  expectPlaced(result, {{0, 5}, {86'400, 5}, {172'800, 1}});
}

// Four sources give three clips, so the surplus one is ignored.
TEST(TemplateLibrary, BuiltInApplications) {
  expectPlaced(TemplateApply::apply(TemplateLibrary::smoothMontage(), projectAt(30), clipsOf({9, 9, 9, 9}), 0),
               {{0, 2.5}, {2.5, 2.5}, {5, 2.5}});
  for (const std::int32_t fps : {30, 25}) {
    const auto result = TemplateApply::apply(TemplateLibrary::quickCuts(), projectAt(fps), clipsOf({9, 9}), 0);
    // The first slot is 1.2 s, or 6/5 of the frame rate: 36 frames at 30 fps and 30 at 25, both
    // exact in integer division.
    EXPECT_EQ(result.tracks[0].clips[0].duration, CodableCMTime(CMTimeMake(fps * 6 / 5, fps)));
  }
}

}  // namespace
}  // namespace tamrin
