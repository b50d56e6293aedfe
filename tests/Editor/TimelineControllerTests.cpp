/*
 * Drives the timeline's editing commands through the editor state and checks what they leave
 * behind: clips, markers, transitions, selection, snap line, status text and undo depth. A test
 * loads a small project with setProject, sets the selection, playhead or snapping the command
 * depends on, calls it and then reads the state back. Clip ids are taken before the project is
 * loaded where a later check must find the same clip again. Commands that should write nothing are
 * checked by comparing the project revision before and after. Landing times are mostly compared
 * with CMTimeCompare, so that 1.5 s counts as equal whatever timescale holds it.
 */
#include "Editor/EditorFixture.h"
#include "Engine/Timeline/TimeMath.h"

namespace tamrin::test {
namespace {

using platform::CMTime;
using platform::CMTimeMake;
using TimelineControllerTest = EditorFixture;

// The reach is eight points divided by the points per second: 0.08 s at 100 and 0.8 s at 10. So a
// start of 2.09 s stays free at 100, being 0.09 s from the fixed clip's end, while 2.7 s still
// snaps at 10.
TEST_F(TimelineControllerTest, DragSnapsWithinEightPointsAtTheCurrentZoom) {
  auto fixed = clipAt(sec(0), sec(2));
  auto dragged = clipAt(sec(5), sec(1));
  state->setProject(projectWith({trackOf(VideoTrack::Kind::video, {fixed, dragged})}));
  // An empty snapLine means that the call must leave no line showing; landed is the time before it
  // is rounded to a frame.
  struct Case {
    CMTime proposed;
    double pps;
    bool bypass;
    std::optional<double> snapLine;
    CMTime landed;
  };
  // Beyond distance, two things stop a snap that is otherwise in reach: the bypass flag, and a
  // zoom of 0 points per second, for which no distance in seconds can be worked out.
  const Case cases[] = {
      {ms(2050), 100, false, 2.0, sec(2)},       // 0.05 s from the end of the fixed clip
      {ms(2080), 100, false, 2.0, sec(2)},       // exactly 0.08 s away still snaps
      {ms(2090), 100, false, std::nullopt, ms(2090)},
      {ms(2700), 10, false, 2.0, sec(2)},        // 0.8 s of tolerance at 10 points per second
      {ms(2050), 100, true, std::nullopt, ms(2050)},
      {ms(2050), 0, false, std::nullopt, ms(2050)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proposed.seconds());
    // An impossible line is planted first, so the cases without a snap show that the call clears
    // an old line and does not merely leave it unset.
    state->setActiveSnapLineSeconds(99.0);
    // The move comes back as a project of its own, and the landing is read from that preview, not
    // from the state's project.
    const VideoProject preview = state->timelineDrag.snappedMove(dragged.id, c.proposed, c.pps, c.bypass, std::nullopt);
    EXPECT_EQ(state->activeSnapLineSeconds(), c.snapLine);
    // The move itself lands on whole frames.
    EXPECT_EQ(platform::CMTimeCompare(preview.tracks[0].clips[1].timelineStart.cmTime(),
                                      TimeMath::roundToFrame(c.landed, CMTimeMake(1, 30))),
              0);
  }
  // With snapping off, 2.05 s comes back exactly as proposed although 2 s is within reach. It is
  // 61.5 frames at 30 a second, so this call does no frame rounding either.
  state->setSnapEnabled(false);
  EXPECT_EQ(state->timelineDrag.snappedCrossLaneStart(dragged.id, ms(2050), 0, 100, false), ms(2050));
}

TEST_F(TimelineControllerTest, CommittingAMoveToAnotherLaneSelectsOnlyTheMovedClip) {
  auto a = clipAt(sec(0), sec(2));
  auto b = clipAt(sec(2), sec(2));
  state->setProject(projectWith({trackOf(VideoTrack::Kind::video, {a, b}), trackOf(VideoTrack::Kind::video, {}, true)}));
  // Both clips are selected with the first as primary, so the check below proves that the commit
  // replaces the selection instead of adding to it.
  state->selectClipBatch({a.id, b.id}, a.id);
  state->setActiveSnapLineSeconds(1.0);
  state->commitMoveToTrack(b.id, 1, sec(1));
  EXPECT_EQ(state->trackIndex(b.id), 1);
  EXPECT_EQ(state->selectedClipIDs(), std::set{b.id});
  EXPECT_EQ(state->activeSnapLineSeconds(), std::nullopt);
}

TEST_F(TimelineControllerTest, PlayheadCutsGoToTheNearestBeatThenToAFrame) {
  struct Case {
    CMTime playhead;
    bool snap;
    CMTime cut;
  };
  // At 120 beats a minute a beat falls every 0.5 s. 1.26 s is 0.24 s from 1.5 and 0.26 s from 1.0,
  // so it goes up; 1.24 s goes down. Without snapping only the frame counts: 1.26 s is 37.8
  // frames, which rounds to 38.
  for (const Case c : {Case{ms(1260), true, ms(1500)}, Case{ms(1240), true, sec(1)},
                       Case{ms(1260), false, CMTimeMake(38, 30)}}) {
    SCOPED_TRACE(c.playhead.seconds());
    auto clip = clipAt(sec(0), sec(4));
    VideoProject project = projectWith({trackOf(VideoTrack::Kind::video, {clip})});
    project.beatGrid = grid(120);
    state->setProject(project);
    state->setSnapEnabled(c.snap);
    state->playback().seek(c.playhead);
    state->splitAtPlayhead();
    ASSERT_EQ(state->project().tracks[0].clips.size(), 2u);
    // The start of the second piece is where the cut really fell.
    EXPECT_EQ(platform::CMTimeCompare(state->project().tracks[0].clips[1].timelineStart.cmTime(), c.cut), 0);
  }
}

TEST_F(TimelineControllerTest, TwoCutsInARowAreTwoUndoSteps) {
  auto clip = clipAt(sec(0), sec(4));
  state->setProject(projectWith({trackOf(VideoTrack::Kind::video, {clip})}));
  advance(1);
  // The depth is read after loading, so only the two cuts count in the difference.
  const auto steps = state->undoDepth();
  state->bladeCut(1.0, std::nullopt);
  state->bladeCut(2.0, std::nullopt);
  EXPECT_EQ(state->project().tracks[0].clips.size(), 3u);
  EXPECT_EQ(state->undoDepth(), steps + 2);
  // The cuts leave pieces of 0–1, 1–2 and 2–4 s; undoing the second brings back the one from 1 to
  // 4 s, which is the clip at index 1 checked below.
  state->undo();
  EXPECT_EQ(state->project().tracks[0].clips.size(), 2u);
  // The clip before the last cut is the one left selected.
  EXPECT_EQ(state->selectedClipID(), state->project().tracks[0].clips[1].id);
}

TEST_F(TimelineControllerTest, AnAudioBladeCutSelectsThePartBeforeTheCutAndOpensTheAudioTab) {
  ThreeClips f;
  state->setProject(f.project);
  state->bladeCutAudio(1.5, 0);  // a video lane index falls back to the first audio lane
  ASSERT_EQ(state->project().tracks[1].clips.size(), 2u);
  // The part before the cut keeps the original clip's id, so finding that id selected means the
  // earlier part is selected.
  EXPECT_EQ(state->selectedClipID(), f.audio);
  EXPECT_EQ(state->clipTab(), ClipTab::audio);
  EXPECT_EQ(state->project().tracks[0].clips.size(), 2u);  // the video lane is untouched
}

TEST_F(TimelineControllerTest, PastingPlacesFreshClonesAtTheFramedPlayhead) {
  ThreeClips f;
  f.project.fps = 25;
  state->setProject(f.project);
  // This has to come before the first copy, while there is still nothing to paste.
  state->paste();
  EXPECT_EQ(*state->statusMessage(), "Nothing to paste");
  state->setSelectedClipID(f.audio);
  state->copySelected();
  EXPECT_EQ(*state->statusMessage(), "Copied clip");
  // The copied clip is removed so that the lane afterwards holds nothing but pasted clips, and to
  // show that pasting does not need the original in the project.
  state->modifyProject([](VideoProject& p) { p.tracks[1].clips.clear(); });
  // At 25 frames a second 1.03 s is 25.75 frames, so the paste lands on frame 26, which is 1.04 s.
  state->playback().seek(ms(1030));
  state->paste();
  EXPECT_EQ(*state->statusMessage(), "Pasted clip");
  // The playhead has not moved, so both pastes aim at the same time.
  state->paste();
  const auto& pasted = state->project().tracks[1].clips;
  ASSERT_EQ(pasted.size(), 2u);
  EXPECT_NE(pasted[0].id, pasted[1].id);
  EXPECT_NE(pasted[0].id, f.audio);
  EXPECT_EQ(platform::CMTimeCompare(pasted[0].timelineStart.cmTime(), ms(1040)), 0);
  EXPECT_EQ(state->selectedClipID(), pasted[0].id);  // the second paste took the first one's place
  EXPECT_EQ(state->clipTab(), ClipTab::audio);
}

TEST_F(TimelineControllerTest, AnOverlayClipPastesOntoANewOverlayTrackAtTheEnd) {
  auto overlay = clipAt(sec(0), sec(1));
  auto base = clipAt(sec(0), sec(1));
  state->setProject(projectWith({trackOf(VideoTrack::Kind::video, {base}), trackOf(VideoTrack::Kind::video, {overlay}, true)}));
  state->setSelectedClipID(overlay.id);
  state->copySelected();
  // The only overlay lane goes, so the paste has to make one; falling back to the base lane would
  // leave a single track.
  state->modifyProject([](VideoProject& p) { p.tracks.pop_back(); });
  state->paste();
  ASSERT_EQ(state->project().tracks.size(), 2u);
  EXPECT_TRUE(state->project().tracks[1].isOverlay);
  EXPECT_EQ(state->project().tracks[1].clips.size(), 1u);
}

TEST_F(TimelineControllerTest, MarkerCommandsReportExactly) {
  ThreeClips f;
  f.project.beatGrid = grid(120);
  state->setProject(f.project);
  state->playback().seek(sec(2));
  state->addMarkerAtPlayhead(MarkerKind::generic, "");
  EXPECT_EQ(*state->statusMessage(), "Added marker");
  state->addMarkerAtPlayhead(MarkerKind::chapter, "Intro");
  EXPECT_EQ(*state->statusMessage(), "Added chapter");
  // Both markers sit at 2 s: a second one at the same time is kept and does not replace the first.
  EXPECT_EQ(state->project().markers.size(), 2u);
  state->timelineMarkers.addMarkersFromBeats();
  // Both ends count, so eight half-second steps give nine beats. The beat at 2 s is among them
  // although two markers are there already.
  EXPECT_EQ(*state->statusMessage(), "Marked 9 beats");
  state->modifyProject([](VideoProject& p) { p.beatGrid.reset(); });
  state->timelineMarkers.addMarkersFromBeats();
  EXPECT_EQ(*state->statusMessage(), "Tap a tempo first (Ctrl+K)");  // 0, 0.5, … 4.0 s over the 4 s project
}

TEST_F(TimelineControllerTest, RemovingAMarkerAtATimeReachesOneFrame) {
  struct Case {
    CMTime requested;
    bool removed;
  };
  // A frame at 30 a second lasts about 0.033 s, so a marker 0.03 s away is reached and one 0.05 s
  // away is not.
  for (const Case c : {Case{ms(2030), true}, Case{ms(2050), false}}) {
    SCOPED_TRACE(c.requested.seconds());
    ThreeClips f;
    f.project.markers = {Marker(platform::UUID::random(), sec(2), "", MarkerKind::generic)};
    state->setProject(f.project);
    state->playback().seek(sec(0));
    EXPECT_EQ(state->timelineMarkers.removeMarkerReportingEffect(c.requested, true), c.removed);
    EXPECT_EQ(state->project().markers.empty(), c.removed);
    EXPECT_EQ(*state->statusMessage(), c.removed ? "Removed marker" : "No marker at the requested time");
    // A removal takes the playhead to the requested time, 2.03 s, not to the marker's own 2 s; a
    // miss leaves it at 0.
    EXPECT_EQ(state->playback().currentTime.value(), c.removed ? c.requested : sec(0));
  }
}

TEST_F(TimelineControllerTest, CuttingAtMarkersSplitsVideoLanesAndTheirLinkedAudio) {
  auto picture = clipAt(sec(0), sec(4));
  auto sound = clipAt(sec(0), sec(4));
  // The shared link id ties the sound to the picture; nothing is selected here that could bring
  // the audio lane into the cut.
  picture.linkID = sound.linkID = platform::UUID::random();
  VideoProject project = projectWith({trackOf(VideoTrack::Kind::video, {picture}), trackOf(VideoTrack::Kind::audio, {sound})});
  project.markers = {Marker(platform::UUID::random(), sec(1), "", MarkerKind::generic),
                     Marker(platform::UUID::random(), sec(3), "", MarkerKind::chapter)};
  state->setProject(project);
  state->timelineMarkers.cutClipsAtMarkers();
  // Markers at 1 and 3 s give pieces of 0–1, 1–3 and 3–4 s; the generic marker and the chapter
  // both cut.
  EXPECT_EQ(state->project().tracks[0].clips.size(), 3u);
  EXPECT_EQ(state->project().tracks[1].clips.size(), 3u);
}

TEST_F(TimelineControllerTest, RippleAndLiftDelete) {
  VideoProject project = adjacentClips({1000, 1000, 1000});
  const auto ids = std::vector{project.tracks[0].clips[0].id, project.tracks[0].clips[1].id};
  const auto last = project.tracks[0].clips[2].id;
  state->setProject(project);
  state->deleteSelected(false, std::vector{ids[1]});
  EXPECT_EQ(state->clip(last)->timelineStart.cmTime(), sec(2));  // a lift leaves the gap
  // Loading the same project again restores the lifted clip under its old id, so the ripple starts
  // from three full seconds. Removing the first two clips then moves the last from 2 s to 0.
  state->setProject(project);
  state->deleteSelected(true, ids);
  EXPECT_EQ(state->project().tracks[0].clips.size(), 1u);
  EXPECT_EQ(platform::CMTimeCompare(state->clip(last)->timelineStart.cmTime(), sec(0)), 0);
}

TEST_F(TimelineControllerTest, ClosingGapsWorksOnTheSelectedClipsTrackOrTheBaseLane) {
  auto a = clipAt(sec(1), sec(1));
  auto s = clipAt(sec(2), sec(1));
  state->setProject(projectWith({trackOf(VideoTrack::Kind::video, {a}), trackOf(VideoTrack::Kind::audio, {s})}));
  state->setSelectedClipID(s.id);
  state->closeGapsOnTrack();
  EXPECT_EQ(platform::CMTimeCompare(state->clip(s.id)->timelineStart.cmTime(), sec(0)), 0);
  // The other lane also starts with a gap, of one second, and must keep it.
  EXPECT_EQ(state->clip(a.id)->timelineStart.cmTime(), sec(1));
  EXPECT_EQ(*state->statusMessage(), "Closed gaps");
}

TEST_F(TimelineControllerTest, WholeLaneTransitionsUseTheBaseVideoLaneNotAnOverlayBeforeIt) {
  const VideoProject lane = adjacentClips({1000, 1000, 1000});
  VideoTrack overlay = lane.tracks[0];
  overlay.isOverlay = true;
  // The overlay is a copy of the base lane; without new ids each id would name a clip in both
  // lanes.
  for (auto& c : overlay.clips) c.id = platform::UUID::random();
  state->setProject(projectWith({overlay, lane.tracks[0]}));
  state->timelineTransitions.applyTransitionToAllCuts(TransitionKind::flash);
  EXPECT_EQ(*state->statusMessage(), "Applied Flash to all cuts");
  const auto& project = state->project();
  EXPECT_FALSE(project.tracks[0].clips[0].transitionToNext);
  ASSERT_TRUE(project.tracks[1].clips[0].transitionToNext);
  // 0.15 s is 4.5 frames at 30 a second and rounds up to 5.
  EXPECT_EQ(platform::CMTimeCompare(project.tracks[1].clips[0].transitionToNext->cmTime(), CMTimeMake(5, 30)), 0);  // 0.15 s on whole frames
  EXPECT_EQ(project.tracks[1].clips[0].transitionKind, TransitionKind::flash);
  EXPECT_TRUE(state->timelineTransitions.hasAnyCompatibleCutOnFirstVideoLane());
}

TEST_F(TimelineControllerTest, ANewKindKeepsTheLengthOfAnExistingTransition) {
  VideoProject project = adjacentClips({2000, 2000, 2000});
  // 480/600 is 0.8 s, deliberately different from the 0.4 s that the cut without a transition is
  // given below.
  project.tracks[0].clips[0].transitionToNext = CodableCMTime(CMTimeMake(480, 600));
  const auto withTransition = project.tracks[0].clips[0].id;
  const auto without = project.tracks[0].clips[1].id;
  state->setProject(project);
  state->timelineTransitions.applyInspectorTransitionToSelectedCuts(TransitionKind::wipeLeft, {withTransition, without});
  const auto first = state->clip(withTransition);
  const auto second = state->clip(without);
  EXPECT_EQ(platform::CMTimeCompare(first->transitionToNext->cmTime(), ms(800)), 0);
  EXPECT_EQ(first->transitionKind, TransitionKind::wipeLeft);
  EXPECT_EQ(platform::CMTimeCompare(second->transitionToNext->cmTime(), ms(400)), 0);

  // A selection of cuts without room writes nothing.
  const auto revision = state->currentProjectRevision();
  // The last clip has no neighbour after it, so there is no cut to dissolve across.
  state->setSelectedClipID(state->project().tracks[0].clips[2].id);
  state->timelineTransitions.addCrossDissolveToSelected();
  EXPECT_EQ(state->currentProjectRevision(), revision);
}

TEST_F(TimelineControllerTest, ZoomPunchAnchorsAreKeptOnTheFrame) {
  VideoProject project = adjacentClips({2000, 2000});
  project.tracks[0].clips[0].transitionKind = TransitionKind::zoomPunch;
  const auto punch = project.tracks[0].clips[0].id;
  const auto dissolve = project.tracks[0].clips[1].id;
  state->setProject(project);
  state->timelineTransitions.setZoomPunchAnchor(punch, 1.4, std::nan(""));
  // A coordinate beyond the frame is pulled to its edge, 1.4 to 1.0, and one that is not a number
  // becomes the centre, 0.5.
  EXPECT_EQ(state->clip(punch)->zoomPunchAnchor, (ZoomPunchAnchor{1.0, 0.5}));
  const auto revision = state->currentProjectRevision();
  // The second clip's transition is of another kind, so even a valid anchor is not written and the
  // revision stays.
  state->timelineTransitions.setZoomPunchAnchor(dissolve, 0.2, 0.2);
  EXPECT_EQ(state->currentProjectRevision(), revision);
}

}  // namespace
}  // namespace tamrin::test
