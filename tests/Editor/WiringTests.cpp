/*
 * Checks the editor state as one assembled object: its controllers point back at it, their changes
 * surface through its objectWillChange, and its own methods act on the project it exposes. The
 * tests work on the `state` that EditorFixture supplies; one swaps in a state built around its own
 * preview. Changes handed to the main actor stay pending until `actor.runUntilIdle()`, so the
 * remux test drains it before reading a new snapshot. That test also uses the shared
 * ImportRemuxService and has to give its lease back before it ends.
 */
#include "Editor/EditorFixture.h"

#include <fstream>
#include <future>

#include "Platform/Concurrency/Task.h"
#include "Support/TempDir.h"

namespace tamrin::test {
namespace {

using platform::CMTimeMake;
using WiringTest = EditorFixture;

TEST_F(WiringTest, EveryControllerWithAHostReachesTheEditorState) {
  ViziState& s = *state;
  EXPECT_EQ(s.previewProxy.host, &s);
  EXPECT_EQ(s.exportController().host(), &s);
  EXPECT_EQ(s.timelineClipboard.host, &s);
  EXPECT_EQ(s.timelineMarkers.host, &s);
  EXPECT_EQ(s.timelineTransitions.host, &s);
  EXPECT_EQ(s.timelineCuts.host, &s);
  EXPECT_EQ(s.timelineDeletion.host, &s);
  EXPECT_EQ(s.timelineDrag.host, &s);
  EXPECT_EQ(s.caption.host, &s);
  EXPECT_EQ(s.stabilization.host, &s);
  EXPECT_EQ(s.tracking.host, &s);
  EXPECT_EQ(s.pinTarget.host, &s);
  EXPECT_EQ(s.beat.host, &s);
  EXPECT_EQ(s.autoVizi.host, &s);
  EXPECT_EQ(s.fastVizi.host, &s);
  // The host here is typed as the AutoViziHost base. A base subobject can sit at another address
  // than the whole object, so the state's pointer is converted before the two are compared.
  EXPECT_EQ(s.trendCut.host, static_cast<AutoViziHost*>(&s));
}

TEST_F(WiringTest, AFreshStateStartsEmpty) {
  EXPECT_FALSE(state->canUndo());
  EXPECT_FALSE(state->canRedo());
  EXPECT_EQ(state->latestImportJob(), std::nullopt);
  EXPECT_EQ(state->importQueueStatusText(), std::nullopt);
  EXPECT_EQ(state->frameRate(), 30.0);
  EXPECT_EQ(state->frameDuration(), CMTimeMake(1, 30));
  EXPECT_EQ(state->project(), VideoProject());
  EXPECT_TRUE(state->snapEnabled());
  EXPECT_EQ(state->projectDocumentURL(), std::nullopt);
}

TEST_F(WiringTest, ControllerChangesReachObserversOfTheEditorState) {
  int fired = 0;
  auto watch = state->objectWillChange.subscribe([&] { ++fired; });
  state->caption.invalidateActiveRun(std::nullopt);  // nothing running: nothing published
  EXPECT_EQ(fired, 0);
  state->setExportCodec(ExportController::ExportCodecChoice::proRes422);
  // One change must notify once: a count of 2 would mean that observers hear the same write twice.
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(state->exportCodec(), ExportController::ExportCodecChoice::proRes422);
}

TEST_F(WiringTest, APlayerErrorIsAlertedOnceUntilThePlayerRecovers) {
  auto& playback = state->playback();
  playback.lastError.set("Decoder failed");
  const auto first = state->lastError();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->title, "Preview error");
  // Cleared so that the message found below can only come from the second, identical error.
  state->setStatusMessage(std::nullopt);
  playback.lastError.set("Decoder failed");
  // The repeat writes the status text again but keeps the alert it already raised, id included.
  EXPECT_EQ(state->lastError(), first);
  EXPECT_EQ(*state->statusMessage(), "Decoder failed");
  // Going through nullopt counts as recovery, so the same text then raises a new alert with a new
  // id.
  playback.lastError.set(std::nullopt);
  playback.lastError.set("Decoder failed");
  EXPECT_NE(state->lastError()->id, first->id);
}

TEST_F(WiringTest, StartingPlaybackEndsAnAnchorPick) {
  // A preview with something to play.
  PlaybackController::Collaborators preview;
  preview.hasPlayableItem = [](platform::Player&) { return true; };
  state = std::make_unique<ViziState>(std::make_shared<ExportController>(),
                                      std::make_shared<PlaybackController>(std::move(preview)),
                                      "/nonexistent/recents.json", &clock);
  state->punchPick.begin(platform::UUID::random());
  // Pausing must leave the pick open; only the play() that follows ends it.
  state->playback().pause();
  EXPECT_TRUE(state->punchPick.session.value());
  state->playback().play();
  EXPECT_FALSE(state->punchPick.session.value());
}

// The path is taken by value so that it lives in the coroutine's frame across the suspension. The
// promise is only referenced and must outlive the task, which the test ensures by waiting on both
// futures.
platform::Task<void> canonicalizeInto(std::filesystem::path source, std::promise<std::filesystem::path>& result) {
  result.set_value(co_await ImportRemuxService::shared().canonicalized(std::move(source)));
}

// The queue reports from the gate's threads; the editor takes each change over on the main
// actor. While the destruction lease is out, imports wait, and cancelling them empties the queue.
TEST_F(WiringTest, RemuxQueueSnapshotsArriveOnTheMainActorOnceEach) {
  auto& service = ImportRemuxService::shared();
  actor.runUntilIdle();  // the idle snapshot the subscription starts with
  ASSERT_EQ(state->importRemuxQueue(), ImportRemuxGate::Snapshot::idle());
  ASSERT_TRUE(service.acquireDestructionLease());
  test::TempDir temp;
  // Opening the stream creates an empty file. Two sources of zero bytes are why the status text
  // below says Zero KB.
  std::ofstream(temp / "a.mkv").flush();
  std::ofstream(temp / "b.mkv").flush();
  platform::CancellationToken first, second;
  std::promise<std::filesystem::path> firstResult, secondResult;
  platform::detach(canonicalizeInto(temp / "a.mkv", firstResult).withCancellation(first));
  platform::detach(canonicalizeInto(temp / "b.mkv", secondResult).withCancellation(second));
  // The first number counts active imports, the second waiting ones, as the status text below
  // spells out.
  EXPECT_EQ(service.queueSnapshot(), (ImportRemuxGate::Snapshot{0, 2, 0, 0}));
  EXPECT_EQ(state->importRemuxQueue(), ImportRemuxGate::Snapshot::idle()) << "not before the main actor runs";

  int writes = 0;
  // Subscribed after both imports have queued but before the actor runs, so the count covers just
  // the writes made by the drain.
  auto watch = state->objectWillChange.subscribe([&] { ++writes; });
  actor.runUntilIdle();
  EXPECT_EQ(state->importRemuxQueue(), (ImportRemuxGate::Snapshot{0, 2, 0, 0}));
  EXPECT_EQ(writes, 2) << "(0, 1) and (0, 2), once each";
  EXPECT_EQ(state->importQueueStatusText(), "Converting imports: 0 active, 2 waiting (Zero KB of sources)");

  first.cancel();
  second.cancel();
  EXPECT_EQ(firstResult.get_future().get(), temp / "a.mkv") << "a cancelled wait gives the source back";
  EXPECT_EQ(secondResult.get_future().get(), temp / "b.mkv");
  // Released only after both waits have ended, so neither empty file gets its turn to be
  // converted.
  service.releaseDestructionLease();
  actor.runUntilIdle();
  EXPECT_EQ(state->importRemuxQueue(), ImportRemuxGate::Snapshot::idle());
}

TEST_F(WiringTest, LatestImportJobPrefersTheNewestRunningOne) {
  ImportJobStatus a, b;
  b.outcome = ImportJobStatus::Outcome::succeeded;
  // `a` keeps its default outcome and counts as running, so it wins although the finished `b`
  // comes later in the list.
  state->setImportJobs({a, b});
  EXPECT_EQ(state->latestImportJob()->id, a.id);
  a.outcome = ImportJobStatus::Outcome::failed;
  b.outcome = ImportJobStatus::Outcome::cancelled;
  // With none running, the last job in the list is chosen, whatever its outcome.
  state->setImportJobs({a, b});
  EXPECT_EQ(state->latestImportJob()->id, b.id);
}

TEST_F(WiringTest, TheCompositionPlanIsBuiltOncePerProjectRevision) {
  int builds = 0;
  state->compositionPlanBuilder = [&](const VideoProject& p, bool preserving) {
    ++builds;
    EXPECT_FALSE(preserving);
    return CompositionPlan::make(p, preserving);
  };
  state->currentCompositionPlan();
  state->currentCompositionPlan();
  EXPECT_EQ(builds, 1);
  // The project is equal to the old one, yet setting it starts a new revision. The plan is cached
  // by revision, not by content, so it is built again.
  state->setProject(state->project());
  EXPECT_EQ(state->currentCompositionPlan().duration, platform::kCMTimeZero);
  EXPECT_EQ(builds, 2);
}

TEST_F(WiringTest, HostEditsOfTitlesAndClipsWriteOnlyWhenTheyFindTheirTarget) {
  ThreeClips f;
  f.project.titles.push_back(Title(platform::UUID::random(), "Hello", platform::kCMTimeZero, sec(1)));
  state->setProject(f.project);
  const auto revision = state->currentProjectRevision();
  // A random id matches no title, and nothing is selected for mutateSelected. Neither call may
  // start a new revision.
  state->mutateTitle(platform::UUID::random(), [](Title& t) { t.text = "x"; });
  state->mutateSelected([](VideoClip& c) { c.opacity() = 0; });
  EXPECT_EQ(state->currentProjectRevision(), revision);
  state->mutateTitle(f.project.titles[0].id, [](Title& t) { t.text = "Bye"; });
  EXPECT_EQ(state->title(f.project.titles[0].id)->text, "Bye");
  // The lookup covers video tracks only, so the audio clip's id finds nothing there, though the
  // same clip can be selected below.
  EXPECT_EQ(state->videoTrackClip(f.audio), std::nullopt);
  EXPECT_TRUE(state->videoTrackClip(f.videoB));
  state->setSelectedClipID(f.audio);
  EXPECT_EQ(state->selectedClipTrackKind(), VideoTrack::Kind::audio);
}

TEST_F(WiringTest, CaptionFacadesActOnTheProject) {
  EXPECT_FALSE(state->hasCaptions());
  state->updateCaptionStyle([](CaptionStyle& style) { style.bold = false; });
  EXPECT_FALSE(state->project().captionStyle.bold);
  state->cancelCaptions();
  EXPECT_EQ(*state->statusMessage(), "Caption generation cancelled");
}

}  // namespace
}  // namespace tamrin::test
