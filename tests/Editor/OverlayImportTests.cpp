/*
 * These tests drive an editor state through adding overlays, adding clips to a video lane, the
 * file panels and replacing the source of a selected clip. Each request starts work that ends
 * later, so a test makes the request, often changes the document or the selection meanwhile, waits
 * for the work to settle and only then reads the project and the status. The checks share one
 * rule: a result lands only where its request still applies, and otherwise the project stays as it
 * is. The expected times also pin down how clip starts are aligned to whole frames.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "Editor/ImportFixture.h"
#include "Engine/History/ProjectHistoryStore.h"

namespace tamrin::test {
namespace {

using platform::CMTime;
using platform::UUID;
namespace fs = std::filesystem;
using Kind = VideoTrack::Kind;

class OverlayImportTest : public ImportFixture {
 protected:
  // The end is exclusive, so the next clip of a gapless row starts exactly here: a clip at 3 s
  // lasting 5 s gives 8 s.
  static CMTime endOf(const VideoClip& clip) { return clip.timelineStart.cmTime() + clip.duration.cmTime(); }
};

TEST_F(OverlayImportTest, OverlaysLandEndToEndFromThePlayheadAsInsets) {
  const auto& m = media;
  state->setProject(projectWith({trackOf(Kind::video, {clipAt(sec(0), sec(5))}), trackOf(Kind::audio, {})}));
  playheadAt(platform::CMTimeMake(1234, 1000));
  state->addOverlayClips({m.small, m.notAMovie, m.webm}, remuxer);
  // The count runs over the whole test, not per request: three files here, the unreadable one
  // included, and four after the panel adds one more.
  settleAfterRemuxes(3);

  EXPECT_EQ(status(), "Couldn't read b.mov");
  // The two original lanes stay, and the overlays share one new lane behind them at index 2.
  ASSERT_EQ(state->project().tracks.size(), 3u);
  const auto& overlay = lane(2);
  EXPECT_TRUE(overlay.isOverlay);
  ASSERT_EQ(overlay.clips.size(), 2u);
  // The playhead at 1.234 s is 37.02 thirtieths of a second, so the first overlay starts on frame
  // 37. CMTimeCompare compares the moments, whatever timescale each is written in.
  EXPECT_EQ(platform::CMTimeCompare(overlay.clips[0].timelineStart.cmTime(), platform::CMTimeMake(37, 30)), 0);
  // The unreadable file chosen between these two leaves no gap.
  EXPECT_EQ(platform::CMTimeCompare(overlay.clips[1].timelineStart.cmTime(), endOf(overlay.clips[0])), 0);
  for (const auto& clip : overlay.clips) {
    EXPECT_EQ(clip.transform().fitMode, ClipTransform::FitMode::fill);
    EXPECT_EQ(clip.transform().scale, 0.35);
    EXPECT_EQ(clip.transform().offsetX, 0.32);
    EXPECT_EQ(clip.transform().offsetY, 0.32);
  }
  // The WebM file plays from its canonical artefact and shows the chosen file's name.
  EXPECT_EQ(fs::path(overlay.clips[1].source.lastKnownPath).parent_path(), service.storeDirectory());
  EXPECT_EQ(overlay.clips[1].source.fileNameForDisplay(), m.webm.filename().string());
  // The whole batch ends up selected, with the first clip added as the primary one.
  EXPECT_EQ(state->selectedClipID(), overlay.clips[0].id);
  EXPECT_EQ(state->selectedClipIDs().size(), 2u);

  // The panel offers media with multiple selection; a replaced document while the remux
  // works adds nothing.
  remuxer->beforeRemux = [&](const fs::path&, int) { state->installReplacementProject(VideoProject()); };
  chooser->answers = {m.small};
  state->presentOverlayPanel();
  settleAfterRemuxes(4);
  ASSERT_EQ(chooser->requests.size(), 1u);
  EXPECT_TRUE(chooser->requests[0].allowsMultipleSelection);
  EXPECT_EQ(chooser->requests[0].content, OpenPanelRequest::Content::media);
  EXPECT_EQ(chooser->requests[0].prompt, "Add Overlay");
  // The replacement project has no tracks, so even an empty overlay lane left by the late result
  // would show here.
  EXPECT_TRUE(state->project().tracks.empty());
}

TEST_F(OverlayImportTest, VideoClipsGoToTheChosenLaneWhileItExists) {
  const auto& m = media;
  // Kept in a local so that the same lane, with the same id, can be installed again for the later
  // steps.
  auto project = projectWith({trackOf(Kind::video, {})}, 25);
  state->setProject(project);
  state->addVideoClips({m.small, m.silent}, 0, platform::CMTimeMake(251, 100), remuxer);
  settleAfterRemuxes(2);
  ASSERT_EQ(lane(0).clips.size(), 2u);
  // At 25 frames per second 2.51 s is 62.75 frames, and the clip lands on frame 63: the start goes
  // to the nearest frame, not down to the one before.
  EXPECT_EQ(platform::CMTimeCompare(lane(0).clips[0].timelineStart.cmTime(), platform::CMTimeMake(63, 25)), 0);
  EXPECT_EQ(platform::CMTimeCompare(lane(0).clips[1].timelineStart.cmTime(), endOf(lane(0).clips[0])), 0);
  EXPECT_EQ(lane(0).clips[0].transform().fitMode, ClipTransform::FitMode::none) << "no inset on a lane";
  EXPECT_EQ(state->selectedClipID(), lane(0).clips[0].id);

  // A lane inserted above meanwhile does not redirect; a lane deleted meanwhile refuses.
  state->setProject(project);
  remuxer->beforeRemux = [&](const fs::path&, int) {
    state->modifyProject([](VideoProject& p) { p.tracks.insert(p.tracks.begin(), trackOf(Kind::audio, {})); });
  };
  state->addVideoClips({m.small}, 0, sec(0), remuxer);
  settleAfterRemuxes(3);
  // The request named index 0, but the audio lane inserted there has pushed the video lane to
  // index 1. The clip follows the lane's identity, not its old position.
  EXPECT_EQ(lane(1).id, project.tracks[0].id);
  EXPECT_EQ(lane(1).clips.size(), 1u);

  state->setProject(project);
  remuxer->beforeRemux = [&](const fs::path&, int) { state->setProject(projectWith({})); };
  state->addVideoClips({m.small}, 0, sec(0), remuxer);
  settleAfterRemuxes(4);
  EXPECT_EQ(status(), "Couldn't add \u2014 the video lane was removed");
  EXPECT_TRUE(state->project().tracks.empty());

  // No panel for an audio lane; the "Import" panel hands its files to a clip import job.
  remuxer->beforeRemux = nullptr;
  state->setProject(projectWith({trackOf(Kind::audio, {})}));
  state->presentVideoPanel(0);
  EXPECT_TRUE(chooser->requests.empty());
  chooser->answers = {m.small};
  state->presentImportPanel();
  EXPECT_EQ(chooser->requests.at(0).prompt, "Import");
  finishImports();
  EXPECT_EQ(state->importJobs().back().outcome, ImportJobStatus::Outcome::succeeded);
}

class ReplaceSourceTest : public ImportFixture {
 protected:
  // A 5 s clip at rate 2 showing source 10–20 s, stabilized, selected.
  void placeRetimedClip(Kind kind = Kind::video) {
    auto clip = clipAt(sec(3), sec(5), sec(10));
    clip.source = MediaReference::make(media.small);
    clip.speed = SpeedSpec(2.0);
    // Five seconds on the timeline at rate 2 consume 10 s of source.
    clip.sourceDurationOverride = CodableCMTime(sec(10));
    clip.stabilization() = ClipStabilization();
    id = clip.id;
    state->setProject(projectWith({trackOf(kind, {clip})}));
    state->selectClipBatch({id}, std::nullopt);
  }
  // Looks the clip up in the current project on every call, so checks made after settle() see what
  // has landed. at() throws if the track or the clip is gone.
  const VideoClip& clip() const { return state->project().tracks.at(0).clips.at(0); }
  UUID id;
};

TEST_F(ReplaceSourceTest, TheReplacementReadsFromZeroAndKeepsTimingAndSpeed) {
  placeRetimedClip();
  edit();
  const auto before = state->project();
  state->replaceSelectedClipSource(media.longClip);
  settle();
  EXPECT_EQ(status(), "Replaced source with " + media.longClip.filename().string());
  EXPECT_EQ(clip().source.lastKnownPath, media.longClip.string());
  EXPECT_EQ(platform::CMTimeCompare(clip().sourceStart.cmTime(), platform::kCMTimeZero), 0);
  EXPECT_EQ(startSeconds(clip()), 3.0);
  EXPECT_EQ(clip().duration.cmTime().seconds(), 5.0);
  EXPECT_EQ(clip().speed.rate, 2.0);
  EXPECT_EQ(clip().sourceNaturalSize->width, 1920);
  // The stabilization belonged to the old source, so it goes with it.
  EXPECT_FALSE(clip().stabilization());
  EXPECT_FALSE(state->replaceSourceTask);
  // One undo brings back the source, its start at 10 s and the stabilization together, so the
  // replacement is a single step.
  state->undo();
  EXPECT_EQ(state->project(), before);
}

TEST_F(ReplaceSourceTest, RefusalsNameTheirReason) {
  placeRetimedClip();
  const auto before = state->project();
  struct Case {
    fs::path file;
    std::string status;
  };
  // The clip needs 10 s of source counted from zero, which the first file does not cover. The
  // second has sound but no picture, and the third cannot be read at all.
  for (const auto& c : {Case{media.small, "Replacement rejected: The requested source range is outside " +
                                              media.small.string()},
                        Case{media.sound4, "Replacement rejected: No video track in " + media.sound4.string()},
                        Case{media.notAMovie, "Couldn't read b.mov"}}) {
    SCOPED_TRACE(c.file.filename().string());
    state->replaceSelectedClipSource(c.file);
    settle();
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(state->project(), before);
  }

  // Two requests in a row: only the second may land.
  state->replaceSelectedClipSource(media.small);
  state->replaceSelectedClipSource(media.longClip);
  settle();
  EXPECT_EQ(clip().source.lastKnownPath, media.longClip.string());

  // A selection change while preparing makes the request lapse silently.
  placeRetimedClip();
  // Clears the message of the replacement above, so that the check below can tell silence from a
  // leftover text.
  state->setStatusMessage(std::nullopt);
  state->replaceSelectedClipSource(media.longClip);
  state->clearSelection();
  settle();
  EXPECT_EQ(clip().source.lastKnownPath, media.small.string());
  EXPECT_FALSE(state->statusMessage());

  state->replaceSelectedClipSource(media.longClip);
  // Read without settling: this refusal is given during the call itself, before any preparation.
  EXPECT_EQ(status(), "Select a clip to replace");
  placeRetimedClip(Kind::audio);
  state->replaceSelectedClipSource(media.longClip);
  EXPECT_EQ(status(), "Replace source works on video clips only");
}

// The real preparation, counted when it has run to its end.
platform::Task<ReplacementSourcePreparation> countedPreparation(SourceProviders::PreparationProvider real, fs::path url,
                                                                std::shared_ptr<std::atomic<int>> finished) {
  // The parameters are taken by value because the coroutine may be suspended long after its caller
  // has returned. The count goes up only if the preparation returns normally; an exception skips
  // it.
  auto preparing = real(std::move(url));
  auto prepared = co_await std::move(preparing);
  ++*finished;
  co_return prepared;
}

TEST_F(ReplaceSourceTest, ANewOpenedOrRestoredDocumentGetsNothingOfAReplacementUnderWay) {
  const TempDir folder("replace-then-replace-document");
  auto finished = std::make_shared<std::atomic<int>>(0);
  // The capture copies the present provider before the assignment replaces it, so the wrapper
  // calls the real one and not itself.
  state->replacementSourcePreparationProvider = [real = state->replacementSourcePreparationProvider,
                                                 finished](fs::path url) {
    return countedPreparation(real, std::move(url), finished);
  };
  struct Case {
    std::string name;
    // Replaces the document, then brings back what the request was made against where it can.
    std::function<void(const fs::path& document)> replaceDocument;
  };
  const std::vector<Case> cases{
      {"new", [&](const fs::path&) { state->newProject(); }},
      {"open the same file",
       [&](const fs::path& document) {
         state->openProject(document);
         // Selecting the clip again makes document, clip and selection match the request once
         // more, so those alone cannot be what stops the late result.
         state->selectClipBatch({id}, std::nullopt);
       }},
      {"restore the same version",
       [&](const fs::path& document) {
         const auto bytes = state->project().encodedData();
         const auto snapshot =
             ProjectHistoryStore::captureVersion(ProjectHistoryStore::Bytes(bytes.begin(), bytes.end()), document);
         ASSERT_TRUE(snapshot);
         ASSERT_TRUE(state->restoreProjectVersion(*snapshot));
         state->selectClipBatch({id}, std::nullopt);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    placeRetimedClip();
    // As a document gives it back: an unanalysed stabilization is not written.
    state->modifyProject([](VideoProject& p) { p.tracks[0].clips[0].stabilization().reset(); });
    const auto document = folder / (c.name + ".tamrin");
    state->saveProject(document);
    ASSERT_EQ(state->projectURL, document);
    *finished = 0;
    const auto generation = state->replaceSourceGeneration;
    state->replaceSelectedClipSource(media.longClip);
    c.replaceDocument(document);
    EXPECT_FALSE(state->replaceSourceTask);
    // The request and the change of document together move the generation on by two, say from 4 to
    // 6, so the number the request was given is no longer current.
    EXPECT_EQ(state->replaceSourceGeneration, generation + 2);
    // Taken before settling, so that anything the late result wrote would show as a difference.
    const auto installed = state->project();
    settle();
    // The conversion ran to its end; its result was dropped.
    EXPECT_EQ(finished->load(), 1);
    EXPECT_EQ(state->project(), installed);
    // The dropped result must not leave an undo step in the new document either.
    EXPECT_FALSE(state->canUndo());
    EXPECT_EQ(status().find("Replaced source"), std::string::npos) << status();
  }
}

}  // namespace
}  // namespace tamrin::test
