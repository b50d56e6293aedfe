#include "Editor/EditorFixture.h"

namespace tamrin::test {
namespace {

using SelectionTest = EditorFixture;
using Domain = InspectorBatchDomain;

TEST_F(SelectionTest, SelectionSurvivesUndoWhileItsClipsExist) {
  ThreeClips f;
  state->setProject(f.project);
  advance(1);
  state->setSelectedClipID(f.videoA);
  state->toggleClipSelection(f.videoB);
  // An edit that keeps both clips, undone: both stay selected.
  state->modifyProject([](VideoProject& p) { p.name = "renamed"; });
  state->undo();
  EXPECT_EQ(state->selectedClipIDs(), (std::set{f.videoA, f.videoB}));
  EXPECT_EQ(state->selectedClipID(), f.videoB);

  // Undoing back to before the clips existed drops them from the selection.
  advance(1);
  state->undo();
  EXPECT_TRUE(state->project().tracks.empty());
  EXPECT_TRUE(state->selectedClipIDs().empty());
  EXPECT_EQ(state->selectedClipID(), std::nullopt);
}

TEST_F(SelectionTest, RemovingThePrimaryClipHandsPrimacyToTheFirstRemainingInTimelineOrder) {
  ThreeClips f;
  state->setProject(f.project);
  state->selectClipBatch({f.audio, f.videoB, f.videoA}, f.videoA);
  const auto revision = state->currentSelectionRevision();
  state->deleteSelected(false, std::vector{f.videoA});
  EXPECT_EQ(state->selectedClipIDs(), (std::set{f.videoB, f.audio}));
  EXPECT_EQ(state->selectedClipID(), f.videoB);
  EXPECT_GT(state->currentSelectionRevision(), revision);
}

TEST_F(SelectionTest, TogglingMovesAndDropsThePrimaryClip) {
  ThreeClips f;
  state->setProject(f.project);
  state->toggleClipSelection(f.videoB);
  state->toggleClipSelection(f.videoA);
  EXPECT_EQ(state->selectedClipID(), f.videoA);
  state->toggleClipSelection(f.videoA);
  EXPECT_EQ(state->selectedClipID(), f.videoB);
  // Adding an already selected clip changes nothing, not even the revision.
  const auto revision = state->currentSelectionRevision();
  state->addClipToSelection(f.videoB);
  EXPECT_EQ(state->currentSelectionRevision(), revision);
}

TEST_F(SelectionTest, ClipsTitlesAndStickersExcludeEachOther) {
  ThreeClips f;
  state->setProject(f.project);
  state->setSelectedClipID(f.videoA);
  const auto titleID = platform::UUID::random();
  state->setSelectedTitleID(titleID);
  EXPECT_TRUE(state->selectedClipIDs().empty());
  EXPECT_EQ(state->selectedClipID(), std::nullopt);
  state->setSelectedStickerID(platform::UUID::random());
  EXPECT_EQ(state->selectedTitleID(), std::nullopt);
  state->setSelectedClipID(f.videoB);
  EXPECT_EQ(state->selectedStickerID(), std::nullopt);
  state->setSelectedTitleID(std::nullopt);
  EXPECT_EQ(state->selectedClipID(), f.videoB);
}

TEST_F(SelectionTest, RangeSelectionStaysOnOneTrack) {
  std::vector<VideoClip> clips;
  for (int i = 0; i < 5; ++i) clips.push_back(clipAt(sec(i), sec(1)));
  auto other = clipAt(sec(0), sec(1));
  state->setProject(projectWith({trackOf(VideoTrack::Kind::video, clips), trackOf(VideoTrack::Kind::video, {other})}));
  state->setSelectedClipID(other.id);
  state->addClipToSelection(clips[1].id);
  state->selectClipRange(clips[4].id);
  EXPECT_EQ(state->selectedClipIDs(), (std::set{other.id, clips[1].id, clips[2].id, clips[3].id, clips[4].id}));
  EXPECT_EQ(state->selectedClipID(), clips[4].id);
  state->selectClipRange(other.id);  // another track: only the target
  EXPECT_EQ(state->selectedClipIDs(), std::set{other.id});
}

TEST_F(SelectionTest, SteppingWrapsOverVideoClipsAndSeeksToTheClip) {
  ThreeClips f;
  state->setProject(f.project);
  state->selectClip(1);
  EXPECT_EQ(state->selectedClipID(), f.videoA);
  state->selectClip(1);
  EXPECT_EQ(state->selectedClipID(), f.videoB);
  EXPECT_EQ(state->playback().currentTime.value(), sec(2));
  state->selectClip(1);
  EXPECT_EQ(state->selectedClipID(), f.videoA);
  EXPECT_EQ(state->playback().currentTime.value(), sec(0));
}

TEST_F(SelectionTest, TimelineOrderIsTrackByTrackThenStartThenIdText) {
  auto late = clipAt(sec(3), sec(1));
  auto tieA = clipAt(sec(0), sec(1));
  auto tieB = clipAt(sec(0), sec(1));
  if (tieB.id.uuidString() < tieA.id.uuidString()) std::swap(tieA, tieB);
  auto second = clipAt(sec(0), sec(1));
  state->setProject(projectWith({trackOf(VideoTrack::Kind::video, {late, tieB, tieA}),
                                 trackOf(VideoTrack::Kind::audio, {second})}));
  EXPECT_EQ(state->allClipIDsInTimelineOrder(), (std::vector{tieA.id, tieB.id, late.id, second.id}));
  state->setSelectedClipID(second.id);
  EXPECT_TRUE(state->orderedSelectedClipIDs(Domain::videoOnly, std::nullopt).empty());
  EXPECT_FALSE(state->selectionContains(Domain::videoOnly));
  EXPECT_TRUE(state->selectionContains(Domain::anyClip));
}

}  // namespace
}  // namespace tamrin::test
