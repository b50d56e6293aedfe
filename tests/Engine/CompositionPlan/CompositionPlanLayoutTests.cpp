/*
 * Builds small projects with clip lengths in milliseconds and compares the resulting plan with
 * times worked out by hand. The layout of one track turns its clips into placements, which say
 * where a clip sits and on which composition track, and into regions, the stretches between cuts.
 * Making a plan combines the tracks with titles, overlays, captions and audio into instructions
 * over time ranges. Many tests change one project and make the plan again, so a later check
 * depends on the edits above it.
 */
#include <gtest/gtest.h>

#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/Document/VideoProject.h"
#include "PlanFixtures.h"

namespace tamrin {
namespace {

using namespace test;
using platform::CMTime;
using platform::CMTimeMake;
using platform::CMTimeRange;
using platform::CMTimeRangeMake;
using Plan = CompositionPlan;

// Takes an end time, while CMTimeRangeMake wants a duration, hence the subtraction: range(1500,
// 2000) starts at 1500 ms and lasts 500 ms.
CMTimeRange range(std::int64_t startMs, std::int64_t endMs) { return CMTimeRangeMake(ms(startMs), ms(endMs - startMs)); }

// Reduces instructions to their time ranges, so that one comparison checks their number, order and
// edges together.
std::vector<CMTimeRange> rangesOf(const std::vector<Plan::Instruction>& instructions) {
  std::vector<CMTimeRange> out;
  for (const auto& instruction : instructions) out.push_back(instruction.timeRange);
  return out;
}

// Counts base layers only. Overlay layers sit in a separate list, so a 0 here means no base
// picture, not necessarily an empty screen.
std::vector<std::size_t> layerCounts(const std::vector<Plan::Instruction>& instructions) {
  std::vector<std::size_t> out;
  for (const auto& instruction : instructions) out.push_back(instruction.layers.size());
  return out;
}

TEST(CompositionPlanLayout, ATransitionOverlapsItsTwoClipsOnTheOtherTrackOfThePair) {
  // The fixture asks for a transition on both clips, but the last has no successor, so just one
  // overlap of 500 ms results.
  const auto project = withTransitions({2000, 2000}, 500);
  // The 1 is the first composition track ID to hand out, so this track's pair is 1 and 2.
  const auto layout = Plan::layout(project.tracks[0], 1, false);
  // An ASSERT rather than an EXPECT, because the next lines index into the vector and must not run
  // if it is too short.
  ASSERT_EQ(layout.placements.size(), 2u);
  // The second clip is pulled back by the length of the overlap: 2000 − 500 = 1500 ms.
  EXPECT_EQ(layout.placements[1].at, ms(1500));
  // Both clips play between 1500 and 2000 ms, so they can't share a composition track; neighbours
  // take the two IDs of the pair.
  EXPECT_EQ(layout.placements[0].compVideoTrackID, 1);
  EXPECT_EQ(layout.placements[1].compVideoTrackID, 2);
  EXPECT_EQ(layout.placements[0].transitionOut, ms(500));
  EXPECT_EQ(layout.placements[1].transitionIn, ms(500));
  std::vector<CMTimeRange> regions;
  for (const auto& region : layout.regions) regions.push_back(region.timeRange);
  // The cuts fall where the overlap starts and ends: first clip alone, both clips, second clip
  // alone.
  EXPECT_EQ(regions, (std::vector<CMTimeRange>{range(0, 1500), range(1500, 2000), range(2000, 3500)}));
  ASSERT_EQ(layout.regions[1].layers.size(), 2u);
  EXPECT_EQ(layout.regions[1].layers[0].sourceClipID, project.tracks[0].clips[0].id);  // outgoing first
  EXPECT_EQ(layout.regions[1].layers[1].trackID, 2);
  // 2000 + 2000 − 500 = 3500 ms.
  EXPECT_EQ(layout.end, ms(3500));

  const auto plan = Plan::make(project, false);
  EXPECT_EQ(plan.duration, ms(3500));
  // With nothing but this track in the project, no further cuts are added and the instructions
  // match the track's regions one to one.
  EXPECT_EQ(rangesOf(plan.instructions), regions);
  EXPECT_EQ(layerCounts(plan.instructions), (std::vector<std::size_t>{1, 2, 1}));

  // A transition longer than the clips shrinks to fit: no solo part for the first clip.
  const auto long_ = Plan::make(withTransitions({2000, 2000}, 3000), false);
  // The 3000 ms asked for is cut to the 2000 ms both clips have, so they overlap completely: the
  // second starts at 0 and a single two-layer instruction covers the plan.
  EXPECT_EQ(long_.placements[1].at, ms(0));
  EXPECT_EQ(long_.duration, ms(2000));
  EXPECT_EQ(layerCounts(long_.instructions), (std::vector<std::size_t>{2}));
}

TEST(CompositionPlanLayout, TitlesGapsAndDisabledClipsCutTheInstructions) {
  // A title from 2 to 4 s over a clip of 0 to 3 s.
  auto project = adjacentClips({3000});
  // The last two arguments are start and duration, not start and end: from 2 s, lasting 2 s.
  project.titles.push_back(Title(platform::UUID::random(), "Hi", sec(2), sec(2)));
  auto plan = Plan::make(project, false);
  EXPECT_EQ(plan.duration, sec(4));
  // The title's start cuts the clip at 2 s, and the clip's end cuts the title at 3 s. The title
  // outlasts the clip, so it sets the end at 4 s.
  EXPECT_EQ(rangesOf(plan.instructions), (std::vector<CMTimeRange>{range(0, 2000), range(2000, 3000), range(3000, 4000)}));
  // The last instruction has no base layer, yet it must exist to carry the title past the end of
  // the clip.
  EXPECT_EQ(layerCounts(plan.instructions), (std::vector<std::size_t>{1, 1, 0}));
  EXPECT_FALSE(plan.instructions[0].titleID);
  EXPECT_EQ(plan.instructions[2].titleID, project.titles[0].id);

  // A disabled middle clip leaves a gap; a disabled last clip still ends its track.
  project = withTransitions({1000, 1000, 1000, 1000}, 250);
  // With the second and fourth clips off, each of the three joins touches a disabled clip. Nothing
  // overlaps, so the total stays 4 × 1000 ms rather than shrinking by 250 ms a join.
  project.tracks[0].clips[1].isEnabled = false;
  project.tracks[0].clips[3].isEnabled = false;
  plan = Plan::make(project, false);
  EXPECT_EQ(plan.placements.size(), 2u);
  EXPECT_EQ(plan.duration, sec(4));  // transitions into and out of disabled clips are ignored
  EXPECT_EQ(layerCounts(plan.instructions), (std::vector<std::size_t>{1, 0, 1, 0}));
  // The gap stands where a clip asked for a transition; it must carry the default value, not that
  // clip's settings.
  EXPECT_EQ(plan.instructions[1].transition, Plan::defaultTransition());
  EXPECT_EQ(Plan::composedDuration(project), plan.duration);
}

// Combines two base video tracks, an overlay track, a muted audio track and a hidden one, to show
// which of them draw, sound and lengthen the plan.
TEST(CompositionPlanLayout, TracksOverlaysAndMutes) {
  auto first = trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(2))});
  auto second = trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(2))});
  auto overlay = trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(1)), clipAt(sec(1), sec(1))}, true);
  // The overlay's clips cover 0 to 1 s and 1 to 2 s. With this transition the second moves back to
  // 0.5 s, so both are on screen from 0.5 to 1 s.
  overlay.clips[0].transitionToNext = CodableCMTime(ms(500));
  auto music = trackOf(VideoTrack::Kind::audio, {clipAt(sec(0), sec(5))});
  music.isMuted = true;
  auto hidden = trackOf(VideoTrack::Kind::audio, {clipAt(sec(0), sec(9))});
  hidden.isHidden = true;
  // A transition kind without a transition length. It must not show up in an instruction, which
  // the check against the default transition below relies on.
  first.clips[0].transitionKind = TransitionKind::wipeLeft;
  auto project = projectWith({first, second, overlay, music, hidden});
  const auto plan = Plan::make(project, false);

  EXPECT_EQ(plan.placements.size(), 4u);  // the covered clip keeps its placement
  // A video track reserves two IDs even when it holds one clip: the first track has 1 and 2, so
  // the second begins at 3.
  EXPECT_EQ(plan.placements[1].compVideoTrackID, 3);
  EXPECT_EQ(plan.duration, sec(5));       // the muted audio still lengthens the plan
  // Hiding differs from muting: the hidden track gets no audio placement, and its 9 s do not count
  // towards the duration.
  ASSERT_EQ(plan.audioPlacements.size(), 1u);
  EXPECT_TRUE(plan.audioPlacements[0].isMuted);
  // The index is the position among all the project's tracks, video included, not among the audio
  // tracks alone.
  EXPECT_EQ(plan.audioPlacements[0].trackIndex, 3);
  // Only the first base track draws; the overlay's transition contributes both its layers.
  for (const auto& instruction : plan.instructions) {
    // The base clips end at 2 s but the plan runs to 5 s, so instructions without base layers are
    // skipped before the first layer is read.
    if (instruction.layers.empty()) continue;
    EXPECT_EQ(instruction.layers[0].sourceClipID, first.clips[0].id);
  }
  const auto during = std::find_if(plan.instructions.begin(), plan.instructions.end(),
                                   [](const auto& i) { return i.overlayLayers.size() == 2; });
  // Guards the dereferences below: without a match, find_if returns end(), which must not be
  // dereferenced.
  ASSERT_NE(during, plan.instructions.end());
  EXPECT_EQ(during->timeRange, range(500, 1000));
  EXPECT_EQ(during->overlayLayers[0].sourceClipID, overlay.clips[0].id);
  EXPECT_EQ(during->transition, Plan::defaultTransition());  // the base has no transition

  // Soloing the second track mutes the others' audio.
  project.tracks[1].isSoloed = true;
  const auto soloed = Plan::make(project, false);
  // Placements follow track order, so index 0 belongs to the first track and index 1 to the soloed
  // one.
  EXPECT_TRUE(soloed.placements[0].isMuted);
  EXPECT_FALSE(soloed.placements[1].isMuted);

  // Nothing visible: nothing at all.
  for (auto& track : project.tracks) track.isHidden = true;
  // Equality with a default plan also rules out leftovers, such as the 5 s duration the muted
  // music gave before it was hidden.
  EXPECT_EQ(Plan::make(project, false), Plan{});
  EXPECT_EQ(Plan::make(VideoProject(), true), Plan{});
}

TEST(CompositionPlanLayout, IdenticalNeighboursMergeUnlessClipBoundariesArePreserved) {
  const auto project = adjacentClips({1000, 1000});
  const auto merged = Plan::make(project, false);
  const auto kept = Plan::make(project, true);
  // The cut at 1000 ms changes nothing in the picture, so one instruction covers both clips.
  // Passing true keeps the cut.
  EXPECT_EQ(rangesOf(merged.instructions), (std::vector<CMTimeRange>{range(0, 2000)}));
  EXPECT_EQ(rangesOf(kept.instructions), (std::vector<CMTimeRange>{range(0, 1000), range(1000, 2000)}));
  // Merging affects instructions alone; both plans still place the two clips separately.
  EXPECT_EQ(merged.placements, kept.placements);
  EXPECT_EQ(Plan::make(project, true), kept);

  // The same instant at two timescales is one time.
  Plan::Instruction half, halfAt30;
  // 300/600 and 15/30 are both half a second. Instructions must compare times by value, not by
  // their stored numerator and timescale.
  half.timeRange = CMTimeRangeMake(CMTimeMake(300, 600), CMTimeMake(300, 600));
  halfAt30.timeRange = CMTimeRangeMake(CMTimeMake(15, 30), CMTimeMake(15, 30));
  EXPECT_EQ(half, halfAt30);

  // A clip that moves (an opacity ramp) never merges with its neighbour.
  auto moving = project;
  // Opacity falls from 1 to 0 over the second clip's 1 s, so its layer differs from the steady one
  // before it.
  moving.tracks[0].clips[1].opacityKeyframes() = KeyframeTrack<double>(
      {Keyframe<double>(platform::kCMTimeZero, 1.0, KeyframeEasing::linear), Keyframe<double>(sec(1), 0.0, KeyframeEasing::linear)});
  EXPECT_EQ(Plan::make(moving, false).instructions.size(), 2u);
}

TEST(CompositionPlanLayout, StaleAlignmentsAndInvalidSpeedMapsAreDropped) {
  auto project = withTransitions({2000, 2000}, 500);
  // A reference into the project, so the edits made through it below reach the next call that
  // makes a plan.
  auto& clips = project.tracks[0].clips;
  ClipTransitionAlignment alignment;
  alignment.dx = 4;
  alignment.confidence = 0.9;
  // The alignment names what it was measured on: the next clip's ID, the source time where the
  // outgoing clip ends (0 + 2 s) and the one where the incoming clip begins (0). It is used only
  // while these still match.
  alignment.successorID = clips[1].id;
  alignment.outgoingSourceOut = CodableCMTime(sec(2));
  alignment.incomingSourceIn = CodableCMTime(platform::kCMTimeZero);
  clips[0].transitionAlignment = alignment;
  EXPECT_EQ(Plan::make(project, false).instructions[1].transition.alignment, alignment);
  clips[1].sourceStart = CodableCMTime(ms(100));  // the incoming clip was trimmed since
  EXPECT_FALSE(Plan::make(project, false).instructions[1].transition.alignment);

  // A ramp whose stored source duration does not fit its speed does not validate.
  setRamp(clips[0], 1, 2);
  // For comparison, a 2 s clip at a constant double speed would use only 4 s of source.
  clips[0].sourceDurationOverride = CodableCMTime(sec(100));
  const auto plan = Plan::make(project, false);
  // The failure shows as an invalid duration, not as zero, and with no retime segments. The flag
  // for spectral retiming stays on regardless.
  EXPECT_FALSE(plan.placements[0].sourceRange.duration.isValid());
  EXPECT_TRUE(plan.placements[0].retimeSegments.empty());
  EXPECT_TRUE(plan.placements[0].requiresSpectralRetime);
  EXPECT_FALSE(plan.instructions[1].transition.alignment);
  // The picture side drops the map as well, so the layer does not follow a ramp that the placement
  // rejected.
  EXPECT_FALSE(plan.instructions[0].layers[0].speedMap);

  // A clip with a valid ramp carries its segments.
  setRamp(clips[1], 1, 2);
  // The first clip's ramp is still invalid here, which shows that validity is decided clip by
  // clip.
  EXPECT_FALSE(Plan::make(project, false).placements[1].retimeSegments.empty());
}

TEST(CompositionPlanLayout, FadesAreClampedAndCaptionsWithoutWordsTakeNoPart) {
  auto project = adjacentClips({4000});
  // The two fades ask for 6 s of a 4 s clip. They are cut to 2 s each, so they meet in the middle
  // without overlapping.
  project.tracks[0].clips[0].audioMix.fadeIn = CodableCMTime(sec(3));
  project.tracks[0].clips[0].audioMix.fadeOut = CodableCMTime(sec(3));
  // Apart from its ID this caption keeps its default values, so it has no words to show.
  Caption empty;
  empty.id = platform::UUID::random();
  project.captions.push_back(empty);
  const auto plan = Plan::make(project, false);
  EXPECT_EQ(plan.placements[0].fadeIn, sec(2));
  EXPECT_EQ(plan.placements[0].fadeOut, sec(2));
  EXPECT_EQ(plan.duration, sec(4));
  for (const auto& instruction : plan.instructions) EXPECT_FALSE(instruction.captionID);
}

}  // namespace
}  // namespace tamrin

namespace tamrin {
namespace {

TEST(CompositionPlanLayout, APinnedTitleCarriesItsBaseLayerUnlessAnEffectMovesThePicture) {
  using namespace test;
  auto project = adjacentClips({2000, 2000});
  project.tracks[0].clips[0].transitionToNext = CodableCMTime(ms(500));
  const auto firstID = project.tracks[0].clips[0].id;
  // The title spans the whole composed length, 2000 + 2000 − 500 = 3500 ms, so its edges add no
  // cuts to the three the clips produce.
  Title title(platform::UUID::random(), "Follow", sec(0), ms(3500));
  title.pin = pinOn(firstID, platform::kCMTimeZero);
  project.titles.push_back(title);

  const auto plan = CompositionPlan::make(project, false);
  ASSERT_EQ(plan.instructions.size(), 3u);
  ASSERT_TRUE(plan.instructions[0].titlePinBase);
  const auto& base = *plan.instructions[0].titlePinBase;
  EXPECT_EQ(base.clipID, firstID);
  // The range covers the clip's full 2 s, including the part inside the transition, not just the
  // 1.5 s of the first instruction. That is why the next instruction can hold an equal base.
  EXPECT_EQ(base.clipTimeRange, CMTimeRangeMake(platform::kCMTimeZero, sec(2)));
  EXPECT_EQ(plan.instructions[1].titlePinBase, base);  // found in the transition too
  EXPECT_FALSE(plan.instructions[2].titlePinBase);     // the other clip alone

  struct Case {
    const char* name;
    std::optional<ClipEffect> effect;
    bool needsReanalysis;
    bool pinned;
  };
  // A track without keys. Its presence alone makes the zoom pulse count as moving although its
  // amount is 0, while a shake of amount 0 without a track counts as still.
  KeyframeTrack<double> noKeys(std::vector<Keyframe<double>>{});
  const std::vector<Case> cases = {
      {"plain", std::nullopt, false, true},
      {"awaiting analysis", std::nullopt, true, false},
      {"shake", ClipEffect::make(ClipEffectKind::shake, 0.5), false, false},
      {"still shake", ClipEffect::make(ClipEffectKind::shake, 0.0), false, true},
      {"zoom pulse with a key track", ClipEffect::make(ClipEffectKind::zoomPulse, 0.0, noKeys), false, false},
      {"blur", ClipEffect::make(ClipEffectKind::gaussianBlur, 1.0), false, true},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row, so that effects from earlier rows do not pile up.
    auto edited = project;
    edited.titles[0].pin = pinOn(firstID, platform::kCMTimeZero, c.needsReanalysis);
    if (c.effect) edited.tracks[0].clips[0].effects().push_back(*c.effect);
    EXPECT_EQ(CompositionPlan::make(edited, false).instructions[0].titlePinBase.has_value(), c.pinned) << c.name;
  }
}

}  // namespace
}  // namespace tamrin
