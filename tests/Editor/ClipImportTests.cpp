/*
 * Imports batches of media files through the editor state and checks both the job's record and the
 * project it leaves behind. importClips() records a running job and returns; finishImports()
 * carries it to its end. Each file goes through the remuxer, and the clips are placed together
 * once the batch is through, which is why a stop halfway adds none of them. Some tests use a
 * remuxer that stops the job, answers with another file or throws, and the last one hands made-up
 * measurements straight to the placement.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Editor/ImportFixture.h"

namespace tamrin::test {
namespace {

using Outcome = ImportJobStatus::Outcome;
using Phase = ImportJobStatus::Phase;
using platform::UUID;
namespace fs = std::filesystem;

class ClipImportTest : public ImportFixture {
 protected:
  const VideoTrack& mainLane() const { return state->project().tracks.at(0); }
  std::vector<fs::path> storeArtefacts() const {
    std::vector<fs::path> out;
    // directory_iterator throws on a missing directory, so a store that has not been created yet
    // counts as empty.
    if (!fs::exists(service.storeDirectory())) return out;
    for (const auto& e : fs::directory_iterator(service.storeDirectory())) {
      if (e.path().extension() == ".mov") out.push_back(e.path());
    }
    return out;
  }
};

TEST_F(ClipImportTest, AFailedFileIsRecordedAndTheOthersLandInOneUndoStep) {
  const auto& m = media;
  edit();
  const auto before = state->project();
  const auto depth = state->undoDepth();
  int finished = 0;
  state->importClips({m.small, m.notAMovie, m.mkv}, remuxer, std::nullopt, [&] { ++finished; });
  EXPECT_EQ(lastJob().outcome, Outcome::running);
  EXPECT_TRUE(state->importTasks.contains(lastJob().id));
  finishImports();

  EXPECT_EQ(finished, 1);
  const auto& job = lastJob();
  EXPECT_EQ(job.phase, Phase::completed);
  EXPECT_EQ(job.outcome, Outcome::partiallySucceeded);
  // Counts the files dealt with, failed ones included: 3 completed, of which 2 were imported.
  EXPECT_EQ(job.completedFiles, 3);
  EXPECT_EQ(job.importedFiles, 2);
  EXPECT_FALSE(job.currentFileName);
  EXPECT_EQ(job.failures, (std::vector<ImportJobStatus::Failure>{{m.notAMovie, "Couldn't read b.mov"}}));
  // The failure is what the status line shows, even though the other two files landed.
  EXPECT_EQ(status(), "Couldn't read b.mov");

  ASSERT_EQ(mainLane().clips.size(), 2u);
  const auto& first = mainLane().clips[0];
  const auto& second = mainLane().clips[1];
  EXPECT_EQ(first.source.lastKnownPath, m.small.string());
  EXPECT_EQ(first.transform().fitMode, ClipTransform::FitMode::fit);
  EXPECT_EQ(platform::CMTimeCompare(second.timelineStart.cmTime(), first.duration.cmTime()), 0) << "end to end";
  // The Matroska file plays from its canonical artefact and shows the chosen name.
  EXPECT_EQ(fs::path(second.source.lastKnownPath).parent_path(), service.storeDirectory());
  EXPECT_EQ(second.source.fileNameForDisplay(), "c.mkv");
  EXPECT_EQ(state->selectedClipIDs(), (std::set<UUID>{first.id, second.id}));
  // With several clips selected, the first file of the list becomes the primary one.
  EXPECT_EQ(state->selectedClipID(), first.id);
  // The new lane, the conformed size and both clips are one step.
  EXPECT_EQ(state->project().renderWidth(), 320);
  EXPECT_EQ(state->undoDepth(), depth + 1);
  state->undo();
  EXPECT_EQ(state->project(), before);
}

TEST_F(ClipImportTest, EveryFileFailingEndsTheJobFailedAndAnEmptyListMakesNoJob) {
  int finished = 0;
  state->importClips({}, remuxer, std::nullopt, [&] { ++finished; });
  // The callback runs even with nothing to do, and before importClips() returns, so a caller
  // waiting for it is not left hanging.
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(state->importJobs().empty());

  // Neither a FIFO nor a folder bearing a movie's name is waited for: each is refused at once.
  const auto fifo = store.path() / "pipe.mov";
  // Opening a FIFO for reading normally blocks until something opens it for writing, so an import
  // that did not look at the file type first would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto folder = store.path() / "folder.mp4";
  fs::create_directory(folder);
  const auto before = state->project();
  state->importClips({media.notAMovie, fifo, folder, media.sound0}, remuxer, std::nullopt);
  finishImports();
  EXPECT_EQ(lastJob().outcome, Outcome::failed);
  // The phase is failed only because no file got through; a batch with at least one import ends as
  // completed.
  EXPECT_EQ(lastJob().phase, Phase::failed);
  ASSERT_EQ(lastJob().failures.size(), 4u);
  EXPECT_EQ(lastJob().failures[1].message, "Couldn't read pipe.mov");
  // Failures are kept in the order of the list, while the status line names the last of them.
  EXPECT_EQ(status(), "Couldn't read b.wav");
  EXPECT_EQ(state->project(), before);
}

// Cancelling, undoing or opening another document while the third of five files is handed to
// the remux: nothing is added, not even the two files already probed, and the artefact the
// remux made stays.
TEST_F(ClipImportTest, AStopWhileTheThirdFileIsCanonicalisedAddsNothing) {
  const auto& m = media;
  struct Case {
    const char* name;
    std::function<void(ViziState&, const UUID&)> stop;
  };
  const std::vector<Case> cases{
      {"cancel", [](ViziState& s, const UUID& job) { s.cancelImportJob(job); }},
      {"undo", [](ViziState& s, const UUID&) { s.undo(); }},
      {"another document", [](ViziState& s, const UUID&) { s.installReplacementProject(VideoProject()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    edit();
    const auto before = state->project();
    // The project right after the stop. Undo and a replacement change the project themselves, so
    // the end state is compared with this one; only a cancel must also match the state before the
    // import.
    std::optional<VideoProject> expected;
    // The hook tells the files apart by call number, so the count has to start again for each
    // case.
    remuxer->calls = 0;
    remuxer->beforeRemux = [&](const fs::path&, int call) {
      // Calls are numbered from 0, so 2 is m.mkv, the third file. The two files before it are the
      // ones completedFiles still reports after the stop.
      if (call != 2) return;
      c.stop(*state, lastJob().id);
      expected = state->project();
    };
    int finished = 0;
    state->importClips({m.small, m.silent, m.mkv, m.small, m.silent}, remuxer, std::nullopt, [&] { ++finished; });
    finishImports();
    // The hook holds references to locals of this round of the loop and must be gone before they
    // are.
    remuxer->beforeRemux = nullptr;
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(lastJob().outcome, Outcome::cancelled);
    EXPECT_EQ(lastJob().phase, Phase::cancelled);
    EXPECT_EQ(lastJob().completedFiles, 2);
    EXPECT_EQ(lastJob().importedFiles, 0);
    // Undo and a replaced document also end the job as cancelled, but only an explicit cancel
    // counts as a request.
    EXPECT_EQ(lastJob().cancellationRequested, std::string(c.name) == "cancel");
    ASSERT_TRUE(expected);
    EXPECT_EQ(state->project(), *expected);
    if (std::string(c.name) == "cancel") {
      EXPECT_EQ(state->project(), before);
    }
    // Each round remuxes the same m.mkv and there is still one artefact, so a stopped job keeps
    // its result and a repeated import does not pile up copies.
    EXPECT_EQ(storeArtefacts().size(), 1u);
  }
}

// A remuxer that says it keeps every file as it is, yet answers for one of them with another file.
class SubstitutingRemuxer final : public ImportRemuxing {
 public:
  SubstitutingRemuxer(fs::path from, fs::path to) : from_(std::move(from)), to_(std::move(to)) {}
  platform::Task<MediaReference> canonicalized(fs::path url) override {
    // The chosen file is passed along as the second path in either case, so only the file to be
    // played is swapped.
    co_return MediaReference::make(url == from_ ? to_ : url, url);
  }
  // True even for the swapped file. The import may therefore measure it ahead under its own path,
  // and that measurement no longer fits once canonicalized() names another file.
  bool passesThrough(const fs::path&) const override { return true; }

 private:
  fs::path from_, to_;
};

TEST_F(ClipImportTest, AFileReadAheadIsMeasuredAgainWhenItsReferenceNamesAnotherFile) {
  const auto& m = media;
  const auto substituting = std::make_shared<SubstitutingRemuxer>(m.small, m.uhd25);
  // The swapped file sits between two ordinary ones, so measuring it again must not disturb the
  // lengths of its neighbours.
  state->importClips({m.silent, m.small, m.silent}, substituting, std::nullopt);
  finishImports();
  ASSERT_EQ(lastJob().outcome, Outcome::succeeded);
  const auto& clips = lane(0).clips;
  ASSERT_EQ(clips.size(), 3u);
  EXPECT_EQ(clips[1].source.lastKnownPath, m.uhd25.string());
  EXPECT_NEAR(clips[0].duration.cmTime().seconds(), 1.0, 0.05);
  EXPECT_NEAR(clips[1].duration.cmTime().seconds(), 0.4, 0.05);  // the substitute's length, not a.mp4's 1 s
  EXPECT_NEAR(clips[2].duration.cmTime().seconds(), 1.0, 0.05);
}

// A remuxer whose store cannot take one file's canonical copy.
class FailingRemuxer final : public ImportRemuxing {
 public:
  explicit FailingRemuxer(fs::path failing) : failing_(std::move(failing)) {}
  platform::Task<MediaReference> canonicalized(fs::path url) override {
    if (url == failing_) {
      throw fs::filesystem_error("cannot write the canonical copy", url,
                                 std::make_error_code(std::errc::no_space_on_device));
    }
    co_return MediaReference::make(url, url);
  }

 private:
  fs::path failing_;
};

// An error that is not a stop fails its file with the read failure; the batch goes on.
TEST_F(ClipImportTest, AFileWhoseCanonicalCopyFailsIsAReadFailureNotACancellation) {
  const auto& m = media;
  struct Case {
    std::vector<fs::path> files;
    Phase phase;
    Outcome outcome;
    std::size_t clips;
  };
  // The failing file is in the middle of the first batch, so the file after it shows that the
  // batch went on. Alone in the second batch, the same failure fails the whole job.
  for (const auto& c : {Case{{m.small, m.silent, m.uhd25}, Phase::completed, Outcome::partiallySucceeded, 2},
                        Case{{m.silent}, Phase::failed, Outcome::failed, 0}}) {
    SCOPED_TRACE(c.files.size());
    // Starts from an empty document, so the clips counted below come from this batch alone.
    state->installReplacementProject(VideoProject());
    state->importClips(c.files, std::make_shared<FailingRemuxer>(m.silent), std::nullopt);
    finishImports();
    const auto& job = lastJob();
    EXPECT_EQ(job.phase, c.phase);
    EXPECT_EQ(job.outcome, c.outcome);
    EXPECT_EQ(job.failures, (std::vector<ImportJobStatus::Failure>{{m.silent, "Couldn't read silent.mp4"}}));
    EXPECT_EQ(status(), "Couldn't read silent.mp4");
    EXPECT_EQ(job.completedFiles, static_cast<std::int64_t>(c.files.size()));
    // A batch that imported nothing leaves no lane behind, so there may be no lane 0 to ask.
    const std::size_t clips = state->project().tracks.empty() ? 0 : lane(0).clips.size();
    EXPECT_EQ(clips, c.clips);
  }
}

TEST_F(ClipImportTest, AnEmptyProjectTakesTheFirstFootagesSizeAndRate) {
  const auto& m = media;
  struct Case {
    fs::path file;
    std::int64_t width, height;
    std::int32_t fps;
    bool ntsc;
    bool turned;
  };
  const auto& turned = mediaFixture(MediaFixture::h264HdLongTurned);  // 1920 x 1080 stored, turned 90°
  for (const auto& c : {Case{m.uhd25, 3840, 2160, 25, false, false}, Case{turned, 1080, 1920, 5, false, true},
                        Case{m.ntscFilm, 1280, 720, 24, true, false}}) {
    SCOPED_TRACE(c.file.filename().string());
    // Only a project without video takes over size and rate, so each file needs a new one.
    state->installReplacementProject(VideoProject());
    state->importClips({c.file}, remuxer, std::nullopt);
    finishImports();
    const auto& p = state->project();
    EXPECT_EQ(p.renderWidth(), c.width);
    EXPECT_EQ(p.renderHeight(), c.height);
    EXPECT_EQ(p.fps, c.fps);
    // A film rate of 24000/1001, about 23.976 frames a second, is held as 24 with the ntsc flag
    // set.
    EXPECT_EQ(p.ntsc, c.ntsc);
    ASSERT_EQ(p.tracks.size(), 1u);
    const auto& clip = p.tracks[0].clips.at(0);
    EXPECT_EQ(platform::CMTimeCompare(clip.timelineStart.cmTime(), platform::kCMTimeZero), 0);
    EXPECT_EQ(clip.sourceTransform.has_value(), c.turned);
    ASSERT_TRUE(clip.sourceNaturalSize);
    // The clip keeps the stored size of the turned file, 1920 wide, together with its transform,
    // while the project takes the shown size, 1080 x 1920.
    EXPECT_EQ(clip.sourceNaturalSize->width, c.turned ? 1920 : c.width);
  }

  // A project that already shows video keeps its size and rate; a sound file gets no size.
  const auto before = state->project();
  state->importClips({m.sound4, m.small}, remuxer, std::nullopt);
  finishImports();
  EXPECT_EQ(state->project().renderWidth(), before.renderWidth());
  EXPECT_EQ(state->project().fps, before.fps);
  ASSERT_EQ(state->project().tracks[0].clips.size(), 3u);
  // The sound file is clip 1, between the film already there and m.small.
  EXPECT_FALSE(state->project().tracks[0].clips[1].sourceNaturalSize);
}

TEST_F(ClipImportTest, PlacementConformsOnlyWhatIsUsableAndPutsTheMainLaneFirst) {
  // Only an overlay lane holds clips: a main lane goes before it, and nothing is conformed.
  auto overlay = clipAt(sec(0), sec(2));
  state->setProject(projectWith({trackOf(VideoTrack::Kind::video, {overlay}, true)}));
  ViziState::ProbedImport huge{MediaReference::make(media.small), sec(1), platform::CGSize{10000, 5000},
                               platform::CGSize{10000, 5000}, std::nullopt, 60.0f};
  // The overlay's clip already counts as video, so the size and rate of the new clip are not taken
  // over. The start asked for lies before zero, and the clip is still placed.
  auto ids = state->placeImportedClips({huge}, sec(-1));
  ASSERT_EQ(state->project().tracks.size(), 2u);
  EXPECT_FALSE(state->project().tracks[0].isOverlay);
  EXPECT_EQ(state->project().tracks[0].clips.at(0).id, ids.at(0));
  EXPECT_EQ(state->project().renderWidth(), 1920);
  EXPECT_EQ(state->project().fps, 30);

  // Without video clips: each measured side decided on its own.
  state->setProject(VideoProject());
  ids = state->placeImportedClips({huge, huge}, std::nullopt);
  // A width of 10000 is refused and 1920 stays, while a height of 5000 from the same clip is
  // accepted.
  EXPECT_EQ(state->project().renderWidth(), 1920);
  EXPECT_EQ(state->project().renderHeight(), 5000);
  EXPECT_EQ(state->project().fps, 60);
  // Without a given position the second clip follows the first, which lasts 1 s.
  EXPECT_EQ(startSeconds(state->project().tracks[0].clips[1]), 1.0);
  EXPECT_EQ(state->selectedClipID(), ids[0]);
}

}  // namespace
}  // namespace tamrin::test
