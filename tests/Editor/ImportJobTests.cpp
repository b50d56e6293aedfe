/*
 * Exercises the editor state's list of import jobs: how many it keeps, the values a job derives
 * from its own fields, and what cancel, retry and reveal do. Jobs enter the list through
 * appendImportJob and are then put into the wanted state by editing a copy of the whole list and
 * setting it back, so most cases need no import to finish. The retry case does wait for imports,
 * because it reads the outcome they leave in the last job.
 */
#include <gtest/gtest.h>

#include "Editor/ImportFixture.h"

namespace tamrin::test {
namespace {

using Outcome = ImportJobStatus::Outcome;
using Phase = ImportJobStatus::Phase;
using platform::UUID;

class ImportJobTest : public ImportFixture {
 protected:
  // Ends every record in the list with `outcome`.
  void endAll(Outcome outcome) {
    // The plain auto makes a copy, so the state sees no change until the edited list is set back
    // whole.
    auto jobs = state->importJobs();
    for (auto& job : jobs) job.outcome = outcome;
    state->setImportJobs(std::move(jobs));
  }
  // An id that is not in the list edits nothing, and the same list is set back.
  void editJob(const UUID& id, const std::function<void(ImportJobStatus&)>& edit) {
    auto jobs = state->importJobs();
    for (auto& job : jobs) {
      if (job.id == id) edit(job);
    }
    state->setImportJobs(std::move(jobs));
  }
};

TEST_F(ImportJobTest, TheListKeepsEightUnlessMoreAreRunning) {
  struct Case {
    const char* name;
    Outcome olderJobs;
    std::size_t expectedCount;
  };
  // With eight ended jobs the ninth pushes out the oldest, so the list runs from ids[1] to the
  // ninth. With eight running ones nothing may go, and it grows to nine from ids[0].
  for (const Case c : {Case{"eight ended", Outcome::succeeded, 8u}, Case{"eight running", Outcome::running, 9u}}) {
    SCOPED_TRACE(c.name);
    state->setImportJobs({});
    std::vector<UUID> ids;
    for (int i = 0; i < 8; ++i) ids.push_back(state->appendImportJob({"/m/" + std::to_string(i) + ".mp4"}));
    endAll(c.olderJobs);
    const auto ninth = state->appendImportJob({"/m/9.mp4"});
    ASSERT_EQ(state->importJobs().size(), c.expectedCount);
    EXPECT_EQ(state->importJobs().back().id, ninth);
    EXPECT_EQ(state->importJobs().front().id, c.olderJobs == Outcome::running ? ids[0] : ids[1]);
  }
}

TEST_F(ImportJobTest, DerivedValuesAndWhatCancelAndPhaseReportsMayChange) {
  ImportJobStatus job(UUID::random(), {"/m/a.mp4", "/m/b.mkv", "/m/c.mov"});
  EXPECT_EQ(job.currentFileName, "a.mp4");
  // Four files done out of three would be 4/3; progress stops at 1.0.
  job.completedFiles = 4;
  EXPECT_EQ(job.progress(), 1.0);
  // A default-built job has no progress at all, which is not the same as 0.
  EXPECT_EQ(ImportJobStatus().progress(), std::nullopt);
  // Reveal picks the first source while nothing has failed, and the failed file once there is one.
  EXPECT_EQ(job.revealURL(), std::filesystem::path("/m/a.mp4"));
  job.failures.push_back({"/m/b.mkv", "Couldn't read b.mkv"});
  EXPECT_EQ(job.revealURL(), std::filesystem::path("/m/b.mkv"));
  EXPECT_TRUE(job.canCancel());
  EXPECT_FALSE(job.canRetry()) << "a running job is not retried";
  job.outcome = Outcome::partiallySucceeded;
  EXPECT_TRUE(job.canRetry());
  job.failures.clear();
  job.outcome = Outcome::succeeded;
  EXPECT_FALSE(job.canRetry());

  // No task: cancelling changes nothing, not even the flag.
  const auto id = state->appendImportJob({"/m/a.mp4"});
  const auto before = state->importJobs();
  state->cancelImportJob(id);
  EXPECT_EQ(state->importJobs(), before);

  // With a task: the flag is set, the task cancelled, and later phase reports are ignored.
  platform::CancellationToken token;
  // The stored token is made from this one and shares its cancelled state, so the local token
  // shows what cancelImportJob did.
  state->importTasks.emplace(id, token);
  state->setImportCanonicalizationPhase(ImportCanonicalizationPhase::remuxing, id);
  EXPECT_EQ(lastJob().phase, Phase::remuxing);
  state->cancelImportJob(id);
  EXPECT_TRUE(token.isCancelled());
  EXPECT_TRUE(lastJob().cancellationRequested);
  EXPECT_FALSE(lastJob().canCancel());
  state->setImportCanonicalizationPhase(ImportCanonicalizationPhase::convertingHDRToSDR, id);
  EXPECT_EQ(lastJob().phase, Phase::remuxing);
  // The entry was put in by hand with no import behind it, so the test takes it out itself.
  state->importTasks.clear();
}

TEST_F(ImportJobTest, RetryImportsTheFailuresOrAllOfACancelledJobAndRevealShowsOneFile) {
  const auto& m = media;
  const auto cancelled = state->appendImportJob({m.small, m.notAMovie, m.silent, m.uhd25});
  editJob(cancelled, [&](ImportJobStatus& j) {
    j.outcome = Outcome::cancelled;
    j.failures = {{m.notAMovie, "Couldn't read b.mov"}, {m.uhd25, "Couldn't read uhd25.mp4"}};
  });
  const auto succeeded = state->appendImportJob({m.small});
  editJob(succeeded, [](ImportJobStatus& j) { j.outcome = Outcome::succeeded; });
  const auto running = state->appendImportJob({m.small});

  // Neither a succeeded nor a running job can be retried, so the count stays at the three jobs
  // made above.
  for (const auto& id : {succeeded, running}) {
    state->retryImportJob(id);
    EXPECT_EQ(state->importJobs().size(), 3u);
  }
  state->retryImportJob(cancelled);
  ASSERT_EQ(state->importJobs().size(), 4u);
  // The retry is a new job at the end of the list, holding just the two failed files of the four,
  // in the order of the failures.
  EXPECT_EQ(lastJob().sourceURLs, (std::vector<std::filesystem::path>{m.notAMovie, m.uhd25}));
  finishImports();
  // One of the two files fails again and the other goes in.
  EXPECT_EQ(lastJob().outcome, Outcome::partiallySucceeded);

  // With its failures gone, the cancelled job no longer says which files to retry, so all four
  // sources are taken.
  editJob(cancelled, [](ImportJobStatus& j) { j.failures.clear(); });
  state->retryImportJob(cancelled);
  EXPECT_EQ(lastJob().sourceURLs.size(), 4u);
  finishImports();

  std::vector<std::filesystem::path> revealed;
  state->revealFileInFileManager = [&](const std::filesystem::path& p) { revealed.push_back(p); };
  // Index 3 is the first retry, after the three jobs made by hand. The random id matches no job
  // and must reveal nothing, which leaves one path in the list.
  state->revealImportJobSource(state->importJobs()[3].id);
  state->revealImportJobSource(UUID::random());
  EXPECT_EQ(revealed, (std::vector<std::filesystem::path>{m.notAMovie}));
}

}  // namespace
}  // namespace tamrin::test
