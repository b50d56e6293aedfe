/*
 * Keeps the list of import jobs and acts on single jobs by id. Changes are made on a copy of the
 * list and published with setImportJobs; edits of one record share updateImportJob, which drops
 * those that change nothing. Cancelling works through the tokens in importTasks, and a retry
 * starts a new import rather than reviving the old job.
 */
#include <algorithm>

#include "Editor/ViziState.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/System/FileManagerReveal.h"

namespace tamrin {

using platform::UUID;
using Outcome = ImportJobStatus::Outcome;

namespace {

// The record of the job, in a list to edit or to read.
template <class Jobs>
auto findJob(Jobs& jobs, const UUID& id) {
  return std::find_if(jobs.begin(), jobs.end(), [&](const ImportJobStatus& j) { return j.id == id; });
}

}  // namespace

UUID ViziState::appendImportJob(std::vector<std::filesystem::path> sourceURLs) {
  const UUID id = UUID::random();
  auto jobs = importJobs();
  jobs.emplace_back(id, std::move(sourceURLs));
  // Ended jobs make room, oldest first; running ones are never dropped.
  while (jobs.size() > maxImportJobs) {
    // New jobs go to the back, so the first ended one found is the oldest.
    const auto ended =
        std::find_if(jobs.begin(), jobs.end(), [](const ImportJobStatus& j) { return j.outcome != Outcome::running; });
    // With nothing but running jobs the list stays longer than maxImportJobs.
    if (ended == jobs.end()) break;
    jobs.erase(ended);
  }
  setImportJobs(std::move(jobs));
  return id;
}

// An unknown id is ignored, and the list is published only if the edit left the record different
// from before.
void ViziState::updateImportJob(const UUID& id, const std::function<void(ImportJobStatus&)>& edit) {
  auto jobs = importJobs();
  const auto job = findJob(jobs, id);
  if (job == jobs.end()) return;
  const ImportJobStatus before = *job;
  edit(*job);
  if (*job == before) return;
  setImportJobs(std::move(jobs));
}

void ViziState::setImportCanonicalizationPhase(ImportCanonicalizationPhase phase, const UUID& jobID) {
  updateImportJob(jobID, [&](ImportJobStatus& job) {
    // A phase reported late must not overwrite the state of a job that has ended or is being
    // cancelled.
    if (job.outcome != Outcome::running || job.cancellationRequested) return;
    job.phase = ImportJobStatus::phaseFor(phase);
  });
}

void ViziState::cancelImportJob(const UUID& jobID) {
  const auto task = importTasks.find(jobID);
  if (task == importTasks.end()) return;
  // Held by value, so it stays usable even if importTasks changes during the update.
  const auto token = task->second;
  updateImportJob(jobID, [](ImportJobStatus& job) {
    if (job.outcome == Outcome::running) job.cancellationRequested = true;
  });
  // Cancelled after the request is recorded, so phases reported from here on are already ignored.
  token.cancel();
}

// Failures come first, even for a cancelled job: with 5 sources of which 2 failed, only those 2
// are imported again. A cancelled job without failures repeats its whole source list, and one that
// ended otherwise has nothing to retry.
void ViziState::retryImportJob(const UUID& jobID) {
  const auto& jobs = importJobs();
  const auto job = findJob(jobs, jobID);
  if (job == jobs.end() || job->outcome == Outcome::running) return;
  std::vector<std::filesystem::path> urls;
  if (!job->failures.empty()) {
    for (const auto& failure : job->failures) urls.push_back(failure.url);
  } else if (job->outcome == Outcome::cancelled) {
    urls = job->sourceURLs.toVector();
  } else {
    return;
  }
  importClips(std::move(urls), newImportRemuxer(), std::nullopt);
}

void ViziState::revealImportJobSource(const UUID& jobID) {
  const auto& jobs = importJobs();
  const auto job = findJob(jobs, jobID);
  if (job == jobs.end()) return;
  const auto url = job->revealURL();
  if (!url) return;
  if (revealFileInFileManager) {
    revealFileInFileManager(*url);
    return;
  }
  // The bus call may take a moment; the main actor never waits for it.
  platform::WorkerPool::shared().post([file = *url] { (void)platform::revealInFileManager(file); });
}

std::shared_ptr<ImportRemuxing> ViziState::newImportRemuxer() const {
  if (makeImportRemuxer) return makeImportRemuxer();
  return std::make_shared<DefaultImportRemuxer>();
}

// The epoch is the one the caller noted at its start; a different one now means that the document
// was replaced meanwhile.
bool ViziState::importShouldStop(std::uint64_t epoch, const platform::CancellationToken& token) const {
  return epoch != documentReplacementEpoch_ || token.isCancelled();
}

}  // namespace tamrin
