// The real timeline view driven by mouse presses, moves and releases: taps, moves within and
// across lanes, trims, the background scrub and the blade.

#include "UI/Timeline/TimelineViewFixture.h"

#include "Editor/ProjectLookup.h"

using namespace tamrin;
using namespace tamrin::test;
using Kind = VideoTrack::Kind;
using DragMode = TimelineGeometry::DragMode;

namespace {

double seconds(const CodableCMTime& time) { return platform::CMTimeGetSeconds(time.cmTime()); }

// Clip V (2–5 s) on the base lane, a second video track with W (0–1 s) above it, and an audio
// clip (0–6 s): 6 s of content, 100 pt per second in an 800 pt view. The base lane is at y 190.
struct Lanes {
  VideoProject project;
  platform::UUID v, w, audio;
  Lanes() {
    auto clipV = clipAt(sec(2), sec(3));
    auto clipW = clipAt(sec(0), sec(1));
    auto sound = clipAt(sec(0), sec(6));
    v = clipV.id;
    w = clipW.id;
    audio = sound.id;
    project = projectWith({trackOf(Kind::video, {clipV}), trackOf(Kind::video, {clipW}, true),
                           trackOf(Kind::audio, {sound})});
  }
};

}  // namespace

class TimelineViewGestures : public TimelineViewFixture {
 protected:
  void SetUp() override { show(lanes.project); }
  VideoClip clip(const platform::UUID& id) const { return *state->clip(id); }
  Lanes lanes;
};

TEST_F(TimelineViewGestures, TheModeOfADragIsFixedWhereThePressLands) {
  struct Case {
    double x;
    DragMode mode;
  };
  for (const auto& c : {Case{212, DragMode::trimStart}, Case{216, DragMode::trimStart}, Case{217, DragMode::move},
                        Case{483, DragMode::move}, Case{484, DragMode::trimEnd}}) {
    press(c.x, 220);
    moveTo(c.x - 20, 220);
    EXPECT_EQ(view->viewState().dragClipID, lanes.v) << c.x;
    EXPECT_EQ(view->viewState().dragMode, c.mode) << c.x;
    // Back beyond the press: the mode stays.
    moveTo(c.x + 30, 220);
    EXPECT_EQ(view->viewState().dragMode, c.mode) << c.x;
    release(c.x + 30, 220);
    EXPECT_FALSE(view->viewState().dragClipID);
    EXPECT_FALSE(view->viewState().previewProject);
    state->undo();
  }
}

TEST_F(TimelineViewGestures, APressThatMovesUnderThreePointsIsATap) {
  press(300, 220);
  moveTo(302, 220);
  EXPECT_FALSE(view->viewState().dragClipID);
  release(302, 220);
  EXPECT_EQ(state->selectedClipIDs(), std::set<platform::UUID>{lanes.v});
  EXPECT_EQ(state->undoDepth(), 0u);

  // Ctrl toggles, Shift on another track selects that clip alone.
  click(50, 140, Qt::ControlModifier);
  EXPECT_EQ(state->selectedClipIDs(), (std::set<platform::UUID>{lanes.v, lanes.w}));
  click(50, 140, Qt::ControlModifier);
  EXPECT_EQ(state->selectedClipIDs(), std::set<platform::UUID>{lanes.v});
  click(50, 140, Qt::ShiftModifier);
  EXPECT_EQ(state->selectedClipIDs(), std::set<platform::UUID>{lanes.w});

  // An audio tap opens the clip's audio tab.
  click(300, 310);
  EXPECT_EQ(state->clipTab(), ClipTab::audio);
}

TEST_F(TimelineViewGestures, AnInLaneMoveCommitsItsLastPreviewAsOneStepAndKeepsTheSelection) {
  state->setSelectedClipID(lanes.w);
  press(300, 220);
  moveTo(320, 220);
  ASSERT_TRUE(view->viewState().previewProject);
  EXPECT_EQ(state->undoDepth(), 0u);
  moveTo(350, 222);
  release(350, 222);
  EXPECT_NEAR(seconds(clip(lanes.v).timelineStart), 2.5, 1e-9);
  EXPECT_EQ(state->undoDepth(), 1u);
  EXPECT_EQ(state->selectedClipIDs(), std::set<platform::UUID>{lanes.w});
}

TEST_F(TimelineViewGestures, AMovePastTheStartAsksForZero) {
  Lanes near;
  near.project.tracks[1].clips[0].timelineStart = CodableCMTime(platform::CMTimeMake(1, 5));
  near.project.tracks[1].clips[0].duration = CodableCMTime(sec(1));
  show(near.project);
  // W sits at 0.2 s; 50 pt left at 100 pt/s would be −0.3 s.
  drag(60, 140, 10, 140, Qt::ControlModifier);
  EXPECT_EQ(seconds(clip(near.w).timelineStart), 0);
}

TEST_F(TimelineViewGestures, ACrossLaneMoveShowsAGhostAndCommitsAtItsStart) {
  press(300, 220);
  moveTo(310, 180);
  moveTo(310, 140, Qt::ControlModifier);
  EXPECT_EQ(view->viewState().dragTargetTrack, 1);
  EXPECT_FALSE(view->viewState().previewProject);
  ASSERT_TRUE(view->viewState().dragGhostStart);
  EXPECT_NEAR(platform::CMTimeGetSeconds(*view->viewState().dragGhostStart), 2.1, 1e-9);
  // Over the audio lane a video clip has no target: an in-lane preview again.
  moveTo(310, 320, Qt::ControlModifier);
  EXPECT_FALSE(view->viewState().dragTargetTrack);
  EXPECT_TRUE(view->viewState().previewProject);
  moveTo(310, 140, Qt::ControlModifier);
  release(310, 140, Qt::ControlModifier);
  EXPECT_EQ(ProjectLookup::trackIndex(state->project(), lanes.v), 1);
  EXPECT_NEAR(seconds(clip(lanes.v).timelineStart), 2.1, 1e-9);
  EXPECT_EQ(state->selectedClipID(), lanes.v);
  EXPECT_EQ(state->undoDepth(), 1u);
}

TEST_F(TimelineViewGestures, AnEditMadeDuringTheDragIsKeptAndAClipThatWentCommitsNothing) {
  press(300, 220);
  moveTo(400, 220, Qt::ControlModifier);
  // An agent renames the project while the pointer is down.
  state->modifyProject([](VideoProject& p) { p.name = "renamed by an agent"; });
  advance(1);
  release(400, 220, Qt::ControlModifier);
  EXPECT_EQ(state->project().name, "renamed by an agent");
  EXPECT_NEAR(seconds(clip(lanes.v).timelineStart), 3, 1e-9);

  const auto before = state->undoDepth();
  press(300, 220);
  moveTo(330, 220);
  state->modifyProject([&](VideoProject& p) { p.tracks[0].clips = {}; });
  advance(1);
  release(330, 220);
  EXPECT_FALSE(state->clip(lanes.v));
  EXPECT_EQ(state->undoDepth(), before + 1);
  EXPECT_FALSE(state->activeSnapLineSeconds());
}

TEST_F(TimelineViewGestures, TrimsMoveOneEdgeFromTheAnchor) {
  drag(484, 220, 384, 220, Qt::ControlModifier);
  EXPECT_NEAR(seconds(clip(lanes.v).duration), 2, 1e-9);
  drag(205, 220, 255, 220, Qt::ControlModifier);
  EXPECT_NEAR(seconds(clip(lanes.v).timelineStart), 2.5, 1e-9);
  EXPECT_NEAR(seconds(clip(lanes.v).duration), 1.5, 1e-9);
  EXPECT_EQ(state->undoDepth(), 2u);
}

TEST_F(TimelineViewGestures, BackgroundClicksSeekAndClearTheSelectionUnlessTheyDrag) {
  state->setSelectedClipID(lanes.v);
  click(200, 60);
  EXPECT_EQ(state->playback().currentTime.value(), platform::CMTimeMake(2, 1));
  EXPECT_TRUE(state->selectedClipIDs().empty());

  struct Case {
    double dx, dy;
    bool clears;
  };
  for (const auto& c : {Case{3, 3, true}, Case{4, 0, false}, Case{0, -4, false}}) {
    state->setSelectedClipID(lanes.v);
    drag(200, 60, 200 + c.dx, 60 + c.dy);
    EXPECT_EQ(state->selectedClipIDs().empty(), c.clears) << c.dx << ", " << c.dy;
  }
  drag(200, 60, -50, 60);
  EXPECT_EQ(state->playback().currentTime.value(), platform::kCMTimeZero);
}

TEST_F(TimelineViewGestures, TheBladeCutsTheLaneUnderTheClick) {
  state->setBladeMode(true);
  settle();
  const auto clipsOn = [&](int track) { return state->project().tracks[static_cast<std::size_t>(track)].clips.size(); };
  click(300, 50);
  click(50, 110);  // the top lane shows the second video track: W, cut at 0.5 s
  EXPECT_EQ(clipsOn(1), 2u);
  click(300, 200);
  EXPECT_EQ(clipsOn(0), 2u);
  click(300, 300);
  EXPECT_EQ(clipsOn(2), 2u);
  click(300, 400);
  EXPECT_EQ(clipsOn(2), 2u);
  // Blade clicks do not scrub.
  EXPECT_EQ(state->playback().currentTime.value(), platform::kCMTimeZero);
}
