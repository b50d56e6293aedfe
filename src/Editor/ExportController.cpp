/*
 * Runs the editor's exports: checks the music bed, asks for review and a destination, then starts
 * a movie or frame job and publishes progress. A user's movie with a bed starts only with a
 * matching prepared preflight, while an agent's export skips that check. The exporting flag admits
 * one job at a time, from its start until its outcome is reported. Jobs work on a snapshot of the
 * project in detached coroutines that hold the controller weakly and return to the main actor
 * before touching it. Music checks carry a generation and their input, so outdated results are
 * dropped.
 */
#include "Editor/ExportController.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "Editor/ErrorDescription.h"
#include "Engine/Export/ExportContent.h"
#include "Engine/Export/ExportETA.h"
#include "Engine/Export/ExportRangeClamp.h"
#include "Engine/ExportServices/FrameExportService.h"
#include "Engine/ExportServices/PublishError.h"
#include "Engine/Document/ProgressBarSticker.h"
#include "Localization/L10n.h"
#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Json/SaturatingCast.h"
#include "Platform/System/FileManagerReveal.h"
#include "VelkaFileAccess/PathScopeGuard.h"

namespace tamrin {

namespace {

using Path = ExportController::Path;

// The rate counts for H.264 alone; the other choices ignore it.
ExportCodec codecOf(ExportController::ExportCodecChoice choice, double mbps) {
  using C = ExportController::ExportCodecChoice;
  switch (choice) {
    case C::proRes422: return ExportCodec::of(ExportCodec::Kind::proRes422);
    case C::proRes4444: return ExportCodec::of(ExportCodec::Kind::proRes4444);
    case C::hevc8: return ExportCodec::of(ExportCodec::Kind::hevc8);
    case C::hevc10: return ExportCodec::of(ExportCodec::Kind::hevc10);
    // Megabits become whole bits per second: 12.5 gives 12,500,000, and any fraction of a bit is
    // cut off before the cast.
    case C::h264: return ExportCodec::h264(platform::saturatingInt64(std::trunc(mbps * 1'000'000)));
  }
  return ExportCodec::of(ExportCodec::Kind::hevc8);
}

// Rethrows the error to find its type, so it must not be null. The export types come before
// std::exception so that their own description is used, and the last handler covers thrown values
// of any other type.
std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ExportError& e) {
    return e.errorDescription();
  } catch (const FrameExportService::FrameError& e) {
    return e.errorDescription();
  } catch (const std::exception&) {
    return localizedDescription(error);
  } catch (...) {
    return L10n::tr("Export couldn't be completed.", {}, "Export error");
  }
}

// A movie export also ends stopped when its writer reports the stop as its own error.
bool isMovieCancellation(const std::exception_ptr& error) {
  // Needs a non-null error, because the rethrow below is undefined for a null one; the caller
  // tests for a failure first.
  if (platform::isCancellation(error)) return true;
  try {
    std::rethrow_exception(error);
  } catch (const ExportError& e) {
    return e.kind() == ExportError::Case::cancelled;
  } catch (...) {
    return false;
  }
}

}  // namespace

// Everything a movie run needs, copied when the export starts, so later edits to the project,
// choices or document location don't reach a running job. The host and the scoped parent are plain
// pointers that the job doesn't own.
struct ExportController::MovieJob {
  ExportHost* host;
  std::shared_ptr<VideoExportService> service;
  VideoProject project;
  ExportSettings settings;
  Path destination;
  PublishPolicy policy;
  velka::ScopedParent* scopedParent;
  std::optional<Path> documentURL;
  std::optional<MusicBedPreflight> jobPreflight;
  std::optional<std::exception_ptr> refusal;  // fails the job without running it
};

// The frame counterpart of the movie job. It fixes the playhead time at the start and has no
// service to cancel, so a stop reaches it through its cancellation token alone.
struct ExportController::FrameJob {
  ExportHost* host;
  VideoProject project;
  platform::CMTime time;
  Path destination;
  PublishPolicy policy;
  velka::ScopedParent* scopedParent;
  std::optional<Path> documentURL;
};

namespace {

// Captures the shared panels object, not its present contents. setPanels assigns into that same
// object, so panels installed after construction are found when the step runs; until then the
// answer is the same as a cancelled dialog.
ExportController::DestinationPicker savePanel(std::shared_ptr<ExportController::Panels> panels) {
  return [panels](const VideoProject& project, bool mp4) -> std::optional<Path> {
    if (!panels->pickMovieDestination) return std::nullopt;
    return panels->pickMovieDestination(project, mp4);
  };
}

ExportController::PreflightConfirmation confirmingEveryReview() {
  return [](const ExportPreflightSummary&) { return true; };
}

}  // namespace

ExportController::ExportController() : ExportController(MovieRunner{}, FrameRunner{}, MusicBedRunner{}, DestinationPicker{}) {
  // The review alert over the window; without one the review is declined.
  confirmMoviePreflight_ = [panels = panels_](const ExportPreflightSummary& summary) {
    return panels->confirmMoviePreflight && panels->confirmMoviePreflight(summary);
  };
}

ExportController::ExportController(MovieRunner runMovieExport, FrameRunner runFrameExport)
    : ExportController(std::move(runMovieExport), std::move(runFrameExport), MusicBedRunner{}, DestinationPicker{}) {}

// The default steps copy panels_ and exportRangeSlot_, which works because the class declares both
// before the runner members and members are initialised in declaration order. Declared after the
// runners, panels_ would not yet exist when savePanel copies it.
ExportController::ExportController(MovieRunner runMovieExport, FrameRunner runFrameExport,
                                   MusicBedRunner runMusicBedPreflight, DestinationPicker pickMovieDestination,
                                   PreflightConfirmation confirmMoviePreflight)
    : runMovieExport_(std::move(runMovieExport)),
      runFrameExport_(std::move(runFrameExport)),
      runMusicBedPreflight_(std::move(runMusicBedPreflight)),
      pickMovieDestination_(pickMovieDestination ? std::move(pickMovieDestination) : savePanel(panels_)),
      confirmMoviePreflight_(confirmMoviePreflight ? std::move(confirmMoviePreflight) : confirmingEveryReview()) {
  // The default runners hold the range slot, not the controller; they read it when they start.
  if (!runMovieExport_) {
    runMovieExport_ = [slot = exportRangeSlot_](std::shared_ptr<VideoExportService> service, VideoProject project,
                                                ExportSettings settings, Path to, PublishPolicy policy,
                                                velka::ScopedParent* parent, std::optional<Path> document,
                                                Progress progress) -> platform::Task<void> {
      // The range is copied out before the first co_await. A lambda's captures live in the
      // closure, not in the coroutine frame, and this closure is stored in the controller, so
      // nothing captured is used once the export is waiting.
      const auto range = *slot;
      VideoExportService::Hooks none;
      co_await service->exportUsingWriter(std::move(project), std::move(settings), std::move(to), policy, parent,
                                          std::move(document), none, range, std::move(progress));
    };
  }
  if (!runFrameExport_) {
    runFrameExport_ = [slot = exportRangeSlot_](VideoProject project, platform::CMTime at, Path to,
                                                PublishPolicy policy, velka::ScopedParent* parent,
                                                std::optional<Path> document) -> platform::Task<void> {
      // Copied before the first suspension for the same reason as in the movie runner.
      const auto range = *slot;
      co_await FrameExportService::exportFrame(std::move(project), at, std::move(to), policy, parent,
                                               std::move(document), range);
    };
  }
  if (!runMusicBedPreflight_) {
    runMusicBedPreflight_ = [](std::optional<MusicBed> music, platform::CMTime planDuration) {
      return MusicBedPreflight::evaluate(std::move(music), planDuration);
    };
  }
}

// Clearing the pointer matters as well as letting the weak references expire: a movie job holds
// the Alive object strongly while its runner is awaited, so a progress update can still lock it
// then and must find null. A job that outlives the controller ends without reporting.
ExportController::~ExportController() { alive_->controller = nullptr; }

void ExportController::setHost(ExportHost* host) {
  host_ = host;
  if (!host_) return;
  // The provider holds the controller weakly, because the playback controller belongs to the host
  // and may call it after this object is gone; it then answers with no range. The marks are read
  // at each call, so a moved mark needs no new provider.
  host_->playback().progressFillRangeProvider = [weak = std::weak_ptr<Alive>(alive_)]()
      -> std::optional<platform::CMTimeRange> {
    const auto alive = weak.lock();
    if (!alive || !alive->controller) return std::nullopt;
    return ExportRangeClamp::timeRange(alive->controller->markIn.value(), alive->controller->markOut.value());
  };
}

// Tests the rate in bits, the unit the codec stores. 20 becomes 20,000,000 and passes, 1e13
// becomes 1e19 and is refused, and NaN fails the finite test. The bounds are written as powers of
// two because a double holds them exactly, while the largest 64-bit integer would round up.
bool ExportController::isStorableBitrateMbps(double mbps) {
  const double bits = mbps * 1'000'000;
  // 2^63 itself is out of range; anything below it truncates into a signed 64-bit value.
  return std::isfinite(bits) && bits < 9223372036854775808.0 && bits >= -9223372036854775808.0;
}

bool ExportController::setExportBitrateMbps(double mbps) {
  if (!isStorableBitrateMbps(mbps)) return false;
  publish(exportBitrateMbps, mbps);
  return true;
}

// The mark is stored as given, even if it lies beyond the other one; the two are combined into a
// range only when that range is read. It is published before the refresh so that the fill-range
// provider already sees the new value.
void ExportController::setMarkIn(std::optional<platform::CMTime> time) {
  publish(markIn, time);
  refreshProgressPreviewIfNeeded();
}

void ExportController::setMarkOut(std::optional<platform::CMTime> time) {
  publish(markOut, time);
  refreshProgressPreviewIfNeeded();
}

// Skips the flush when no progress-bar sticker is present, since the marks then don't change what
// the preview draws.
void ExportController::refreshProgressPreviewIfNeeded() {
  if (!host_) return;
  const auto& stickers = host_->project().stickers;
  if (std::any_of(stickers.begin(), stickers.end(), isProgressBarSticker)) host_->playback().flush();
}

ExportSettings ExportController::currentExportSettings(const VideoProject& project) const {
  // The codec here is a starting value that both paths below replace. The delivery target stays
  // SDR even for another kind of project, and exportPreflightSummary fills in the project's own.
  ExportSettings settings{ExportCodec::h264(20'000'000), std::nullopt, ExportFileType::quickTimeMovie,
                          DeliveryTarget::sdrRec709};
  const auto target = shareTarget.value();
  if (project.deliveryTarget == DeliveryTarget::sdrRec709 && target != ShareTarget::custom) {
    // The dereference relies on every target other than custom having a codec, which is why custom
    // is excluded by the condition above.
    settings.codec = *codec(target);
    settings.fileType = fileType(target);
    return settings;
  }
  // Reached for a custom target, and for any project that isn't SDR whatever the share target
  // says. The container stays QuickTime.
  settings.codec = codecOf(exportCodec.value(), exportBitrateMbps.value());
  return settings;
}

// Remembers one result, keyed by the parts of the project that decide its length. Two projects
// with different keys asked for in turn replace each other's entry and are computed every time.
platform::CMTime ExportController::preflightPlanDuration(const VideoProject& project) {
  CompositionPlan::DurationKey key(project);
  if (preflightDurationMemo_ && preflightDurationMemo_->first == key) return preflightDurationMemo_->second;
  ++preflightDurationMemoMisses_;
  const auto duration = CompositionPlan::composedDuration(key);
  // The key is moved only now, after the computation above has used it.
  preflightDurationMemo_.emplace(std::move(key), duration);
  return duration;
}

// A kept preflight counts only if it was made for exactly this bed and this plan duration. If a
// trim shortens the plan from 30 to 25 seconds, the old one no longer matches although the bed is
// the same.
std::optional<MusicBedPreflight> ExportController::matchingMusicBedPreflight(const std::optional<MusicBed>& music,
                                                                             const platform::CMTime& planDuration) const {
  const auto& prepared = preparedMusicBedPreflight.value();
  if (!prepared || !(prepared->input == MusicBedPreflight::Input(music, planDuration))) return std::nullopt;
  if (!prepared->isRetainableForUIExport()) return std::nullopt;
  return prepared;
}

void ExportController::retainMusicBedPreflight(const MusicBedPreflight& preflight) {
  if (preflight.isRetainableForUIExport()) setPreparedMusicBedPreflight(preflight);
}

// Describes what the host's project needs at this moment. Callers compare it with the input a task
// was started for, which tells them after a wait whether the answer still applies.
std::optional<MusicBedPreflight::Input> ExportController::currentMusicBedPreflightInput() {
  if (!host_) return std::nullopt;
  const auto& project = host_->project();
  return MusicBedPreflight::Input(project.music, preflightPlanDuration(project));
}

// Cancelling alone is not enough, since a runner may finish anyway. Advancing the generation makes
// the old evaluation find itself outdated when it returns, so it neither stores its result nor
// clears the fields of a newer task.
void ExportController::cancelSupersededMusicBedPreflight() {
  if (musicBedPreflightTask_) musicBedPreflightTask_->cancel();
  musicBedPreflightTask_.reset();
  musicBedPreflightTaskInput_.reset();
  musicBedPreflights_.advance();
  hasActiveMusicBedPreflightTask_ = false;
  refreshPreparingFlag();
}

// Drops a panel that is waiting on a different bed or length, and leaves one that waits for this
// same input. The waiting coroutine then sees an old generation and opens nothing.
void ExportController::cancelSupersededExportPanelPreparation(const MusicBedPreflight::Input& keeping) {
  if (!exportPanelPreparationTaskInput_ || *exportPanelPreparationTaskInput_ == keeping) return;
  panelPreparations_.advance();
  exportPanelPreparationTaskInput_.reset();
  refreshPreparingFlag();
}

// Busy means that work is under way for the project as it is now. After an edit changes the bed or
// length, the flag falls even while the old evaluation is still running. The input is worked out
// only when there is a task, and nothing is published unless the value changes.
void ExportController::refreshPreparingFlag() {
  bool preparing = false;
  if (hasActiveMusicBedPreflightTask_ || panelPreparations_.hasTask()) {
    if (const auto current = currentMusicBedPreflightInput()) {
      preparing = (hasActiveMusicBedPreflightTask_ && musicBedPreflightTaskInput_ == current) ||
                  (panelPreparations_.hasTask() && exportPanelPreparationTaskInput_ == current);
    }
  }
  if (isPreparingMusicBedPreflight.value() != preparing) publish(isPreparingMusicBedPreflight, preparing);
}

// Gives a finished preflight, a shared task to wait for, or nothing. Outdated work is dropped
// first, then a kept result is preferred to a running task, and a running task to a new one.
ExportController::MusicBedPreparation ExportController::musicBedPreparation(const VideoProject& project) {
  const auto planDuration = preflightPlanDuration(project);
  const MusicBedPreflight::Input input(project.music, planDuration);
  const auto current = currentMusicBedPreflightInput();
  // Refuses a project copy whose bed or length differs from the host's, because its result would
  // replace the one the current project needs.
  if (!current || !(*current == input)) return Unavailable{};
  cancelSupersededExportPanelPreparation(input);
  if (musicBedPreflightTaskInput_ && !(*musicBedPreflightTaskInput_ == input)) cancelSupersededMusicBedPreflight();
  if (!project.music) {
    if (musicBedPreflightTask_) cancelSupersededMusicBedPreflight();
    if (auto matching = matchingMusicBedPreflight(std::nullopt, planDuration)) return *matching;
    // Without a bed there is nothing to evaluate, so the answer is made on the spot and no task is
    // started.
    auto none = MusicBedPreflight::omittedNoMusicBed(planDuration);
    retainMusicBedPreflight(none);
    return none;
  }
  if (auto matching = matchingMusicBedPreflight(project.music, planDuration)) return *matching;
  // Callers that ask for the same input while it is being evaluated join the one task instead of
  // starting another.
  if (musicBedPreflightTask_ && musicBedPreflightTaskInput_ == input) return *musicBedPreflightTask_;
  cancelSupersededMusicBedPreflight();
  const auto generation = musicBedPreflights_.generation();
  // The flag and input are set before the task starts, because a runner that never suspends
  // finishes inside the start call and clears them there. Set afterwards, they would stay on with
  // no task left to clear them.
  hasActiveMusicBedPreflightTask_ = true;
  musicBedPreflightTaskInput_ = input;
  auto task = PreflightTask::start(
      evaluateMusicBed(alive_, runMusicBedPreflight_, project.music, planDuration, input, generation));
  // The evaluation may have ended already (a runner that never suspends).
  if (musicBedPreflights_.isCurrent(generation) && hasActiveMusicBedPreflightTask_) musicBedPreflightTask_ = task;
  refreshPreparingFlag();
  return task;
}

// Evaluates one bed and stores the result if it is still wanted. A runner's failure is treated
// like a cancellation: those who wait receive an empty value, not an exception.
platform::Task<std::optional<MusicBedPreflight>> ExportController::evaluateMusicBed(
    std::weak_ptr<Alive> weak, MusicBedRunner runner, std::optional<MusicBed> music, platform::CMTime planDuration,
    MusicBedPreflight::Input input, std::uint64_t generation) {
  std::optional<MusicBedPreflight> outcome;
  bool cancelled = false;
  try {
    co_await platform::checkCancellation();
    outcome = co_await runner(std::move(music), planDuration);
  } catch (...) {
    cancelled = true;
  }
  // The runner may have resumed on another thread, so control returns to the main actor before the
  // controller is looked up. This can't be done inside the handler above, where the language
  // forbids co_await.
  co_await platform::continueOn(platform::MainActor::shared());
  const auto alive = weak.lock();
  if (!alive || !alive->controller) co_return std::nullopt;
  ExportController& controller = *alive->controller;
  if ((co_await platform::currentCancellation()).isCancelled()) cancelled = true;
  std::optional<MusicBedPreflight> result;
  // Several things may have changed during the wait. The result is kept only if this run is the
  // latest, answers the input asked for, may be relied on by a user export, and still fits the
  // host's project.
  if (!cancelled && outcome && controller.musicBedPreflights_.isCurrent(generation) && outcome->input == input &&
      outcome->isRetainableForUIExport() && controller.currentMusicBedPreflightInput() == input) {
    controller.setPreparedMusicBedPreflight(outcome);
    result = std::move(outcome);
  }
  // Cleared even when the result was rejected, or the busy flag would stay on. An outdated run
  // must leave these fields alone, because they now belong to its successor.
  if (controller.musicBedPreflights_.isCurrent(generation)) {
    controller.musicBedPreflightTask_.reset();
    controller.musicBedPreflightTaskInput_.reset();
    controller.hasActiveMusicBedPreflightTask_ = false;
    controller.refreshPreparingFlag();
  }
  co_return result;
}

platform::Task<std::optional<MusicBedPreflight>> ExportController::prepareMusicBedPreflight() {
  if (!host_) co_return std::nullopt;
  co_return co_await prepareMusicBedPreflight(host_->project());
}

// Takes the project by value so that the coroutine frame owns it and doesn't depend on the
// caller's object.
platform::Task<std::optional<MusicBedPreflight>> ExportController::prepareMusicBedPreflight(VideoProject project) {
  auto preparation = musicBedPreparation(project);
  if (auto* ready = std::get_if<MusicBedPreflight>(&preparation)) co_return *ready;
  if (auto* task = std::get_if<PreflightTask>(&preparation)) {
    co_return co_await task->wait(platform::MainActor::shared());
  }
  co_return std::nullopt;
}

ExportPreflightSummary ExportController::exportPreflightSummary(const VideoProject& project) {
  auto settings = currentExportSettings(project);
  // The settings leave the delivery target at SDR, so without this line the summary of an HDR
  // project would be made from SDR settings.
  settings.deliveryTarget = project.deliveryTarget;
  return ExportPreflightSummary::make(project, settings, shareTarget.value(), preflightPlanDuration(project));
}

namespace {

std::string audioChangedText() {
  return L10n::tr("Export audio changed during the check. Try exporting again.", {}, "Export preflight status");
}

}  // namespace

void ExportController::presentExportPanel() {
  ExportHost* host = host_;
  if (!host) return;
  if (isExporting.value()) {
    host->setStatusMessage(L10n::tr("An export is already running", {}, "Export status"));
    return;
  }
  const VideoProject project = host->project();
  if (!holdsTimelineClip(project)) {
    host->setStatusMessage(L10n::tr("Nothing to export yet", {}, "Export status"));
    return;
  }
  // Published after the early returns, so a request refused because an export is running leaves
  // that job's phase untouched.
  publish(jobPhase, ExportJobPhase::checkingPreflight);
  const MusicBedPreflight::Input input(project.music, preflightPlanDuration(project));
  auto preparation = musicBedPreparation(project);
  const auto checking = [] { return L10n::tr("Checking export audio…", {}, "Export preflight status"); };
  // Checked after musicBedPreparation, which has already dropped a panel waiting on another input.
  // One that remains waits for this same input, so asking again doesn't open a second panel.
  if (panelPreparations_.hasTask()) {
    host->setStatusMessage(checking());
    return;
  }
  if (std::holds_alternative<MusicBedPreflight>(preparation)) {
    host->setStatusMessage(std::nullopt);
    presentPreparedExportPanel(project);
  } else if (auto* task = std::get_if<PreflightTask>(&preparation)) {
    host->setStatusMessage(checking());
    const auto started = panelPreparations_.start();
    // Must be set before the waiting coroutine is detached, since that coroutine opens the panel
    // only if this input equals its own.
    exportPanelPreparationTaskInput_ = input;
    refreshPreparingFlag();
    platform::detach(awaitPanelPreparation(alive_, *task, started.generation, input).withCancellation(started.token));
  } else {
    publish(jobPhase, ExportJobPhase::failed);
    host->setStatusMessage(audioChangedText());
  }
}

// Waits for the shared evaluation, then opens the panel if the request still stands. A failed
// evaluation leaves the preflight empty and ends in the "audio changed" message; a cancelled or
// replaced wait ends silently.
platform::Task<void> ExportController::awaitPanelPreparation(std::weak_ptr<Alive> weak, PreflightTask preparation,
                                                             std::uint64_t generation,
                                                             MusicBedPreflight::Input input) {
  std::optional<MusicBedPreflight> preflight;
  try {
    preflight = co_await preparation.wait(platform::MainActor::shared());
  } catch (...) {
  }
  co_await platform::continueOn(platform::MainActor::shared());
  const auto alive = weak.lock();
  if (!alive || !alive->controller) co_return;
  ExportController& controller = *alive->controller;
  if ((co_await platform::currentCancellation()).isCancelled()) co_return;
  if (!controller.panelPreparations_.isCurrent(generation) ||
      !(controller.exportPanelPreparationTaskInput_ == input)) {
    co_return;
  }
  // Ended before the panel opens, because the review and destination steps can keep this call busy
  // for long, and a wait still registered would turn new requests away as being checked.
  controller.panelPreparations_.end(generation);
  controller.exportPanelPreparationTaskInput_.reset();
  controller.refreshPreparingFlag();
  // An export may have been started by another route during the wait.
  if (controller.isExporting.value()) co_return;
  ExportHost* host = controller.host_;
  // Compares with the host's project as it is now, so a bed or length edited during the wait leads
  // to the failure message below.
  if (preflight && host && controller.currentMusicBedPreflightInput() == preflight->input) {
    host->setStatusMessage(std::nullopt);
    controller.presentPreparedExportPanel(host->project());
    co_return;
  }
  controller.publish(controller.jobPhase, ExportJobPhase::failed);
  if (host) host->setStatusMessage(audioChangedText());
}

void ExportController::presentPreparedExportPanel(const VideoProject& project) {
  if (isExporting.value()) {
    if (host_) host_->setStatusMessage(L10n::tr("An export is already running", {}, "Export status"));
    return;
  }
  const auto summary = exportPreflightSummary(project);
  const bool confirmed = confirmMoviePreflight_(summary);
  // The ready phase is published whether or not the review was confirmed; declining or picking no
  // destination leaves the phase there.
  publish(jobPhase, ExportJobPhase::ready);
  if (!confirmed) return;
  const auto destination =
      pickMovieDestination_(project, summary.container == ExportPreflightSummary::Container::mp4);
  if (!destination) return;
  // The start reads the host's project and the choices again and repeats its own checks, so it
  // doesn't depend on the copy that was reviewed.
  exportWithCurrentSettings(*destination, PublishPolicy::replaceExisting, nullptr, ExportInitiator::userInterface);
}

void ExportController::presentFrameExportPanel() {
  ExportHost* host = host_;
  if (!host) return;
  const VideoProject project = host->project();
  if (!hasFrameContent(project)) {
    host->setStatusMessage(L10n::tr("Nothing to export yet", {}, "Export status"));
    return;
  }
  // With no picker installed this gives no destination, which ends the request like a cancelled
  // dialog. The playhead is read later, in exportFrame.
  const auto destination = panels_->pickFrameDestination ? panels_->pickFrameDestination(project) : std::nullopt;
  if (!destination) return;
  exportFrame(*destination, PublishPolicy::replaceExisting, nullptr);
}

void ExportController::exportWithCurrentSettings(const Path& to, PublishPolicy publishPolicy,
                                                 velka::ScopedParent* scopedParent, ExportInitiator initiator) {
  ExportHost* host = host_;
  if (!host) return;
  if (isExporting.value()) {
    host->setStatusMessage(L10n::tr("An export is already running", {}, "Export status"));
    return;
  }
  auto job = std::make_shared<MovieJob>();
  job->host = host;
  job->project = host->project();
  job->settings = currentExportSettings(job->project);
  job->destination = to;
  job->policy = publishPolicy;
  job->scopedParent = scopedParent;
  job->documentURL = host->projectDocumentURL();
  *exportRangeSlot_ = ExportRangeClamp::timeRange(markIn.value(), markOut.value());

  if (initiator == ExportInitiator::autonomousEngine) {
    job->service = std::make_shared<VideoExportService>();
    // An agent writes only inside the folder it was granted; without one nothing is written.
    if (!scopedParent) {
      // The refusal travels with the job instead of being thrown here, so it passes through the
      // same phases, error report and cleanup as any other failure.
      job->refusal = std::make_exception_ptr(PublishError::publishFailed(
          to.string(),
          velka::PathScopeGuard::Violation(velka::PathScopeGuard::Violation::Kind::rootUnavailable)
              .localizedDescription()));
    }
  } else {
    const auto planDuration = preflightPlanDuration(job->project);
    // Nothing is evaluated at this point. A project with a bed is turned away unless a matching
    // preflight was kept earlier, and it returns before any job state is published.
    auto preflight = matchingMusicBedPreflight(job->project.music, planDuration);
    if (!preflight && job->project.music) {
      host->setStatusMessage(L10n::tr("Export audio is not ready. Try exporting again.", {}, "Export preflight status"));
      return;
    }
    if (!preflight) {
      preflight = MusicBedPreflight::omittedNoMusicBed(planDuration);
      if (preflight->isRetainableForUIExport()) setPreparedMusicBedPreflight(preflight);
    }
    job->service = std::make_shared<VideoExportService>(preflight);
    // Remembered only when there is a bed, so that a failed run knows which prepared preflight to
    // discard.
    if (job->project.music) job->jobPreflight = preflight;
  }

  publish(isExporting, true);
  publish(exportKind, ExportKind::movie);
  publish(jobPhase, ExportJobPhase::writingMovie);
  // Kept so that cancelExport can reach the writer and progress updates can be matched to this
  // job.
  exportService_ = job->service;
  publish(exportProgress, 0.0);
  publish(exportETA, std::nullopt);
  // The last job's file and error are cleared at the start, so sharing during or after a failed
  // run can't offer the earlier file.
  publish(lastExportURL, std::nullopt);
  publish(lastExportError, std::nullopt);
  exportStartTime_ = platform::MainActor::shared().clock().now();
  host->playback().flush();
  // The paused preview keeps its picture but not its decoders while the encoder needs the memory.
  host->playback().player().setReleasesReaderWhilePaused(true);

  platform::CancellationToken token;
  movieTask_ = token;
  platform::detach(runMovieJob(alive_, std::move(job)).withCancellation(token));
}

platform::Task<void> ExportController::runMovieJob(std::weak_ptr<Alive> weak, std::shared_ptr<MovieJob> job) {
  platform::MainActor& main = platform::MainActor::shared();
  co_await platform::continueOn(main);
  std::exception_ptr failure;
  {
    // The inner block releases the strong reference before the coroutine suspends again.
    const auto alive = weak.lock();
    if (!alive || !alive->controller) co_return;
    job->host->setStatusMessage(L10n::tr("Exporting…", {}, "Export status"));
  }
  try {
    // The job goes on at a later turn of the main actor, after the start has returned: a cancel
    // issued right after the start stops it before the runner is entered.
    co_await platform::resumeOn(main);
    co_await platform::checkCancellation();
    if (job->refusal) std::rethrow_exception(*job->refusal);
    // May be called from any thread, so it only posts to the main actor. The service is held
    // weakly and compared with the current one, which discards an update that arrives after its
    // job has ended or another has begun.
    auto progress = [weak, service = std::weak_ptr<VideoExportService>(job->service), &main](double fraction) {
      main.post([weak, service, fraction] {
        const auto alive = weak.lock();
        if (!alive || !alive->controller) return;
        ExportController& controller = *alive->controller;
        const auto current = service.lock();
        if (!controller.isExporting.value() || controller.exportKind.value() != ExportKind::movie || !current ||
            controller.exportService_ != current) {
          return;
        }
        controller.publish(controller.exportProgress, fraction);
        const auto elapsed = std::chrono::duration<double>(platform::MainActor::shared().clock().now() -
                                                           controller.exportStartTime_)
                                 .count();
        controller.publish(controller.exportETA, ExportETA::label(fraction, elapsed));
      });
    };
    const auto alive = weak.lock();
    if (!alive || !alive->controller) co_return;
    auto run = alive->controller->runMovieExport_(job->service, job->project, job->settings, job->destination,
                                                   job->policy, job->scopedParent, job->documentURL, progress);
    co_await std::move(run);
  } catch (...) {
    // Kept for later, because the handler itself can't await the return to the main actor.
    failure = std::current_exception();
  }
  co_await platform::continueOn(main);
  const auto alive = weak.lock();
  if (!alive || !alive->controller) co_return;
  ExportController& controller = *alive->controller;
  const bool cancelled = failure && isMovieCancellation(failure);
  // The next user export must prepare the bed again after a failure.
  if (failure && !cancelled && job->jobPreflight && controller.preparedMusicBedPreflight.value() == job->jobPreflight) {
    // Discards just the preflight this job used. One prepared since then stays, and a cancelled
    // job keeps its own for the next attempt.
    controller.setPreparedMusicBedPreflight(std::nullopt);
  }
  // Undoes the setting made when the job started; it runs for success, cancellation and failure
  // alike.
  job->host->playback().player().setReleasesReaderWhilePaused(false);
  // The outcome is published before the exporting flag falls, so an observer that reacts to the
  // flag already finds the file or the error. Until then the flag also keeps a new export from
  // starting during the report.
  controller.report(*job->host, job->destination, failure, cancelled,
                    {"Export completion status", L10n::tr("Export failed", {}, "Export error title")});
  controller.publish(controller.isExporting, false);
  controller.publish(controller.exportKind, std::nullopt);
  controller.exportService_.reset();
  controller.movieTask_.reset();
  controller.publish(controller.exportETA, std::nullopt);
}

void ExportController::report(ExportHost& host, const Path& destination, const std::exception_ptr& failure,
                              bool cancelled, const Wording& wording) {
  // A null failure means success. The file is published first because the reveal step at the end
  // of this branch reads it from there.
  if (!failure) {
    publish(lastExportURL, destination);
    publish(jobPhase, ExportJobPhase::completed);
    host.setStatusMessage(
        L10n::trf("Exported %@", std::nullopt, {destination.filename().string()}, wording.completionRole));
    revealLastExportInFinder();
  } else if (cancelled) {
    publish(jobPhase, ExportJobPhase::cancelled);
    host.setStatusMessage(L10n::tr("Export cancelled", {}, "Export status"));
  } else {
    const auto message = describe(failure);
    publish(lastExportError, message);
    publish(jobPhase, ExportJobPhase::failed);
    host.presentError(wording.failureTitle, message);
  }
}

bool ExportController::hasFrameContent(const VideoProject& project) {
  // Looser than the movie check, which requires a timeline clip: a project holding a single title
  // can give a still but not a movie.
  return holdsTimelineClip(project) || !project.titles.empty() || !project.stickers.empty() || !project.captions.empty();
}

void ExportController::exportFrame(const Path& to, PublishPolicy publishPolicy, velka::ScopedParent* scopedParent) {
  ExportHost* host = host_;
  if (!host) return;
  if (isExporting.value()) {
    host->setStatusMessage(L10n::tr("An export is already running", {}, "Export status"));
    return;
  }
  if (!hasFrameContent(host->project())) {
    host->setStatusMessage(L10n::tr("Nothing to export yet", {}, "Export status"));
    return;
  }
  // The playhead time is fixed here, so playback that moves on while the job runs doesn't change
  // which frame is written.
  auto job = std::make_shared<FrameJob>(FrameJob{host, host->project(), host->playback().currentTime.value(), to,
                                                 publishPolicy, scopedParent, std::nullopt});
  *exportRangeSlot_ = ExportRangeClamp::timeRange(markIn.value(), markOut.value());
  job->documentURL = host->projectDocumentURL();
  publish(isExporting, true);
  publish(exportKind, ExportKind::frame);
  publish(jobPhase, ExportJobPhase::writingFrame);
  // Stays at zero for the whole job, since a frame runner receives no progress callback.
  publish(exportProgress, 0.0);
  publish(exportETA, std::nullopt);
  publish(lastExportURL, std::nullopt);
  publish(lastExportError, std::nullopt);
  platform::CancellationToken token;
  frameTask_ = token;
  platform::detach(runFrameJob(alive_, std::move(job)).withCancellation(token));
}

platform::Task<void> ExportController::runFrameJob(std::weak_ptr<Alive> weak, std::shared_ptr<FrameJob> job) {
  platform::MainActor& main = platform::MainActor::shared();
  co_await platform::continueOn(main);
  std::exception_ptr failure;
  try {
    const auto alive = weak.lock();
    if (!alive || !alive->controller) co_return;
    job->host->setStatusMessage(L10n::tr("Exporting frame…", {}, "Frame export status"));
    auto run = alive->controller->runFrameExport_(job->project, job->time, job->destination, job->policy,
                                                   job->scopedParent, job->documentURL);
    co_await std::move(run);
  } catch (...) {
    failure = std::current_exception();
  }
  co_await platform::continueOn(main);
  const auto alive = weak.lock();
  if (!alive || !alive->controller) co_return;
  ExportController& controller = *alive->controller;
  // Only the platform's own cancellation counts as a stop here; the movie job also accepts the
  // writer's cancelled error.
  controller.report(*job->host, job->destination, failure, platform::isCancellation(failure),
                    {"Frame export completion status",
                     L10n::tr("Frame export failed", {}, "Frame export error title")});
  controller.publish(controller.isExporting, false);
  controller.publish(controller.exportKind, std::nullopt);
  controller.frameTask_.reset();
}

// Asks the job to stop and returns at once. The service stops the writer and the token stops the
// coroutine; whichever is unset is skipped, so a call without a job does nothing. The exporting
// flag stays set until the job itself has ended and reported.
void ExportController::cancelExport() {
  if (exportService_) exportService_->cancel();
  if (movieTask_) movieTask_->cancel();
  if (frameTask_) frameTask_->cancel();
}

void ExportController::shareLastExport() {
  if (const auto& url = lastExportURL.value(); url && panels_->share) panels_->share(*url);
}

void ExportController::revealLastExportInFinder() {
  const auto& url = lastExportURL.value();
  if (!url) return;
  // The call blocks on the session bus: never on the main actor.
  platform::WorkerPool::shared().post([file = *url] { (void)platform::revealInFileManager(file); });
}

}  // namespace tamrin
