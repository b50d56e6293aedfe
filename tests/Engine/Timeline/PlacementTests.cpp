/*
 * Checks how clips are placed on timeline tracks: adding, importing, moving, cloning and replacing
 * them, and cutting their keyframes to a window. Except for rebaseAnimations, which changes the
 * clip it is given, the operations return a new value that the tests compare with the original.
 * Requests that cannot be carried out, such as an unknown clip id or track index, are expected to
 * return a project equal to the input.
 */
#include <gtest/gtest.h>

#include "Engine/Timeline/TimelineOps.h"
#include "TimelineFixtures.h"

namespace tamrin {
namespace {

using namespace test;
using platform::CMTime;

// A start inside a clip is first moved to that clip's end. If the added clip then overlaps the
// next one, the later clips shift by its full duration, not just by the shortfall. Adding 2 s at 2
// s meets a 1 s gap, so the clips at 3 and 8 go to 5 and 10, leaving [4,5) empty.
TEST(PlacementTest, AddClipFillsGapsRipplesWhenTooShortAndMovesOutOfClips) {
  // [0,2) [3,5) [8,9)
  VideoProject project = projectWith(
      {trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(2)), clipAt(sec(3), sec(2)), clipAt(sec(8), sec(1))})});
  struct Case {
    CMTime start, duration;
    std::vector<CMTime> expected;  // starts after placement, in track order
  };
  const std::vector<Case> cases = {
      {sec(5), sec(3), {sec(0), sec(3), sec(5), sec(8)}},   // fits exactly up to the next clip
      {sec(2), sec(2), {sec(0), sec(2), sec(5), sec(10)}},  // gap too short: ripple by 2
      {sec(4), sec(1), {sec(0), sec(3), sec(5), sec(8)}},   // inside a clip: lands at its end
      {sec(3), sec(1), {sec(0), sec(3), sec(4), sec(9)}},   // same start: existing clip moves on
      {sec(1), sec(4), {sec(0), sec(2), sec(7), sec(12)}},  // inside, then does not fit
  };
  for (const auto& c : cases) {
    const VideoClip added = clipAt(c.start, c.duration);
    const auto result = TimelineOps::addClip(added, project, 0);
    EXPECT_EQ(starts(result.tracks[0]), c.expected) << CMTimeDescription(c.start);
  }
  // Nothing is added for a zero duration, or for track index 1 in a project with a single track.
  EXPECT_EQ(TimelineOps::addClip(clipAt(sec(1), sec(0)), project, 0), project);
  EXPECT_EQ(TimelineOps::addClip(clipAt(sec(1), sec(1)), project, 1), project);
}

// The two clips start together and go in as a, b, so only the id text can put b first; its id
// begins with A. The clip at 0 s takes index 0.
TEST(PlacementTest, EqualStartsAreOrderedByIdText) {
  VideoClip a = clipAt(sec(1), sec(0));
  VideoClip b = clipAt(sec(1), sec(0));
  a.id = *platform::UUID::parse("B0000000-0000-4000-8000-000000000000");
  b.id = *platform::UUID::parse("A0000000-0000-4000-8000-000000000000");
  const auto ordered = TimelineOps::sorted({a, b, clipAt(sec(0), sec(1))});
  EXPECT_EQ(ordered[1].id, b.id);
  EXPECT_EQ(ordered[2].id, a.id);
}

TEST(PlacementTest, ImportPlacementAndBatches) {
  VideoProject project = projectWith({trackOf(VideoTrack::Kind::video, {})}, 25);
  // At 25 frames a second a frame lasts 40 ms, so 1020 ms is 25.5 frames and rounds up to 26,
  // which is 1040 ms.
  EXPECT_EQ(TimelineOps::importPlacement(ms(1020), project, 0), ms(1040));
  EXPECT_EQ(TimelineOps::importPlacement(sec(-2), project, 0), sec(0));
  // Without a requested time the clip goes to the end of the track, which is 0 for an empty track
  // and also for an index with no track.
  EXPECT_EQ(TimelineOps::importPlacement(std::nullopt, project, 0), sec(0));
  EXPECT_EQ(TimelineOps::importPlacement(std::nullopt, project, 5), sec(0));

  // All three ask for 9 s, but the batch is laid end to end from the track's end: lengths 2, 3 and
  // 1 start at 0, 2 and 5, so the next import lands at 6.
  const auto imported = TimelineOps::importClips(
      {clipAt(sec(9), sec(2)), clipAt(sec(9), sec(3)), clipAt(sec(9), sec(1))}, project, 0, std::nullopt);
  EXPECT_EQ(starts(imported.tracks[0]), (std::vector<CMTime>{sec(0), sec(2), sec(5)}));
  EXPECT_EQ(TimelineOps::importPlacement(std::nullopt, imported, 0), sec(6));
  EXPECT_EQ(TimelineOps::importClips({}, project, 0, std::nullopt), project);
}

TEST(PlacementTest, ClipboardCloneDropsIdentityLinkAndTransition) {
  VideoClip clip = clipAt(sec(1), sec(2));
  clip.linkID = platform::UUID::random();
  clip.transitionToNext = CodableCMTime(ms(500));
  clip.transitionKind = TransitionKind::lumaCut;
  clip.transitionSoftness = 0.3;
  clip.zoomPunchAnchor = ZoomPunchAnchor{0.2, 0.2};
  const VideoClip copy = TimelineOps::clipboardClone(clip, sec(7));
  EXPECT_NE(copy.id, clip.id);
  EXPECT_FALSE(copy.linkID);
  EXPECT_FALSE(copy.transitionToNext);
  EXPECT_FALSE(copy.transitionSoftness);
  EXPECT_FALSE(copy.zoomPunchAnchor);
  EXPECT_EQ(copy.transitionKind, TransitionKind::lumaCut);
  EXPECT_EQ(copy.timelineStart.cmTime(), sec(7));
  EXPECT_EQ(copy.duration, clip.duration);
}

TEST(PlacementTest, ReplaceSourceKeepsTimingAndClampsTheSourceStart) {
  VideoProject project = adjacentClips({2000, 3000});
  const auto id = project.tracks[0].clips[1].id;
  MediaReference other = project.tracks[0].clips[1].source;
  other.lastKnownPath = "/media/other.mov";
  const auto result =
      TimelineOps::replaceSource(id, other, sec(-3), project, 0, platform::CGSize{640, 480}, std::nullopt);
  const VideoClip& clip = result.tracks[0].clips[1];
  EXPECT_EQ(clip.source.lastKnownPath, "/media/other.mov");
  // The requested source start of -3 s is clamped to the start of the media.
  EXPECT_EQ(clip.sourceStart.cmTime(), sec(0));
  ASSERT_TRUE(clip.sourceNaturalSize);
  EXPECT_EQ(clip.timelineStart, project.tracks[0].clips[1].timelineStart);
  EXPECT_EQ(clip.duration, project.tracks[0].clips[1].duration);
  EXPECT_EQ(TimelineOps::replaceSource(platform::UUID::random(), other, sec(0), project, 0, std::nullopt, std::nullopt),
            project);
}

TEST(PlacementTest, MovesSnapRoundClampAndMakeRoom) {
  // [0,10) [11,12) and the clip to move at [20,23)
  VideoProject project = projectWith(
      {trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(10)), clipAt(sec(11), sec(1)), clipAt(sec(20), sec(3))})});
  const auto moving = project.tracks[0].clips[2].id;
  // 5 s lies inside [0,10), so the clip lands at 10. Its 3 s do not fit before 11, so the clip
  // there shifts by 3 to 14.
  const auto intoMiddle = TimelineOps::move(moving, sec(5), project, 0, std::nullopt);
  EXPECT_EQ(starts(intoMiddle.tracks[0]), (std::vector<CMTime>{sec(0), sec(10), sec(14)}));
  const auto beforeZero = TimelineOps::move(
      moving, sec(-4), projectWith({trackOf(VideoTrack::Kind::video, {project.tracks[0].clips[2]})}), 0, std::nullopt);
  EXPECT_EQ(beforeZero.tracks[0].clips[0].timelineStart.cmTime(), sec(0));
  EXPECT_EQ(TimelineOps::move(moving, ms(20010), project, 0, std::nullopt), project);  // rounds to its start

  const auto onBeat = TimelineOps::move(moving, ms(15200), project, 0, grid(120));
  EXPECT_EQ(onBeat.tracks[0].clips[2].timelineStart.cmTime(), sec(15));
}

TEST(PlacementTest, MoveToTrackOnlyBetweenTracksOfOneKind) {
  VideoClip linked = clipAt(sec(0), sec(2));
  linked.linkID = platform::UUID::random();
  VideoClip partner = clipAt(sec(0), sec(2));
  partner.linkID = linked.linkID;
  VideoProject project =
      projectWith({trackOf(VideoTrack::Kind::video, {linked}), trackOf(VideoTrack::Kind::audio, {partner}),
                   trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(5))}, true)});
  const auto moved = TimelineOps::moveToTrack(linked.id, 2, sec(1), project, std::nullopt);
  ASSERT_EQ(moved.tracks[2].clips.size(), 2u);
  EXPECT_TRUE(moved.tracks[0].clips.empty());
  EXPECT_EQ(moved.tracks[2].clips[1].id, linked.id);
  EXPECT_EQ(moved.tracks[2].clips[1].linkID, linked.linkID);
  // The requested 1 s is inside the target track's [0,5) clip, so the moved clip lands at 5 and
  // sorts second.
  EXPECT_EQ(moved.tracks[2].clips[1].timelineStart.cmTime(), sec(5));
  EXPECT_EQ(moved.tracks[1], project.tracks[1]);  // the partner stays
  // Refused in turn: an audio track as target, the clip's own track, and an index past the last
  // track.
  EXPECT_EQ(TimelineOps::moveToTrack(linked.id, 1, sec(1), project, std::nullopt), project);
  EXPECT_EQ(TimelineOps::moveToTrack(linked.id, 0, sec(1), project, std::nullopt), project);
  EXPECT_EQ(TimelineOps::moveToTrack(linked.id, 3, sec(1), project, std::nullopt), project);
}

TEST(PlacementTest, RebasingCutsKeyframesToTheWindowWithBracketingKeys) {
  VideoClip clip = clipAt(sec(0), sec(4));
  std::vector<Keyframe<double>> keys;
  for (int s = 0; s <= 3; ++s) keys.emplace_back(sec(s), s * 0.25, KeyframeEasing::linear);
  clip.compositor.opacityKeyframes = KeyframeTrack<double>(keys);
  clip.audioMix.volumeKeyframes = KeyframeTrack<double>({Keyframe<double>(sec(0), 1.0, KeyframeEasing::linear)});
  clip.compositor.transformEnd = clip.compositor.transform;
  clip.compositor.transformEnd->scale = 2;
  // The window [1.5,2.5) contains only the opacity key at 2 s, but the neighbours at 1 and 3 s are
  // kept so that values up to both edges still interpolate as before. Subtracting 1.5 gives -0.5,
  // 0.5 and 1.5.
  TimelineOps::rebaseAnimations(clip, sec(4), platform::CMTimeRange{ms(1500), sec(1)});
  ASSERT_TRUE(clip.compositor.opacityKeyframes);
  std::vector<CMTime> keyTimes;
  for (const auto& k : clip.compositor.opacityKeyframes->keyframes()) keyTimes.push_back(k.time.cmTime());
  EXPECT_EQ(keyTimes, times({-500, 500, 1500}));
  // Only a key long before the window: it survives alone, at a negative time.
  ASSERT_TRUE(clip.audioMix.volumeKeyframes);
  EXPECT_EQ(clip.audioMix.volumeKeyframes->keyframes().front().time.cmTime(), ms(-1500));
  // The start-to-end move became keys.
  EXPECT_FALSE(clip.compositor.transformEnd);
  ASSERT_TRUE(clip.compositor.transformKeyframes);
  EXPECT_EQ(clip.compositor.transformKeyframes->count(), 2u);
}

}  // namespace
}  // namespace tamrin
