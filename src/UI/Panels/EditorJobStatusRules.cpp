/*
 * Turns a snapshot of the import, preview proxy and export jobs into yes/no answers and localised
 * sentences, and keeps no state of its own. toolbarSummary picks one line by rank: a running
 * export, a running import, an active proxy job, a failure, then a neutral label. It borrows its
 * wording from importPhase and proxyPhase, and accessibilityLabel wraps its result, so a change to
 * one of those phase texts reaches the toolbar, the accessible name and the popover blocks
 * together.
 */
#include "UI/Panels/EditorJobStatusRules.h"

#include <algorithm>
#include <cmath>

#include "Localization/L10n.h"
#include "Platform/Json/SaturatingCast.h"

namespace tamrin::EditorJobStatusRules {
namespace {

using Phase = ImportJobStatus::Phase;
using Outcome = ImportJobStatus::Outcome;
using ProxyPhase = PreviewProxyJobStatus::Phase;

// Goes by the outcome and not by the phase, so an import counts as running until its outcome is
// settled, whatever step it is on.
bool importRunning(const Jobs& jobs) { return jobs.importJob && jobs.importJob->outcome == Outcome::running; }

bool proxyActive(const Jobs& jobs) {
  return jobs.proxyJob && (jobs.proxyJob->phase == ProxyPhase::analyzing || jobs.proxyJob->phase == ProxyPhase::building);
}

std::string importText(std::string_view key) { return L10n::tr(key, {}, "Import job phase"); }

}  // namespace

// Tests presence alone, so a finished, failed or cancelled job still answers true; isExporting is
// not consulted.
bool hasJobs(const Jobs& jobs) { return jobs.importJob || jobs.proxyJob || jobs.exportPhase; }

bool hasActiveJob(const Jobs& jobs) {
  // A preflight check counts as active by its phase, even while isExporting is false.
  return importRunning(jobs) || proxyActive(jobs) || jobs.isExporting ||
         jobs.exportPhase == ExportJobPhase::checkingPreflight;
}

bool hasFailure(const Jobs& jobs) {
  // A partly successful import raises the warning too, although importPhase words it as clips
  // imported.
  const bool importFailed = jobs.importJob && (jobs.importJob->outcome == Outcome::failed ||
                                               jobs.importJob->outcome == Outcome::partiallySucceeded);
  const bool proxyFailed = jobs.proxyJob && jobs.proxyJob->phase == ProxyPhase::failed;
  return importFailed || proxyFailed || jobs.exportPhase == ExportJobPhase::failed;
}

std::string toolbarSummary(const Jobs& jobs) {
  // The order of these tests is the ranking. With an export at 0.4 and an import running, the line
  // reads "Exporting movie — 40%" and the import is seen only in its popover block.
  if (jobs.isExporting) {
    // An empty optional equals no plain value, so an export whose kind is not set falls through to
    // the movie wording.
    if (jobs.exportKind == ExportController::ExportKind::frame) return L10n::tr("Exporting frame", {}, "Editor job summary");
    // A progress that is not a number reads as 0 %; halves go up.
    const double fraction = std::isfinite(jobs.exportProgress) ? std::clamp(jobs.exportProgress, 0.0, 1.0) : 0.0;
    // The clamp has already run, so the result lies between 0 and 100: 0.125 gives 12.5 and shows
    // as 13, and 1.7 shows as 100. Infinity is not finite either, so it shows as 0.
    const std::int64_t percent = platform::saturatingInt64(std::round(fraction * 100));
    return L10n::trf("Exporting movie — %lld%%", std::nullopt, {percent}, "Editor job summary");
  }
  if (importRunning(jobs)) return importPhase(*jobs.importJob);
  if (proxyActive(jobs)) return proxyPhase(*jobs.proxyJob);
  // Reached only when nothing above is running, so the words about an older failure wait until
  // then; hasFailure itself does not wait.
  if (hasFailure(jobs)) return L10n::tr("A job needs attention", {}, "Editor job summary");
  return L10n::tr("Recent jobs", {}, "Editor job summary");
}

std::string accessibilityLabel(const Jobs& jobs) {
  return L10n::trf("Jobs: %@", std::nullopt, {toolbarSummary(jobs)}, "Editor jobs toolbar");
}

std::string importPhase(const ImportJobStatus& job) {
  // Tested before the phase, so a request to cancel shows at once, whatever step the import is on.
  if (job.cancellationRequested) return importText("Cancelling import…");
  switch (job.phase) {
    case Phase::preparing: return importText("Preparing import…");
    case Phase::waitingForWorker: return importText("Import waiting for conversion…");
    case Phase::remuxing: return importText("Remuxing import…");
    case Phase::convertingVariableFrameRate: return importText("Converting variable frame rate…");
    case Phase::convertingHDRToSDR: return importText("Converting HDR import to SDR…");
    case Phase::convertingUnsupportedCodec: return importText("Converting import codec…");
    case Phase::analyzing: return importText("Analyzing imported media…");
    case Phase::addingToTimeline: return importText("Adding clips to timeline…");
    case Phase::completed:
      // A completed phase covers clean and partly successful imports alike; the outcome tells them
      // apart.
      if (job.outcome == Outcome::partiallySucceeded) {
        return L10n::trf("Imported %lld clips; some files need attention.", std::nullopt, {job.importedFiles},
                         "Import job result");
      }
      return L10n::trf("Imported %lld clips.", std::nullopt, {job.importedFiles}, "Import job result");
    case Phase::failed: return L10n::tr("Import failed — retry or reveal the source.", {}, "Import job result");
    case Phase::cancelled: return L10n::tr("Import cancelled.", {}, "Import job result");
  }
  // The switch has no default, so a compiler that checks enum switches can point out a phase
  // without words. A value that no case handles gives an empty text.
  return {};
}

std::string proxyPhase(const PreviewProxyJobStatus& job) {
  switch (job.phase) {
    case ProxyPhase::analyzing: return L10n::tr("Analyzing media for preview proxies…", {}, "Proxy job phase");
    case ProxyPhase::building: {
      // completedFiles counts finished files, so the one being built is the next: 2 done of 5
      // shows 3/5. The minimum holds the moment after the last file at 5/5 instead of 6/5, and an
      // empty job at 0/0.
      const std::int64_t current = std::min(job.completedFiles + 1, job.totalFiles);
      return L10n::trf("Building preview proxy %lld/%lld…", std::nullopt, {current, job.totalFiles}, "Proxy job phase");
    }
    case ProxyPhase::completed: return L10n::tr("Preview proxies ready.", {}, "Proxy job result");
    case ProxyPhase::failed:
      return L10n::tr("Preview proxy failed — retry or reveal the source.", {}, "Proxy job result");
  }
  return {};
}

std::string exportPhaseText(ExportJobPhase phase) {
  switch (phase) {
    case ExportJobPhase::checkingPreflight: return L10n::tr("Checking export preflight…", {}, "Export job phase");
    case ExportJobPhase::ready: return L10n::tr("Export reviewed; no file was written.", {}, "Export job result");
    case ExportJobPhase::writingMovie: return L10n::tr("Writing movie…", {}, "Export job phase");
    case ExportJobPhase::writingFrame: return L10n::tr("Writing frame…", {}, "Export job phase");
    case ExportJobPhase::completed: return L10n::tr("Export complete.", {}, "Export job result");
    case ExportJobPhase::failed: return L10n::tr("Export failed.", {}, "Export job result");
    case ExportJobPhase::cancelled: return L10n::tr("Export cancelled.", {}, "Export job result");
  }
  return {};
}

// Counts finished files as they are, unlike proxyPhase, which names the file being built.
std::string importProgressText(const ImportJobStatus& job) {
  return L10n::trf("%lld of %lld files", std::nullopt, {job.completedFiles, job.totalFiles()}, "Import job progress");
}

}  // namespace tamrin::EditorJobStatusRules
