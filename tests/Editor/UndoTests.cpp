/*
 * Checks undo and redo by writing numbered markers and moving a test clock by hand. A write stores
 * a snapshot of the project before it, unless it comes within 0.4 s of the last write, when it
 * joins the open step. Undo and redo then walk through these snapshots, of which the newest 80 are
 * kept. The last tests cover the revision count, whole-project replacement and error presentation.
 */
#include "Editor/EditorFixture.h"

namespace tamrin::test {
namespace {

// The edits undone here change the markers: the project's name is the file's and undo keeps it.
class UndoTest : public EditorFixture {
 protected:
  // The running number makes each label unique, so lastEdit tells exactly which state undo or redo
  // has restored.
  void edit() {
    state->modifyProject([this](VideoProject& p) {
      p.markers = {Marker(platform::UUID::random(), platform::CMTimeMake(1, 1), "edit " + std::to_string(++edits),
                          MarkerKind::generic)};
    });
  }
  std::string lastEdit() const { return state->project().markers.empty() ? "" : state->project().markers[0].label; }
};

TEST_F(UndoTest, WritesJoinOneStepOnlyWithinTheCoalescingWindow) {
  struct Case {
    double gap;
    std::size_t stepsAfterTwoWrites;
  };
  // The window includes its end: a gap of 0.4 s still joins, 0.41 s opens a second step.
  for (const Case c : {Case{0.3, 1}, Case{0.4, 1}, Case{0.41, 2}, Case{1.0, 2}}) {
    SCOPED_TRACE(c.gap);
    state->clearUndoHistory();
    advance(5);
    edit();
    advance(c.gap);
    edit();
    EXPECT_EQ(state->undoDepth(), c.stepsAfterTwoWrites);
  }
}

TEST_F(UndoTest, AGestureOfWritesEachCloseToTheLastIsOneStepFromItsFirstWrite) {
  edit();
  const VideoProject beforeGesture = state->project();
  advance(2);
  // The writes span 0.9 s in total, more than the window, but each is 0.3 s after the last. The
  // window is measured from the previous write, not from the first.
  for (int i = 0; i < 4; ++i) {
    edit();
    advance(0.3);
  }
  EXPECT_EQ(state->undoDepth(), 2u);
  state->undo();
  EXPECT_EQ(state->project(), beforeGesture);
}

TEST_F(UndoTest, HistoryKeepsTheNewestEightySteps) {
  std::vector<std::string> names;
  for (int i = 0; i < 85; ++i) {
    // Records the state before each edit, so names[5] is "edit 5". With 85 steps and room for 80,
    // the snapshots behind names[0] to names[4] are dropped.
    names.push_back(lastEdit());
    edit();
    advance(1);
  }
  EXPECT_EQ(state->undoDepth(), 80u);
  while (state->canUndo()) state->undo();
  EXPECT_EQ(lastEdit(), names[5]);  // the five oldest steps are gone
}

TEST_F(UndoTest, UndoAndRedoRestoreProjectsAndANewEditDropsTheRedoHistory) {
  edit();
  advance(1);
  edit();
  const VideoProject latest = state->project();
  state->undo();
  EXPECT_EQ(lastEdit(), "edit 1");
  EXPECT_EQ(*state->statusMessage(), "Undo");
  EXPECT_TRUE(state->canRedo());
  state->redo();
  EXPECT_EQ(state->project(), latest);
  EXPECT_EQ(*state->statusMessage(), "Redo");
  EXPECT_EQ(state->undoDepth(), 2u);

  state->undo();
  advance(1);
  edit();
  EXPECT_FALSE(state->canRedo());
}

TEST_F(UndoTest, AnEditRightAfterUndoJoinsTheOpenStepUnlessCoalescingIsBroken) {
  edit();
  advance(1);
  edit();
  // The last write was 0.1 s ago when undo runs. Undo does not close the window, so the next edit
  // adds no step but still drops the redo history.
  advance(0.1);
  state->undo();
  edit();  // within 0.4 s of the last recorded write: no new snapshot
  EXPECT_EQ(state->undoDepth(), 1u);
  EXPECT_FALSE(state->canRedo());
  state->breakUndoCoalescing();
  edit();
  EXPECT_EQ(state->undoDepth(), 2u);
}

TEST_F(UndoTest, EveryWriteCountsAndReplacementsReachThePreviewAtOnce) {
  const auto revision = state->currentProjectRevision();
  const auto epoch = state->currentDocumentReplacementEpoch();
  // Writes back an equal project, which still counts as a new revision and an undo step.
  state->setProject(state->project());
  EXPECT_EQ(state->currentProjectRevision(), revision + 1);
  EXPECT_EQ(state->undoDepth(), 1u);
  EXPECT_TRUE(state->playback().isRebuildDebouncing());

  VideoProject other;
  other.name = "Generated";
  state->installReplacementProject(other);
  EXPECT_FALSE(state->playback().isRebuildDebouncing());
  EXPECT_EQ(state->currentDocumentReplacementEpoch(), epoch + 1);
  // The flag must be down again after the replacement, or later edits would skip the debounce too.
  EXPECT_FALSE(state->isImmediatePlaybackApply);
  EXPECT_EQ(state->playback().lastProject()->name, "Generated");
}

TEST_F(UndoTest, UndoWithNothingToUndoChangesNothing) {
  state->setStatusMessage("kept");
  const auto revision = state->currentProjectRevision();
  state->undo();
  state->redo();
  EXPECT_EQ(*state->statusMessage(), "kept");
  EXPECT_EQ(state->currentProjectRevision(), revision);
}

TEST_F(UndoTest, PresentingAnErrorWritesTheStatusLineAndAFreshAlert) {
  state->presentError("Couldn't save", "Disk full");
  EXPECT_EQ(*state->statusMessage(), "Couldn't save: Disk full");
  const auto first = state->lastError();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->title, "Couldn't save");
  EXPECT_EQ(first->message, "Disk full");
  state->presentError("Couldn't save", "Disk full");
  // The text is the same, so only the new id shows that this is another alert.
  EXPECT_NE(state->lastError()->id, first->id);
}

}  // namespace
}  // namespace tamrin::test
