#include <gtest/gtest.h>

#include "Engine/Timeline/TimelineOps.h"
#include "Engine/Timeline/TitlePinReconciler.h"
#include "Engine/Timeline/TrackOps.h"
#include "TimelineFixtures.h"

namespace tamrin {
namespace {

using namespace test;
using platform::CMTime;

Title titlePinnedTo(const platform::UUID& clip, CMTime anchor) {
  Title title(platform::UUID::random(), "Look", sec(0), sec(1));
  title.pin = pinOn(clip, anchor);
  return title;
}

// Clips [0,4) (source from 0) and [4,6) on the base track; titles pinned to each, one anchored
// at source 3 s.
VideoProject pinnedProject() {
  VideoProject project =
      projectWith({trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(4)), clipAt(sec(4), sec(2))}),
                   trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(1))}, true)});
  project.titles = {titlePinnedTo(project.tracks[0].clips[0].id, sec(3)),
                    titlePinnedTo(project.tracks[0].clips[1].id, sec(0)),
                    titlePinnedTo(project.tracks[1].clips[0].id, sec(0))};
  return project;
}

TEST(TitlePinTest, DeletingAClipDropsOnlyItsPins) {
  const VideoProject project = pinnedProject();
  for (const auto& deleted : {TimelineOps::liftDelete(project.tracks[0].clips[1].id, project, 0),
                              TimelineOps::rippleDelete(project.tracks[0].clips[1].id, project, 0)}) {
    EXPECT_TRUE(deleted.titles[0].pin);
    EXPECT_FALSE(deleted.titles[1].pin);
  }
  const auto withoutOverlay = TrackOps::removeTrack(1, project);
  EXPECT_TRUE(withoutOverlay.titles[0].pin);
  EXPECT_FALSE(withoutOverlay.titles[2].pin);
}

TEST(TitlePinTest, SplitMovesThePinToThePieceShowingItsAnchor) {
  const VideoProject project = pinnedProject();
  const auto original = project.tracks[0].clips[0].id;
  const auto atOne = TimelineOps::splitClip(original, sec(1), project, 0, std::nullopt);
  const auto& right = atOne.tracks[0].clips[1];
  ASSERT_TRUE(atOne.titles[0].pin);
  EXPECT_EQ(atOne.titles[0].pin->clipID(), right.id);
  EXPECT_EQ(atOne.titles[0].pin->fingerprint().clipID, right.id);
  EXPECT_TRUE(atOne.titles[0].pin->needsReanalysis());
  EXPECT_EQ(atOne.titles[1].pin, project.titles[1].pin);

  // An anchor exactly at the cut goes to the right piece; one before it stays with the left.
  const auto atAnchor = TimelineOps::splitClip(original, sec(3), project, 0, std::nullopt);
  EXPECT_EQ(atAnchor.titles[0].pin->clipID(), atAnchor.tracks[0].clips[1].id);
  EXPECT_EQ(TimelineOps::splitClip(original, ms(3500), project, 0, std::nullopt).titles[0].pin->clipID(), original);
}


TEST(TitlePinTest, RemovalLooksOnlyAtThePinsOwnClip) {
  const VideoProject project = pinnedProject();
  EXPECT_EQ(TitlePinReconciler::afterClipRemoval(project, {}), project);
  EXPECT_EQ(TitlePinReconciler::afterClipRemoval(project, {platform::UUID::random()}), project);
  // The fingerprint's clip id does not count: a pin moved to another clip keeps the old one there
  // only until it is analysed again, and removing that old clip leaves it alone.
  VideoProject moved = project;
  moved.titles[0].pin = moved.titles[0].pin->retargeted(project.tracks[0].clips[1].id);
  ASSERT_TRUE(moved.titles[0].pin);
  const auto removed = TitlePinReconciler::afterClipRemoval(moved, {project.tracks[0].clips[0].id});
  EXPECT_EQ(removed.titles, moved.titles);
}

TEST(TitlePinTest, SplitDropsAPinWhoseAnchorNoHalfShows) {
  VideoProject project = pinnedProject();
  const auto& whole = project.tracks[0].clips[0];
  struct Case {
    const char* name;
    VideoClip left;
    VideoClip right;
  };
  VideoClip early = clipAt(sec(0), sec(1));            // source [0, 1)
  VideoClip late = clipAt(sec(1), sec(1), sec(1));     // source [1, 2): the anchor at 3 s was trimmed away
  VideoClip retimed = clipAt(sec(1), sec(3), sec(2));  // would hold 3 s, but its speed map cannot be built
  retimed.speed = SpeedSpec(2.0);
  const Case cases[] = {{"trimmed away", early, late}, {"unbuildable speed", early, retimed}};
  for (const Case& c : cases) {
    const auto split = TitlePinReconciler::afterSplit(project, whole.id, c.left, c.right);
    EXPECT_FALSE(split.titles[0].pin) << c.name;
    EXPECT_EQ(split.titles[1].pin, project.titles[1].pin) << c.name;
  }
  // A split of a clip no title is pinned to changes nothing.
  const VideoClip other = clipAt(sec(0), sec(1));
  EXPECT_EQ(TitlePinReconciler::afterSplit(project, platform::UUID::random(), other, other), project);
}

TEST(TitlePinTest, DanglingPinsAreThoseWhoseClipIsOnNoTrackOfEitherKind) {
  VideoProject project = pinnedProject();
  VideoClip voice = clipAt(sec(0), sec(2));
  project.tracks.push_back(trackOf(VideoTrack::Kind::audio, {voice}));
  project.tracks[0].clips[1].isEnabled = false;
  project.titles.push_back(titlePinnedTo(voice.id, sec(0)));
  project.titles.push_back(titlePinnedTo(platform::UUID::random(), sec(0)));
  project.titles.push_back(Title(platform::UUID::random(), "Unpinned", sec(0), sec(1)));

  const auto cleared = TitlePinReconciler::clearingDanglingPins(project);
  ASSERT_EQ(cleared.titles.size(), project.titles.size());
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(cleared.titles[i], project.titles[i]) << i;  // disabled, overlay, audio
  EXPECT_FALSE(cleared.titles[4].pin);
  EXPECT_EQ(cleared.titles[5], project.titles[5]);

  for (auto& title : project.titles) title.pin.reset();
  EXPECT_EQ(TitlePinReconciler::clearingDanglingPins(project), project);
}

}  // namespace
}  // namespace tamrin
