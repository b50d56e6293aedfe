#include <gtest/gtest.h>

#include "Engine/Timeline/TimelineOps.h"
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

}  // namespace
}  // namespace tamrin
