/*
 * Relinks lost media through the editor state and checks what ends up in the project, the status
 * line, the undo stack and the saved document's history. A relink call only starts a background
 * job, so the fixture tests start one, let settle() run it to its end and then read the results.
 * While the job runs, the maintenance task is set, and it has to be gone afterwards. Tests that go
 * through a panel must queue the chooser's answer before presenting it.
 */
#include <gtest/gtest.h>

#include "Editor/CommandFixture.h"
#include "Engine/History/ProjectHistoryStore.h"
#include "Engine/Import/MediaImport.h"
#include "Support/MediaFixtures.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;
using Kind = VideoTrack::Kind;

// As long as a SHA-256 digest written in hex, so a file named with it claims a hash that its bytes
// don't have.
const std::string kDigestOfOtherBytes(64, 'a');

class MediaRelinkTest : public CommandFixture {
 protected:
  MediaRelinkTest() : dir("relink"), gone(dir / "gone") { fs::create_directories(gone); }

  // A reference to a file that existed once and is gone now.
  MediaReference missingReference(const std::string& name) {
    const auto file = gone / name;
    writeFile(file, "was here");
    auto reference = MediaReference::make(file);
    fs::remove(file);
    return reference;
  }
  static VideoClip clipOf(const MediaReference& source, std::int64_t startSeconds) {
    // Each clip lasts one second, so clips given the starts 0, 1 and 2 lie end to end without
    // overlapping.
    auto clip = clipAt(sec(startSeconds), sec(1));
    clip.source = source;
    return clip;
  }
  void settle() { settleBackgroundWork(actor); }
  // Looks the clip up anew on each call, so checks after a relink or an undo read the project as
  // it is at that moment.
  const VideoClip& clipAtIndex(std::size_t track, std::size_t index) const {
    return state->project().tracks[track].clips[index];
  }

  // Must stay declared before gone: members are initialized in declaration order, and gone is
  // built from this one.
  TempDir dir;
  fs::path gone;
};

TEST_F(MediaRelinkTest, RelinkingTheSelectedClipRewritesEveryUseInOneUndoStepAfterASnapshot) {
  const auto lost = missingReference("a.mov");
  auto first = clipOf(lost, 0);
  state->setProject(projectWith({trackOf(Kind::video, {first, clipOf(lost, 1)})}));
  // The music bed shares the clips' lost source, so a relink that walked only the tracks would
  // leave it behind.
  VideoProject withMusic = state->project();
  withMusic.music = MusicBed();
  withMusic.music->source = lost;
  state->setProject(withMusic);
  // Taken after the music is in, as this is the state that a single undo has to bring back. Had
  // clips and music been rewritten in separate steps, one undo would restore only part of it.
  const auto before = state->project();
  // A saved document: its file is kept in the history before references change.
  const auto document = dir / "film.velka";
  // These bytes are not an encoding of the open project, so finding them in the snapshot shows
  // that the file on disk was copied, not the project in memory.
  writeFile(document, "{\"saved\":1}");
  state->projectURL = document;
  state->setSelectedClipID(first.id);
  EXPECT_TRUE(state->selectedClipSourceMissing());

  const auto replacement = dir / "b.mov";
  // A real movie is needed here, because the natural size checked below (width 320) is read from
  // the replacement.
  fs::copy_file(mediaFixture(MediaFixture::h264BFrames), replacement);
  chooser->answers = {replacement};
  state->presentRelinkPanelForSelectedClip();
  ASSERT_EQ(chooser->requests.size(), 1u);
  const auto& request = chooser->requests[0];
  EXPECT_EQ(request.message, "Choose the file to relink “a.mov”");
  EXPECT_EQ(request.prompt, "Relink");
  EXPECT_TRUE(request.canChooseFiles);
  EXPECT_FALSE(request.canChooseDirectories);
  EXPECT_FALSE(request.allowsMultipleSelection);
  EXPECT_EQ(request.content, OpenPanelRequest::Content::audioAndMovie);
  // The task is already set when the panel call returns, before any background work has been run.
  EXPECT_TRUE(state->mediaMaintenanceTaskForTesting());
  settle();

  EXPECT_FALSE(state->mediaMaintenanceTaskForTesting());
  EXPECT_EQ(status(), "Relinked b.mov");
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(clipAtIndex(0, i).source.lastKnownPath, replacement.string());
    EXPECT_EQ(clipAtIndex(0, i).source.resolve(), replacement);
  }
  ASSERT_TRUE(clipAtIndex(0, 0).sourceNaturalSize);
  EXPECT_EQ(clipAtIndex(0, 0).sourceNaturalSize->width, 320);
  EXPECT_EQ(state->project().music->source.lastKnownPath, replacement.string());
  EXPECT_FALSE(state->selectedClipSourceMissing());
  const auto snapshots = ProjectHistoryStore::snapshots(document);
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(ProjectHistoryStore::readSnapshot(snapshots[0], document),
            (ProjectHistoryStore::Bytes{'{', '"', 's', 'a', 'v', 'e', 'd', '"', ':', '1', '}'}));

  // A source that resolves opens no panel.
  state->presentRelinkPanelForSelectedClip();
  EXPECT_EQ(chooser->requests.size(), 1u);

  state->undo();
  EXPECT_EQ(state->project(), before);
}

// Both rejected files are tried in turn on the same project and selection, so the second round
// also shows that a failed relink frees the slot for the next one.
TEST_F(MediaRelinkTest, ARejectedFileIsReportedAndRewritesNothing) {
  const auto lost = missingReference("a.mov");
  auto clip = clipOf(lost, 0);
  state->setProject(projectWith({trackOf(Kind::video, {clip})}));
  state->setSelectedClipID(clip.id);
  const auto before = state->project();

  const auto empty = dir / "empty.mov";
  writeFile(empty, "");
  // The name has the form of a digest followed by "-c1.mov", which makes the relink compare the
  // contents with the name. An ordinary name such as b.mov carries no hash to compare with.
  const auto forged = dir / (kDigestOfOtherBytes + "-c1.mov");
  writeFile(forged, "these bytes hash to something else");
  struct Case {
    fs::path file;
    std::string message;
  };
  for (const auto& c : {Case{forged, forged.filename().string() +
                                         " doesn't match the content hash in its file name — choose the original file"},
                        Case{empty, MediaImport::loadFailureMessage(empty)}}) {
    SCOPED_TRACE(c.file.filename().string());
    state->relinkSelectedClip(c.file);
    settle();
    ASSERT_TRUE(state->lastError());
    EXPECT_EQ(state->lastError()->title, "Couldn't relink");
    EXPECT_EQ(state->lastError()->message, c.message);
    EXPECT_EQ(status(), "Couldn't relink: " + c.message);
    EXPECT_EQ(state->project(), before);
    EXPECT_FALSE(state->mediaMaintenanceTaskForTesting());
  }
}

TEST_F(MediaRelinkTest, AnEditDuringVerificationVoidsTheRelinkAndABusySlotIgnoresNewStarts) {
  const auto lost = missingReference("a.mov");
  auto clip = clipOf(lost, 0);
  state->setProject(projectWith({trackOf(Kind::video, {clip})}));
  state->setSelectedClipID(clip.id);
  const auto good = dir / "b.mov";
  // Plain text is enough for this test: the last relink below accepts it, whereas an empty file is
  // refused.
  writeFile(good, "replacement bytes");
  const auto other = dir / "c.mov";
  writeFile(other, "other bytes");
  // Cleared so that the later check for no status shows that neither the ignored starts nor the
  // voided relink wrote one.
  state->setStatusMessage(std::nullopt);

  int gateRuns = 0;
  // Runs inside the job, between its start and its result. It captures the test's locals by
  // reference, so it must not run once they are gone.
  state->relinkVerificationGate = [&]() -> platform::Task<void> {
    ++gateRuns;
    // While the job runs, a second start is ignored and the project is edited.
    state->relinkSelectedClip(other);
    state->relinkMissingMedia(dir.path());
    edit();
    co_return;
  };
  state->relinkSelectedClip(good);
  settle();
  // A count of 1 means the nested relinkSelectedClip began no verification of its own.
  EXPECT_EQ(gateRuns, 1);
  EXPECT_EQ(clipAtIndex(0, 0).source, lost);
  EXPECT_FALSE(state->statusMessage());
  EXPECT_FALSE(state->lastError());
  EXPECT_FALSE(state->mediaMaintenanceTaskForTesting());

  // The slot is free again at once.
  state->relinkVerificationGate.reset();
  // The same file now goes through, since no gate edits the project meanwhile. It was the edit
  // that voided the first run, not the file.
  state->relinkSelectedClip(good);
  settle();
  EXPECT_EQ(clipAtIndex(0, 0).source.lastKnownPath, good.string());
}

TEST_F(MediaRelinkTest, BatchRelinkFindsWhatItCanAndReportsTheRest) {
  // Nothing missing: a status, no panel.
  state->setProject(projectWith({trackOf(Kind::video, {})}));
  state->presentBatchRelinkPanel();
  EXPECT_EQ(status(), "No missing media to relink");
  EXPECT_TRUE(chooser->requests.empty());

  const auto a = missingReference("a.mov");
  const auto b = missingReference("b.mov");
  // Three clips but two missing files, as a.mov is used twice. The statuses below count files,
  // hence "2 missing" and "1 of 2".
  state->setProject(projectWith({trackOf(Kind::video, {clipOf(a, 0), clipOf(b, 1), clipOf(a, 2)})}));
  const auto before = state->project();
  const auto found = dir / "found";
  fs::create_directories(found / "deeper");
  // Placed one folder below the chosen one, so it is found only if the scan descends. Nothing in
  // the folder is named b.mov, which leaves that reference as it was.
  writeFile(found / "deeper" / "a.mov", "a's bytes");
  writeFile(found / "unrelated.mov", "x");

  chooser->answers = {found};
  state->presentBatchRelinkPanel();
  ASSERT_EQ(chooser->requests.size(), 1u);
  EXPECT_TRUE(chooser->requests[0].canChooseDirectories);
  EXPECT_FALSE(chooser->requests[0].canChooseFiles);
  EXPECT_EQ(chooser->requests[0].prompt, "Scan Folder");
  EXPECT_EQ(status(), "Searching found for 2 missing file(s)…");
  settle();

  EXPECT_EQ(status(), "Relinked 1 of 2 missing file(s)");
  EXPECT_EQ(clipAtIndex(0, 0).source.lastKnownPath, (found / "deeper" / "a.mov").string());
  EXPECT_EQ(clipAtIndex(0, 2).source.lastKnownPath, (found / "deeper" / "a.mov").string());
  EXPECT_EQ(clipAtIndex(0, 1).source, b);
  state->undo();
  EXPECT_EQ(state->project(), before);

  // Replacing the document while the folder is scanned drops the result silently.
  state->relinkMissingMedia(found);
  // The installed project equals the current one, so comparing contents could not tell them apart.
  // The replacement itself has to void the scan.
  state->installReplacementProject(before);
  settle();
  EXPECT_EQ(state->project(), before);
  EXPECT_FALSE(status().starts_with("Relinked")) << status();
  EXPECT_FALSE(state->mediaMaintenanceTaskForTesting());
}

TEST(MediaRelinkStatus, SummaryJoinsTheNotesAfterTheMainText) {
  struct Case {
    std::int64_t matched, missing, mismatches, ambiguous, unverifiable;
    std::string text;
  };
  // A note appears only when its count is above zero, and no match at all changes the main text.
  // In the first case, 3 of 5 gives the main text, 1 mismatch and 2 ambiguous names follow after a
  // dash, joined by a semicolon, and the 0 unverifiable files add nothing.
  for (const auto& c : {
           Case{3, 5, 1, 2, 0,
                "Relinked 3 of 5 missing file(s) — 1 candidate(s) rejected: contents don't match the name's hash; 2 "
                "file(s) share a name — relink those individually"},
           Case{0, 4, 0, 0, 0, "No matching files found for 4 missing file(s)"},
           Case{0, 2, 0, 0, 2,
                "No matching files found for 2 missing file(s) — 2 unverifiable managed file(s) skipped — relink "
                "those individually"},
           Case{2, 2, 0, 0, 0, "Relinked 2 of 2 missing file(s)"},
       }) {
    EXPECT_EQ(ViziState::relinkStatusText(c.matched, c.missing, c.mismatches, c.ambiguous, c.unverifiable,
                                          std::nullopt),
              c.text);
  }
}

}  // namespace
}  // namespace tamrin::test
