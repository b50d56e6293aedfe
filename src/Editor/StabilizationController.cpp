/*
 * Runs a shake analysis for the selected clip off the main actor and writes its result back
 * through the host. Starting a run takes a new generation number from runs_, and progress, result,
 * failure and the final clearing of isStabilizing are each dropped once that number is no longer
 * current. A run holds only a weak link to the controller, so it may outlive it. The edits of a
 * stored result go straight to the host and leave a clip without a result alone.
 */
#include "Editor/StabilizationController.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "Editor/ErrorDescription.h"
#include "Localization/L10n.h"
#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/WorkerPool.h"

namespace tamrin {

namespace {

// The clip values an analysis result depends on: the picture it measured.
struct AnalysisFingerprint {
  platform::UUID id;
  MediaReference source;
  CodableCMTime sourceStart;
  CodableCMTime duration;
  SpeedSpec speed;
  std::optional<CodableCMTime> sourceDurationOverride;

  explicit AnalysisFingerprint(const VideoClip& clip)
      : id(clip.id),
        source(clip.source),
        sourceStart(clip.sourceStart),
        duration(clip.duration),
        speed(clip.speed),
        sourceDurationOverride(clip.sourceDurationOverride) {}

  // Position on the timeline and the stabilization settings are not compared: moving the clip or
  // changing its strength during a run keeps the result, while a trim, a speed change or a new
  // source discards it.
  bool operator==(const AnalysisFingerprint& other) const {
    return id == other.id && source == other.source && sourceStart == other.sourceStart &&
           duration == other.duration && speed.rate == other.speed.rate && speed.keyframes == other.speed.keyframes &&
           sourceDurationOverride == other.sourceDurationOverride;
  }
};

std::string selectClipStatus() {
  return L10n::tr("Select a video clip to stabilize", {}, "Stabilization status");
}

}  // namespace

// What a run needs, copied on the main actor at its start, so the worker thread never reads the
// controller or the host.
struct StabilizationController::Run {
  std::uint64_t g = 0;
  std::shared_ptr<StabilizationAnalyzing> analyzer;
  std::filesystem::path url;
  AnalysisFingerprint fingerprint;
  platform::CMTimeRange range;
  bool tripod = false;
};

// The controller is the only lasting owner of alive_, so its destruction makes the weak links of
// its runs expire.
StabilizationController::StabilizationController() : alive_(std::make_shared<Alive>(Alive{this})) {}

StabilizationController::~StabilizationController() = default;

bool StabilizationController::canStabilize() const {
  if (!host || host->selectedClipTrackKind() != VideoTrack::Kind::video) return false;
  const auto clip = host->selectedClip();
  return clip && clip->source.resolve().has_value();
}

void StabilizationController::analyzeStabilization(std::shared_ptr<StabilizationAnalyzing> analyzer) {
  if (!host) return;
  const auto clip = host->selectedClip();
  const auto url = clip && host->selectedClipTrackKind() == VideoTrack::Kind::video ? clip->source.resolve()
                                                                                    : std::nullopt;
  // This returns before a new generation starts, so an analysis already under way goes on.
  if (!url) {
    host->setStatusMessage(selectClipStatus());
    return;
  }
  const bool tripod = stabilizationTripod.value();
  const auto started = runs_.start();
  const std::uint64_t g = started.generation;
  publish(isStabilizing, true);
  publish(stabilizationProgress, 0.0);
  host->setStatusMessage(L10n::tr("Analyzing stabilization…", {}, "Stabilization status"));
  auto run = std::make_shared<const Run>(
      Run{g, std::move(analyzer), *url, AnalysisFingerprint(*clip), clip->sourceRange(), tripod});
  platform::detach(runTask(alive_, std::move(run)).withCancellation(started.token));
}

platform::Task<void> StabilizationController::runTask(std::weak_ptr<Alive> self, std::shared_ptr<const Run> run) {
  platform::MainActor& main = platform::MainActor::shared();
  try {
    co_await platform::resumeOn(main);
  } catch (const platform::CancellationError&) {
    // There is nothing to clear here: cancelStabilization resets isStabilizing itself.
    co_return;
  }
  {
    const auto alive = self.lock();
    if (!alive) co_return;
    if (!alive->controller->host) {
      if (alive->controller->runs_.isCurrent(run->g)) alive->controller->publish(alive->controller->isStabilizing, false);
      co_return;
    }
  }
  // The analyzer may call this from a worker thread, so the value is posted to the main actor and
  // the generation is tested there, when the post runs, not when it was sent.
  auto progress = [self, g = run->g, main = &main](double fraction) {
    main->post([self, g, fraction] {
      const auto alive = self.lock();
      if (alive && alive->controller->runs_.isCurrent(g)) {
        alive->controller->publish(alive->controller->stabilizationProgress, fraction);
      }
    });
  };
  std::optional<ClipStabilization> result;
  // The exception is kept for later because a catch block may not contain co_await, and the hop
  // back to the main actor has to come first.
  std::exception_ptr error;
  try {
    // The analysis blocks its thread while it reads: never the main actor's.
    co_await platform::resumeOn(platform::WorkerPool::shared());
    result = co_await run->analyzer->analyze(run->url, run->range, run->tripod, progress);
  } catch (...) {
    error = std::current_exception();
  }
  co_await platform::continueOn(main);
  // Locking does not keep the controller itself alive. The raw pointer stays good because nothing
  // below suspends and the controller lives on the main actor.
  const auto alive = self.lock();
  if (!alive) co_return;
  StabilizationController& controller = *alive->controller;
  if (result) {
    controller.finish(*run, *result);
  } else {
    controller.fail(*run, error);
  }
  // Tested again after the outcome is handled: a run that has been replaced must leave the flag
  // set for its successor.
  if (controller.runs_.isCurrent(run->g)) controller.publish(controller.isStabilizing, false);
}

void StabilizationController::finish(const Run& run, const ClipStabilization& result) {
  if (!runs_.isCurrent(run.g) || !host) return;
  const auto clip = host->selectedClip();
  // The selection may have changed during the analysis, so the clip is fetched again and compared
  // with the one measured.
  if (!clip || !(AnalysisFingerprint(*clip) == run.fingerprint)) return;
  const bool found = !result.correction.isEmpty();
  host->mutateSelected([&](VideoClip& c) {
    if (found) {
      c.stabilization() = result;
    } else {
      // Finding no motion also removes a result stored by an earlier analysis.
      c.stabilization().reset();
    }
  });
  host->setStatusMessage(found ? completionStatus(result, run.tripod)
                               : L10n::tr("Stabilization: no motion detected (the clip is already steady — or "
                                          "texture/motion blur is too low for analysis)",
                                          {}, "Stabilization completion status"));
}

void StabilizationController::fail(const Run& run, const std::exception_ptr& error) {
  // A cancelled run ends silently, with no error shown.
  if (platform::isCancellation(error)) return;
  const std::string message = localizedDescription(error);
  if (!runs_.isCurrent(run.g) || !host) return;
  host->presentError(L10n::tr("Stabilization failed", {}, "Stabilization error title"), message);
}

std::string StabilizationController::completionStatus(const ClipStabilization& result, bool tripod) {
  const auto& keys = result.correction.keyframes();
  // Only the first keyframe's cover is reported, or 1.0 without keyframes. A largest correction of
  // 0.034 and a cover of 1.08 read as 3.4% and 1.08×.
  const double cover = keys.empty() ? 1.0 : keys.front().value.cover;
  const std::string mode = tripod ? L10n::tr("Tripod", {}, "Stabilization mode")
                                  : L10n::tr("Smooth Motion", {}, "Stabilization mode");
  return L10n::trf("Stabilized: %lld keyframes · max %.1f%% correction · Auto-Zoom %.2f× (%@)", std::nullopt,
                   {keys.size(), result.maxCorrectionMagnitude() * 100, cover, mode},
                   "Stabilization completion status");
}

void StabilizationController::cancelStabilization() {
  // Once the generation has moved on, the old run can no longer clear the flag, so it is cleared
  // here.
  runs_.advance();
  if (isStabilizing.value()) publish(isStabilizing, false);
}

void StabilizationController::setStabilizationStrength(double strength) {
  if (!host) return;
  // NaN is caught first because std::clamp would pass it through. 1.7 becomes 1.0, and -0.2
  // becomes 0.0.
  const double clamped = std::isnan(strength) ? 1.0 : std::clamp(strength, 0.0, 1.0);
  const auto clip = host->selectedClip();
  if (!clip || !clip->stabilization()) return;
  host->mutateSelected([clamped](VideoClip& c) {
    if (c.stabilization()) c.stabilization()->strength = clamped;
  });
}

void StabilizationController::setStabilizationEnabled(bool enabled) {
  if (!host) return;
  const auto clip = host->selectedClip();
  if (!clip || !clip->stabilization()) return;
  host->mutateSelected([enabled](VideoClip& c) {
    if (c.stabilization()) c.stabilization()->enabled = enabled;
  });
}

void StabilizationController::setStabilizationTripod(bool tripod) {
  // Published before the new analysis, which reads the mode from here. Without a stored result the
  // choice simply waits for the next analysis.
  publish(stabilizationTripod, tripod);
  if (!host) return;
  const auto clip = host->selectedClip();
  if (clip && clip->stabilization()) analyzeStabilization(makeAnalyzer());
}

void StabilizationController::removeStabilization() {
  // A running analysis ends here too, so its lease is freed and its flag clears.
  cancelStabilization();
  if (!host) return;
  host->mutateSelected([](VideoClip& c) { c.stabilization().reset(); });
}

}  // namespace tamrin
