/*
 * Checks how inspector edits reach the selected clips. A batch edit takes its clips from the
 * selection or from explicit ids, filters them by domain and writes only if something changed; the
 * edit of the primary clip skips that last test. Project revision and undo depth serve as evidence
 * of a write.
 */
#include "Editor/EditorFixture.h"

namespace tamrin::test {
namespace {

using BatchTest = EditorFixture;
using Domain = InspectorBatchDomain;

TEST_F(BatchTest, TheDomainDecidesWhichSelectedClipsAnEditReaches) {
  ThreeClips f;
  state->setProject(f.project);
  state->selectClipBatch({f.videoA, f.videoB, f.audio}, std::nullopt);
  // Keeps the edits below out of the undo step of setProject, so that one undo stops at the
  // starting project.
  advance(1);
  EXPECT_TRUE(state->mutateInspectorSelectedClips(Domain::videoOnly, std::nullopt,
                                                  [](VideoClip& c) { c.opacity() = 0.5; }));
  EXPECT_EQ(state->clip(f.videoA)->opacity(), 0.5);
  EXPECT_EQ(state->clip(f.videoB)->opacity(), 0.5);
  EXPECT_EQ(state->clip(f.audio)->opacity(), 1.0);
  EXPECT_TRUE(state->mutateInspectorSelectedClips(Domain::anyClip, std::nullopt,
                                                  [](VideoClip& c) { c.audioVolume() = 0.25; }));
  EXPECT_EQ(state->clip(f.audio)->audioVolume(), 0.25);
  // Both edits came within the window of the first write: one undo step restores everything.
  state->undo();
  EXPECT_EQ(state->project(), f.project);
}

TEST_F(BatchTest, AnEditThatReachesNothingOrChangesNothingWritesNothing) {
  ThreeClips f;
  state->setProject(f.project);
  state->setSelectedClipID(f.audio);
  const auto revision = state->currentProjectRevision();
  const auto steps = state->undoDepth();
  // The selection holds only an audio clip, so the domain leaves nothing to edit.
  EXPECT_FALSE(state->mutateInspectorSelectedClips(Domain::videoOnly, std::nullopt,
                                                   [](VideoClip& c) { c.opacity() = 0.1; }));
  // This edit does reach the clip, but its volume is already 1.0, so the result equals the old
  // project.
  EXPECT_FALSE(state->mutateInspectorSelectedClips(Domain::anyClip, std::nullopt,
                                                   [](VideoClip& c) { c.audioVolume() = 1.0; }));
  EXPECT_EQ(state->currentProjectRevision(), revision);
  EXPECT_EQ(state->undoDepth(), steps);
}

TEST_F(BatchTest, ExplicitIdsStillObeyTheDomain) {
  ThreeClips f;
  state->setProject(f.project);
  // Nothing is selected here, so the ids alone choose the clips. The audio clip is listed but
  // fails the domain, and the random id matches no clip and is passed over without failing the
  // call.
  const std::vector ids{f.audio, f.videoB, platform::UUID::random()};
  EXPECT_TRUE(state->mutateInspectorSelectedClips(Domain::videoOnly, ids, [](VideoClip& c) { c.isEnabled = false; }));
  EXPECT_TRUE(state->clip(f.videoA)->isEnabled);
  EXPECT_FALSE(state->clip(f.videoB)->isEnabled);
  EXPECT_TRUE(state->clip(f.audio)->isEnabled);
}

TEST_F(BatchTest, PrimaryClipEditWritesOnceEvenWhenNothingChanged) {
  ThreeClips f;
  state->setProject(f.project);
  auto revision = state->currentProjectRevision();
  state->mutateSelected([](VideoClip& c) { c.opacity() = 0.2; });
  EXPECT_EQ(state->currentProjectRevision(), revision);  // no primary clip
  state->setSelectedClipID(f.videoB);
  // Even an edit that does nothing raises the revision by one, unlike a batch edit, so callers
  // should not use it for changes that may be empty.
  state->mutateSelected([](VideoClip&) {});
  EXPECT_EQ(state->currentProjectRevision(), revision + 1);
  EXPECT_EQ(state->trackIndex(f.audio), 1);
  EXPECT_EQ(state->trackIndex(platform::UUID::random()), std::nullopt);
}

// With no selection a fixed text is returned; otherwise the path's last component serves as the
// name, and "Clip" is used when the path yields none.
TEST_F(BatchTest, ClipNameFallsBackToTheFileNameThenToClip) {
  EXPECT_EQ(state->selectedClipName(), "No selection");
  ThreeClips f;
  f.project.tracks[0].clips[0].source = MediaReference(std::nullopt, "/media/beach.mov", std::string());
  f.project.tracks[0].clips[1].source = MediaReference(std::nullopt, "", std::nullopt);
  state->setProject(f.project);
  state->setSelectedClipID(f.videoA);
  EXPECT_EQ(state->selectedClipName(), "beach.mov");
  state->setSelectedClipID(f.videoB);
  EXPECT_EQ(state->selectedClipName(), "Clip");
}

}  // namespace
}  // namespace tamrin::test
