/*
 * Copies project media into the managed store and points the project's references at the copies.
 * The plan is made first, the copying runs on the worker pool, and the rewrite happens back on the
 * main actor. mediaMaintenanceTask_ admits one run at a time, while the document epoch and the
 * token tell whether a result still applies. The project is changed by a single setProject at the
 * end, after the snapshot and any registration have succeeded.
 */
#include "Editor/ByteCountText.h"
#include "Editor/Liveness.h"
#include "Editor/MaintenanceSupport.h"
#include "Editor/ViziState.h"
#include "Engine/ManagedMedia/ManagedMediaConsolidator.h"
#include "Engine/ManagedMedia/ManagedMediaInventory.h"
#include "Engine/Remux/ImportRemuxService.h"
#include "Localization/L10n.h"
#include "Platform/Concurrency/WorkerPool.h"

namespace tamrin {

namespace fs = std::filesystem;

namespace {

using maintenance::format;

constexpr std::string_view statusComment = "Consolidate media status";

}  // namespace

struct ViziState::ConsolidationJob {
  ManagedMediaConsolidator consolidator;
  std::vector<ManagedMediaConsolidator::Candidate> candidates;
  // Not owned; the service has to outlive the job.
  ImportRemuxService* service;
  // The document epoch at the start; a different one after the copying makes the result stale.
  std::uint64_t epoch;
  std::int64_t missing;
  std::function<ManagedMediaGC::Date()> now;
};

void ViziState::consolidateProjectMedia() {
  if (mediaMaintenanceTask_) return;
  const auto epoch = documentReplacementEpoch_;
  if (!managedMediaGC) {
    setStatusMessage(L10n::tr("The media store isn't available in this session", {}, statusComment));
    return;
  }
  ManagedMediaConsolidator consolidator(managedMediaGC->storeDirectory());
  auto plan = consolidator.plan(project());
  // Leaves before the slot is taken, so there is nothing to release.
  if (plan.candidates.empty()) {
    setStatusMessage(consolidateNothingToDoText(plan.missing, std::nullopt));
    return;
  }
  publish(isConsolidatingMedia_, true);
  setStatusMessage(L10n::trf("Consolidating %lld file(s)…", std::nullopt,
                             {static_cast<std::int64_t>(plan.candidates.size())}, statusComment));
  auto job = std::make_shared<const ConsolidationJob>(ConsolidationJob{
      std::move(consolidator), std::move(plan.candidates), &managedMediaService(), epoch, plan.missing,
      [this] { return ManagedMediaGC::Date(wallNow()); }});
  platform::CancellationToken token;
  // Filled before the task is detached, so the reset at the end of the run can't come before it.
  mediaMaintenanceTask_ = token;
  platform::detach(runConsolidation(alive_, std::move(job)).withCancellation(token));
}

platform::Task<void> ViziState::runConsolidation(std::weak_ptr<bool> alive,
                                                 std::shared_ptr<const ConsolidationJob> job) {
  auto& main = platform::MainActor::shared();
  const auto token = co_await platform::currentCancellation();
  // The table leads from each old reference to its copy, and holds only files that were copied.
  struct Copied {
    MediaRelink::URLMap table;
    std::int64_t bytes = 0;
    std::int64_t failures = 0;
  };
  auto copying = [](std::shared_ptr<const ConsolidationJob> job) -> platform::Task<Copied> {
    co_await platform::continueOn(platform::WorkerPool::shared());
    Copied copied;
    for (const auto& candidate : job->candidates) {
      try {
        const auto outcome = job->consolidator.consolidate(candidate.sourceURL);
        // Issued before any reference names it, so a sweep in between keeps it.
        job->service->recordIssuedArtifact(outcome.artifactURL, job->now());
        copied.table.emplace(candidate.reference, outcome.artifactURL);
        copied.bytes += outcome.bytesCopied;
      } catch (const ManagedMediaConsolidator::ConsolidateError&) {
        // One file that can't be copied doesn't stop the others: of 5 candidates with 1 failing, 4
        // are still copied.
        ++copied.failures;
      }
    }
    co_return copied;
  }(job);
  const auto copied = co_await std::move(copying);
  co_await platform::continueOn(main);
  if (!living(alive)) co_return;
  // Set up only after the liveness check, because its action uses the editor. From here on each
  // exit frees the slot, stale and failed runs included.
  maintenance::AtExit freeSlot{[this] {
    mediaMaintenanceTask_.reset();
    publish(isConsolidatingMedia_, false);
  }};
  // Asked again after each wait, since the document can be replaced or the run cancelled during
  // any of them.
  const auto stale = [&] { return documentReplacementEpoch_ != job->epoch || token.isCancelled(); };
  if (stale()) co_return;

  const std::string errorTitle = L10n::tr("Couldn't consolidate", {}, "Consolidate error title");
  std::int64_t consolidated = 0;
  if (!copied.table.empty()) {
    // Edits made during the copying may have removed references, so only those still in the
    // project are kept for the rewrite.
    MediaRelink::URLMap kept;
    const auto current = MediaRelink::allReferences(project());
    for (const auto& [reference, url] : copied.table) {
      if (std::find(current.begin(), current.end(), reference) != current.end()) kept.emplace(reference, url);
    }
    if (!kept.empty()) {
      auto rewrite = MediaRelink::applying(kept, project());
      if (rewrite.rewrittenSlots > 0) {
        // Comes before the project is touched: if the snapshot fails, the run ends with all
        // references as they were.
        if (!snapshotBeforeReferenceRewrite(errorTitle)) co_return;
        // The project is registered before it names any artifact, so the register already knows it
        // when the references change. A project without a URL has nothing to register yet.
        if (projectURL && !ManagedMediaInventory::referencedArtifactNames(rewrite.project).empty()) {
          const auto revision = projectRevision_;
          auto registering = registerKnownProjectDurably(*projectURL);
          const bool registered = co_await std::move(registering);
          co_await platform::continueOn(main);
          if (!living(alive)) {
            // The editor is gone, so the pending release is disarmed; running it would touch a
            // destroyed object.
            freeSlot.action = nullptr;
            co_return;
          }
          if (stale()) co_return;
          if (!registered) {
            presentError(errorTitle, L10n::tr("Couldn't record the project in the media store — consolidation aborted",
                                              {}, "Consolidate registration error"));
            co_return;
          }
          // An edit made while the register was written is kept: the rewrite is made again on it.
          if (projectRevision_ != revision) rewrite = MediaRelink::applying(kept, project());
        }
        lastUndoPushTime_ = 0;
        setProject(std::move(rewrite.project));
        // Counts references, not rewritten slots: one used in three places adds 1.
        consolidated = static_cast<std::int64_t>(kept.size());
      }
    }
  }
  // Also reached when nothing was rewritten. Bytes and failures cover the whole copying, including
  // copies whose reference has since left the project.
  setStatusMessage(consolidateStatusText(consolidated, copied.bytes, copied.failures, job->missing, std::nullopt));
}

// Parts with a zero count are left out: 3 consolidated, 1 failed and 0 missing gives the first
// sentence and the failure part only.
std::string ViziState::consolidateStatusText(std::int64_t consolidated, std::int64_t copiedBytes, std::int64_t failed,
                                             std::int64_t missing, const std::optional<std::string>& localeID) {
  std::string text = format("Consolidated %lld file(s) into the media store (%@ copied)", localeID,
                            {consolidated, fileStyleByteCount(copiedBytes)}, statusComment);
  if (failed > 0) text += " — " + format("%lld file(s) failed", localeID, {failed}, statusComment);
  if (missing > 0) {
    text += " — " + format("%lld missing file(s) skipped (relink first)", localeID, {missing}, statusComment);
  }
  return text;
}

// Missing files get a text of their own, because with 2 of them it would be wrong to say that all
// media is already in the store.
std::string ViziState::consolidateNothingToDoText(std::int64_t missing, const std::optional<std::string>& localeID) {
  if (missing < 1) {
    if (localeID) return L10n::tr("All project media is already in the media store", L10n::LocaleID(*localeID),
                                  L10n::kDefaultTable, statusComment);
    return L10n::tr("All project media is already in the media store", {}, statusComment);
  }
  return format("Nothing consolidated — %lld missing file(s) need relinking first", localeID, {missing}, statusComment);
}

}  // namespace tamrin
