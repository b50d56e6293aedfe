/*
 * Checks how transitions at the cuts between adjacent clips are sized, stored and removed. A
 * transition is stored on the clip before the cut and uses up time in both clips, so a stored one
 * reduces the room at the neighbouring cuts. Setters return a new project, equal to the input when
 * the request is refused.
 */
#include <gtest/gtest.h>

#include "Engine/Timeline/TimelineOps.h"
#include "TimelineFixtures.h"

namespace tamrin {
namespace {

using namespace test;
using platform::CMTime;

// Returns a reference into the project, so with a temporary project the result must be used or
// copied within the same expression.
const VideoClip& clipN(const VideoProject& p, std::size_t i) { return p.tracks[0].clips[i]; }

TEST(TransitionTest, RoomIsLimitedByBothClipsAndNeighbouringTransitions) {
  VideoProject project = adjacentClips({2000, 1000, 3000});
  project.tracks[0].clips[1].transitionToNext = CodableCMTime(ms(600));
  // Clip 1 lasts 1000 ms and already gives 600 ms to its own transition, which leaves 400 ms. A
  // clip's own transition does not reduce its own maximum, hence 1000 ms for clip 1.
  EXPECT_EQ(TimelineOps::maximumTransitionDuration(clipN(project, 0).id, 0, project), ms(400));
  EXPECT_EQ(TimelineOps::maximumTransitionDuration(clipN(project, 1).id, 0, project), ms(1000));
  EXPECT_EQ(TimelineOps::maximumTransitionDuration(clipN(project, 2).id, 0, project), std::nullopt);
  VideoProject gap = project;
  // A gap of 1 ms is enough for the two clips to share no cut.
  gap.tracks[0].clips[1].timelineStart = CodableCMTime(2001, 1000);
  EXPECT_EQ(TimelineOps::maximumTransitionDuration(clipN(gap, 0).id, 0, gap), std::nullopt);
  EXPECT_EQ(TimelineOps::setTransition(clipN(gap, 0).id, ms(300), gap, 0), gap);
}

TEST(TransitionTest, DurationsRoundToFramesAndClampOrRemove) {
  VideoProject project = adjacentClips({2000, 2000});
  const auto id = clipN(project, 0).id;
  // At 30 frames per second 550 ms is 16.5 frames, which rounds up to 17.
  const auto withKind = TimelineOps::setTransition(id, TransitionKind::spin, ms(550), project, 0);
  EXPECT_EQ(clipN(withKind, 0).transitionToNext->cmTime(), platform::CMTimeMake(17, 30));
  EXPECT_EQ(clipN(withKind, 0).transitionKind, TransitionKind::spin);
  EXPECT_EQ(clipN(TimelineOps::setTransition(id, sec(5), project, 0), 0).transitionToNext->cmTime(), sec(2));
  // An invalid duration orders after every valid time: the maximum is stored.
  EXPECT_EQ(clipN(TimelineOps::setTransition(id, platform::kCMTimeInvalid, project, 0), 0).transitionToNext->cmTime(),
            sec(2));
  VideoProject punched = TimelineOps::setZoomPunchAnchor(id, ZoomPunchAnchor{0.2, 0.3}, withKind, 0);
  // 10 ms is 0.3 of a frame and rounds to zero, which removes the transition. The zoom anchor goes
  // with it, but the stored kind stays spin and the requested flash is ignored.
  const auto removed = TimelineOps::setTransition(id, TransitionKind::flash, ms(10), punched, 0);
  EXPECT_FALSE(clipN(removed, 0).transitionToNext);
  EXPECT_FALSE(clipN(removed, 0).zoomPunchAnchor);
  EXPECT_EQ(clipN(removed, 0).transitionKind, TransitionKind::spin);

  // The first clip leaves 20 ms of room, less than one frame of 1/30 s, so no transition can be
  // stored.
  VideoProject tight =
      projectWith({trackOf(VideoTrack::Kind::video, {clipAt(sec(0), ms(20)), clipAt(ms(20), sec(1))})});
  EXPECT_EQ(TimelineOps::setTransition(clipN(tight, 0).id, ms(500), tight, 0), tight);
}

TEST(TransitionTest, AllCutsShareTheRoomAndClearingReachesTheLastClip) {
  VideoProject project = adjacentClips({1000, 1000, 1000});
  // Cuts are filled from left to right: the first takes its 800 ms, which leaves 1000 - 800 = 200
  // ms of the middle clip for the second.
  const auto all = TimelineOps::applyTransitionToAllCuts(TransitionKind::wipeUp, ms(800), project, 0);
  EXPECT_EQ(clipN(all, 0).transitionToNext->cmTime(), ms(800));
  EXPECT_EQ(clipN(all, 1).transitionToNext->cmTime(), ms(200));
  EXPECT_FALSE(clipN(all, 2).transitionToNext);
  EXPECT_EQ(clipN(all, 1).transitionKind, TransitionKind::wipeUp);

  VideoProject stale = all;
  stale.tracks[0].clips[2].transitionToNext = CodableCMTime(ms(300));
  const auto cleared = TimelineOps::clearAllTransitions(stale, 0);
  for (const auto& c : cleared.tracks[0].clips) EXPECT_FALSE(c.transitionToNext);
  EXPECT_EQ(clipN(cleared, 1).transitionKind, TransitionKind::wipeUp);
}

TEST(TransitionTest, PayloadSettersNeverStoreTheDefaults) {
  const VideoProject project = adjacentClips({1000, 1000});
  const auto id = clipN(project, 0).id;
  // Each call starts from the same project, so no result depends on an earlier one. Values are
  // clamped to 0 through 1, and NaN leaves the field empty.
  const auto soft = [&](std::optional<double> v) {
    return clipN(TimelineOps::setTransitionSoftness(id, v, project, 0), 0).transitionSoftness;
  };
  EXPECT_EQ(soft(-1), 0.0);
  EXPECT_EQ(soft(1.5), 1.0);
  EXPECT_EQ(soft(0.3), 0.3);
  EXPECT_EQ(soft(std::numeric_limits<double>::quiet_NaN()), std::nullopt);

  EXPECT_FALSE(
      clipN(TimelineOps::setLumaCutDirection(id, LumaCutDirection::lightsFirst, project, 0), 0).lumaCutDirection);
  EXPECT_EQ(clipN(TimelineOps::setLumaCutDirection(id, LumaCutDirection::shadowsFirst, project, 0), 0).lumaCutDirection,
            LumaCutDirection::shadowsFirst);

  ClipMask mask = ClipMask::defaultMask(ClipMask::Kind::radial);
  EXPECT_FALSE(clipN(TimelineOps::setTransitionMask(id, mask, project, 0), 0).transitionMask);
  mask.softness = 0.3;
  EXPECT_EQ(clipN(TimelineOps::setTransitionMask(id, mask, project, 0), 0).transitionMask, mask);

  EXPECT_FALSE(clipN(TimelineOps::setZoomPunchAnchor(id, ZoomPunchAnchor{0.5, 0.5}, project, 0), 0).zoomPunchAnchor);
  // Unlike softness, an anchor outside 0 through 1 is stored as given.
  EXPECT_EQ(clipN(TimelineOps::setZoomPunchAnchor(id, ZoomPunchAnchor{1.2, -0.1}, project, 0), 0).zoomPunchAnchor,
            (ZoomPunchAnchor{1.2, -0.1}));
  EXPECT_EQ(TimelineOps::setTransitionKind(id, TransitionKind::dipToBlack, project, 2), project);
}

}  // namespace
}  // namespace tamrin
