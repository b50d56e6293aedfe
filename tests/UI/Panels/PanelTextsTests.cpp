// The texts the panels compute: job summaries and phases, caption timings, version labels,
// relative dates, spoken card descriptions, LUT refusals and the camera maker catalogue.
#include <gtest/gtest.h>

#include <unordered_set>

#include "Engine/Color/InputLUTImport.h"
#include "Platform/Concurrency/CancellationToken.h"
#include "UI/Panels/CameraLUTSource.h"
#include "UI/Panels/EditorJobStatusRules.h"
#include "UI/Panels/PanelTexts.h"
#include "UI/Panels/ProjectLibraryA11y.h"

namespace tamrin::test {
namespace {

namespace R = EditorJobStatusRules;
using IPhase = ImportJobStatus::Phase;
using IOutcome = ImportJobStatus::Outcome;
using PPhase = PreviewProxyJobStatus::Phase;
using Kind = ExportController::ExportKind;

// Builds a job over made-up paths that serve only as names and as a count. The three files by
// default are the total seen in "5 of 3 files" below.
ImportJobStatus importJob(IPhase phase, IOutcome outcome, int files = 3) {
  std::vector<std::filesystem::path> urls;
  for (int i = 0; i < files; ++i) urls.push_back("/m/clip" + std::to_string(i) + ".mp4");
  ImportJobStatus job(platform::UUID::random(), urls);
  job.phase = phase;
  job.outcome = outcome;
  return job;
}

PreviewProxyJobStatus proxyJob(PPhase phase, int done, int total) {
  PreviewProxyJobStatus job;
  job.phase = phase;
  job.completedFiles = done;
  job.totalFiles = total;
  return job;
}

TEST(EditorJobStatusRules, TheSummaryFollowsTheFirstRuleThatApplies) {
  const auto running = importJob(IPhase::remuxing, IOutcome::running);
  // Built in a lambda called on the spot, so the job can be adjusted and still end up const.
  const auto partial = [] {
    auto job = importJob(IPhase::completed, IOutcome::partiallySucceeded);
    job.importedFiles = 3;
    return job;
  }();
  struct Case {
    const char* name;
    R::Jobs jobs;
    std::string summary;
    bool active, failure;
  };
  // Each row gives the import job, proxy job, export phase, a flag, export kind and progress.
  // 0.125 is 12.5 percent and must read 13, where rounding half to even would give 12. Rows with
  // two jobs fix the order: a movie export hides a running import, and an import hides a proxy
  // build.
  const std::vector<Case> cases = {
      {"movie at 0.125 rounds half up", {std::nullopt, std::nullopt, ExportJobPhase::writingMovie, true, Kind::movie, 0.125},
       "Exporting movie — 13%", true, false},
      {"movie at 0.5", {running, std::nullopt, ExportJobPhase::writingMovie, true, Kind::movie, 0.5},
       "Exporting movie — 50%", true, false},
      {"frame", {std::nullopt, std::nullopt, ExportJobPhase::writingFrame, true, Kind::frame, 0}, "Exporting frame", true,
       false},
      {"import beats proxy", {running, proxyJob(PPhase::building, 0, 5), std::nullopt, false, std::nullopt, 0},
       "Remuxing import…", true, false},
      {"proxy alone", {std::nullopt, proxyJob(PPhase::building, 5, 5), std::nullopt, false, std::nullopt, 0},
       "Building preview proxy 5/5…", true, false},
      {"failure", {partial, std::nullopt, ExportJobPhase::completed, false, std::nullopt, 0}, "A job needs attention",
       false, true},
      {"preflight spins but does not summarise", {std::nullopt, std::nullopt, ExportJobPhase::checkingPreflight, false,
                                                  std::nullopt, 0},
       "Recent jobs", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(R::hasJobs(c.jobs));
    EXPECT_EQ(R::toolbarSummary(c.jobs), c.summary);
    EXPECT_EQ(R::accessibilityLabel(c.jobs), "Jobs: " + c.summary);
    EXPECT_EQ(R::hasActiveJob(c.jobs), c.active);
    EXPECT_EQ(R::hasFailure(c.jobs), c.failure);
  }
  // With nothing set there are no jobs, which differs from "Recent jobs", the summary used when
  // jobs exist but none of the earlier rules applies.
  EXPECT_FALSE(R::hasJobs({}));
}

TEST(EditorJobStatusRules, PhaseTexts) {
  auto cancelling = importJob(IPhase::analyzing, IOutcome::running);
  // The request changes the text at once, although the phase is still analyzing and the outcome
  // still running. It also turns canCancel() off, so a job cannot be cancelled twice.
  cancelling.cancellationRequested = true;
  auto partial = importJob(IPhase::completed, IOutcome::partiallySucceeded);
  partial.importedFiles = 3;
  // Differs from importedFiles on purpose: the phase text must count the 3 imported files, the
  // progress text the 5 completed ones.
  partial.completedFiles = 5;
  auto done = importJob(IPhase::completed, IOutcome::succeeded);
  done.importedFiles = 2;
  EXPECT_EQ(R::importPhase(cancelling), "Cancelling import…");
  EXPECT_FALSE(cancelling.canCancel());
  EXPECT_EQ(R::importPhase(partial), "Imported 3 clips; some files need attention.");
  EXPECT_EQ(R::importPhase(done), "Imported 2 clips.");
  EXPECT_EQ(R::importPhase(importJob(IPhase::cancelled, IOutcome::cancelled)), "Import cancelled.");
  EXPECT_EQ(R::importProgressText(partial), "5 of 3 files");
  // The number names the file being worked on, so 0 done reads 1/5. It stops at the total: 5 done
  // of 5 reads 5/5 in the summary test, not 6/5.
  EXPECT_EQ(R::proxyPhase(proxyJob(PPhase::building, 0, 5)), "Building preview proxy 1/5…");
  EXPECT_EQ(R::proxyPhase(proxyJob(PPhase::failed, 1, 2)), "Preview proxy failed — retry or reveal the source.");
  EXPECT_EQ(R::exportPhaseText(ExportJobPhase::ready), "Export reviewed; no file was written.");
  EXPECT_EQ(R::exportPhaseText(ExportJobPhase::writingFrame), "Writing frame…");
}

Caption captionFrom(double start, double seconds) {
  Caption caption{platform::UUID::random(), {}};
  caption.words.emplace_back("hello", platform::CMTimeMakeWithSeconds(start, 600),
                             platform::CMTimeMakeWithSeconds(seconds / 2, 600));
  caption.words.emplace_back("there", platform::CMTimeMakeWithSeconds(start + seconds / 2, 600),
                             platform::CMTimeMakeWithSeconds(seconds / 2, 600));
  return caption;
}

TEST(PanelTexts, CaptionTimingsAndVersionLabels) {
  EXPECT_EQ(PanelTexts::captionTimingText(captionFrom(1.5, 2)), "1.5s → 3.5s  (2.0s)");
  // A caption without words has no first or last word to read, and falls back to zeros.
  EXPECT_EQ(PanelTexts::captionTimingText(Caption{platform::UUID::random(), {}}), "0.0s → 0.0s  (0.0s)");
  // 12.25 and 13.25 are exact ties and go to the even digit, 12,2 and 13,2, unlike the export
  // percentage, which rounds half up. The German locale supplies the decimal comma.
  EXPECT_EQ(PanelTexts::captionTimingText(captionFrom(12.25, 1), "de"), "12,2s → 13,2s  (1,0s)");
  EXPECT_EQ(PanelTexts::versionLabel(1, 5, "today"), "Version 1 of 5 — today");
  EXPECT_EQ(PanelTexts::versionLabel(2, 3, "heute", "de"), "Version 2 von 3 — heute");
  EXPECT_EQ(PanelTexts::snapshotDateText(std::nullopt), "Unknown date");
  // 2026-03-04 05:06:07 UTC, in the abbreviated date and standard time of English.
  const auto instant = std::chrono::system_clock::time_point(std::chrono::seconds(1772600767));
  const auto text = PanelTexts::snapshotDateText(instant, "en_US");
  // Only the year and month are checked. A time zone can move this instant to a neighbouring day,
  // but never out of March 2026.
  EXPECT_NE(text.find("2026"), std::string::npos) << text;
  EXPECT_NE(text.find("Mar"), std::string::npos) << text;
  // Only the last path component is shown; the ab12 folder around the stored copy stays hidden.
  EXPECT_EQ(PanelTexts::inputLUTLine("/a/b/InputLUTs/ab12/SLog3 to 709.cube"), "Input LUT: SLog3 to 709.cube");
}

TEST(ProjectLibraryA11y, RelativeDatesAndTheSpokenCard) {
  using namespace std::chrono_literals;
  // The current time is passed in, so the results do not depend on when the test runs.
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1772600767));
  EXPECT_EQ(ProjectLibraryA11y::relativeDate(now - 2h, now, "en"), "2 hr. ago");
  EXPECT_EQ(ProjectLibraryA11y::relativeDate(now - 3 * 24h, now, "en"), "3 days ago");
  // Whole minutes are counted and the rest is dropped: 90 s is 1 minute, not 2.
  EXPECT_EQ(ProjectLibraryA11y::relativeDate(now - 90s, now, "en"), "1 min. ago");
  // The C locale writes English, never ICU's root form "-5 min".
  for (const char* cLocale : {"", "C", "POSIX"}) {
    EXPECT_EQ(ProjectLibraryA11y::relativeDate(now - 5min, now, cLocale), "5 min. ago") << cLocale;
    EXPECT_NE(PanelTexts::snapshotDateText(now, cLocale).find("Mar"), std::string::npos) << cLocale;
  }
  // The flag says that the file is missing, so true gives the warning and false gives "Available".
  // The comma inside the title is kept as it is.
  EXPECT_EQ(ProjectLibraryA11y::label("Trip, Day 2", now - 2h, true, now, "en"),
            "Trip, Day 2, 2 hr. ago, Project file is missing");
  EXPECT_EQ(ProjectLibraryA11y::label("Trip", now - 2h, false, now, "en"), "Trip, 2 hr. ago, Available");
  EXPECT_EQ(ProjectLibraryA11y::status(true, "de"), "Projektdatei fehlt");
}

TEST(PanelTexts, EachLUTRefusalHasItsText) {
  using F = InputLUTImport::FailureKind;
  // The generic parameter keeps each failure's own type inside the exception_ptr, which is what
  // lets the message function tell the kinds apart.
  const auto message = [](auto failure) { return PanelTexts::lutImportMessage(std::make_exception_ptr(failure)); };
  const std::string type = "Choose a .cube file. Open ZIP files or disk images first.";
  EXPECT_EQ(message(InputLUTImport::Failure(F::notCube)), type);
  EXPECT_EQ(message(InputLUTImport::Failure(F::notRegularFile)), type);
  EXPECT_EQ(message(InputLUTImport::Failure(F::tooLarge)), "This LUT is too large. Choose a .cube smaller than 64 MB.");
  EXPECT_EQ(message(InputLUTImport::Failure(F::invalidCube)),
            "This file is not a readable 3D LUT. Choose a 3D .cube, not a 1D LUT, or download it again.");
  // An exception that is not an import failure gets the general saving text; its own "disk full"
  // wording does not reach the user.
  EXPECT_EQ(message(std::runtime_error("disk full")),
            "The LUT could not be saved. Check file access and free disk space, then try again.");
  // A cancelled import is no error, so there is no message to show.
  EXPECT_EQ(message(platform::CancellationError()), std::nullopt);
}

TEST(CameraLUTSource, NineMakersSonyFirstIdentifiedByName) {
  const auto& all = CameraLUTSource::all();
  std::vector<std::string> ids;
  for (const auto& entry : all) {
    ids.push_back(entry.id);
    EXPECT_TRUE(entry.url.starts_with("https://")) << entry.id;
    EXPECT_FALSE(entry.guidance.empty());
  }
  // The order is part of the contract: the picker lists makers in this order, and the import sheet
  // test selects DJI by index 5.
  EXPECT_EQ(ids, (std::vector<std::string>{"Sony", "Canon", "Panasonic", "Fujifilm", "Nikon", "DJI", "ARRI", "RED", "GoPro"}));
  EXPECT_EQ(all.front().pickerTitle(), "Sony \u2014 S-Log2 / S-Log3");
  EXPECT_EQ(all[5].profiles, "D-Log / D-Log M");
  // Shares only the id with the first entry; every other field differs, yet the two must be equal.
  const CameraLUTSource other{"Sony", "x", "https://example.invalid/", "y"};
  EXPECT_EQ(other, all.front());
  // Found only if the hash also rests on the id alone. Hashing another field would give equal
  // entries different hashes and break the lookup.
  EXPECT_TRUE(std::unordered_set<CameraLUTSource>(all.begin(), all.end()).contains(other));
}

}  // namespace
}  // namespace tamrin::test
