/*
 * Runs object tracking for a pinned title and writes the result back as the title's pin. A new
 * analysis and a repeat from the stored pin both locate the clip and its file, check the anchor,
 * and meet in one start step that snapshots the inputs and detaches a task. The analyzer's
 * progress and outcome return to the main actor, where they count only if the run's generation is
 * still current. Before a pin is stored, title, clip and source file are compared with the
 * snapshot, so edits made meanwhile win over the result.
 */
#include "Editor/TrackingController.h"

#include <cmath>
#include <utility>

#include "Engine/Tracking/TrackingAnalyzerError.h"
#include "Editor/ErrorDescription.h"
#include "Localization/L10n.h"
#include "Platform/Concurrency/MainActor.h"
#include "Platform/System/Log.h"

namespace tamrin {

using platform::CMTime;
using platform::CMTimeRange;
using platform::UUID;

namespace {

const platform::Log& trackingLog() {
  static const platform::Log log("TrackingController");
  return log;
}

std::string unavailableMessage() {
  return L10n::tr("The pinned clip or its source file is no longer available.", {}, "Title tracking error");
}

// Refuses zero, negative and non-numeric durations, such as an indefinite one.
bool hasFinitePositiveDuration(const CMTimeRange& range) {
  const CMTime& d = range.duration;
  return platform::CMTimeIsNumeric(d) && std::isfinite(platform::CMTimeGetSeconds(d)) &&
         platform::CMTimeCompare(d, platform::kCMTimeZero) > 0;
}

// start <= t < start + duration, in exact times.
bool rangeHolds(const CMTimeRange& range, const CMTime& t) {
  // An invalid range or a non-numeric time holds nothing. For a range starting at 2 s and lasting
  // 3 s, 2 s is inside and 5 s is outside.
  if (!platform::CMTimeRangeIsValid(range) || !platform::CMTimeIsNumeric(t)) return false;
  return platform::CMTimeCompare(range.start, t) <= 0 &&
         platform::CMTimeCompare(t, platform::CMTimeRangeGetEnd(range)) < 0;
}

}  // namespace

// Rethrows the stored error so the handlers can sort it by type. A null error, or one not derived
// from a known type, falls through to the general text at the end.
std::string trackingErrorDescription(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const TrackingAnalyzerError& e) {
    return e.errorDescription();
  } catch (const std::exception&) {
    return localizedDescription(error);
  } catch (...) {
  }
  return L10n::tr("Object tracking failed. (Details in the log)", {}, "Title tracking error");
}

// Gathers the clip and target values a result depends on. It is built once when a run is prepared
// and again when it finishes; a difference means the result no longer fits the clip. A source
// range without a positive finite duration gives none.
std::optional<TrackingController::ModelFingerprint> TrackingController::ModelFingerprint::make(
    const UUID& titleID, const VideoClip& clip, const CMTime& anchorSourcePTS, const NormalizedSourceRect& roi) {
  const CMTimeRange range = clip.sourceRange();
  if (!hasFinitePositiveDuration(range)) return std::nullopt;
  return ModelFingerprint{titleID,
                          clip.id,
                          clip.source,
                          clip.sourceStart,
                          CodableCMTime(range.duration),
                          clip.sourceTransform,
                          CodableCMTime(anchorSourcePTS),
                          roi};
}

// The inputs as they stood when the run began. The task and its progress callback share it as
// const, so finish can compare the current state with it.
struct TrackingController::Run {
  std::uint64_t g = 0;
  ModelFingerprint fingerprint;
  TrackingSourceIdentity snapshotIdentity;
  // The title's pin at the start, possibly none. A result is stored only while the title still has
  // this same pin.
  std::optional<TitlePin> expectedPin;
  std::filesystem::path url;
  CMTimeRange sourceRange;
  CMTime anchorSourcePTS;
  NormalizedSourceRect roi;
  std::shared_ptr<TrackingAnalyzing> analyzer;
  std::shared_ptr<const TrackingSourceIdentityProviding> identityProvider;
};

// The task and its callback reach the controller through a weak reference to this handle, so they
// find nothing once the controller is gone.
TrackingController::TrackingController() : alive_(std::make_shared<Alive>(Alive{this})) {}

TrackingController::~TrackingController() = default;

const std::string& TrackingController::failureAlertTitle() {
  static const std::string title = L10n::tr("Title tracking failed", {}, "Title tracking error title");
  return title;
}

void TrackingController::analyze(const UUID& titleID, const UUID& clipID, const NormalizedSourceRect& roi,
                                 const CMTime& anchorSourcePTS, std::shared_ptr<TrackingAnalyzing> analyzer,
                                 std::shared_ptr<const TrackingSourceIdentityProviding> identityProvider) {
  if (!host) return;
  const auto title = host->title(titleID);
  // A missing title is passed on as a missing clip, so that locate reports both with the same
  // message.
  const auto found = locate(title ? std::optional<UUID>(clipID) : std::nullopt, *identityProvider);
  if (!found) return;
  const auto& [clip, url, identity] = *found;
  const CMTimeRange range = clip.sourceRange();
  const bool durationFinite = std::isfinite(platform::CMTimeGetSeconds(range.duration));
  const auto fingerprint = ModelFingerprint::make(titleID, clip, anchorSourcePTS, roi);
  if (!roi.isValid() || !durationFinite || !rangeHolds(range, anchorSourcePTS) || !fingerprint) {
    host->presentError(failureAlertTitle(), L10n::tr("The tracking anchor or target region is invalid — choose a new target.",
                                                     {}, "Title tracking error"));
    return;
  }
  start(*fingerprint, identity, title->pin, url, range, anchorSourcePTS, roi, std::move(analyzer),
        std::move(identityProvider));
}

// Repeats the analysis with the anchor and region stored in the title's pin. A title without a pin
// ends in locate's error, so the pin is known to be present after that call.
void TrackingController::reanalyze(const UUID& titleID, std::shared_ptr<TrackingAnalyzing> analyzer,
                                   std::shared_ptr<const TrackingSourceIdentityProviding> identityProvider) {
  if (!host) return;
  const auto title = host->title(titleID);
  const std::optional<TitlePin> pin = title ? title->pin : std::nullopt;
  const auto found = locate(pin ? std::optional<UUID>(pin->clipID()) : std::nullopt, *identityProvider);
  if (!found) return;
  const auto& [clip, url, identity] = *found;
  const CMTimeRange range = clip.sourceRange();
  const CMTime anchor = pin->anchorSourcePTS().cmTime();
  const auto fingerprint = ModelFingerprint::make(titleID, clip, anchor, pin->roi());
  // The stored region belongs to one source picture, so file identity and orientation must still
  // match. The analyzed range is not compared: a clip trimmed since then passes as long as the
  // anchor stays inside it.
  const bool fits = pin->fingerprint().sourceIdentity.isConsistent(identity) &&
                    clip.sourceTransform == pin->fingerprint().sourceTransform && rangeHolds(range, anchor) &&
                    fingerprint.has_value();
  if (!fits) {
    host->presentError(failureAlertTitle(),
                       L10n::tr("The stored tracking anchor no longer matches the source — choose a new target.", {},
                                "Title tracking error"));
    return;
  }
  start(*fingerprint, identity, pin, url, range, anchor, pin->roi(), std::move(analyzer),
        std::move(identityProvider));
}

// Follows clip, source path and file identity in turn; the first one missing leaves the rest empty
// and leads to a single error. The host must be set, which both callers check.
std::optional<TrackingController::Located> TrackingController::locate(
    const std::optional<UUID>& clipID, const TrackingSourceIdentityProviding& identityProvider) {
  auto clip = clipID ? host->videoTrackClip(*clipID) : std::nullopt;
  auto url = clip ? clip->source.resolve() : std::nullopt;
  auto identity = url ? identityProvider.identity(*url) : std::nullopt;
  if (!identity) {
    host->presentError(failureAlertTitle(), unavailableMessage());
    return std::nullopt;
  }
  return Located{std::move(*clip), std::move(*url), std::move(*identity)};
}

void TrackingController::clear(const UUID& titleID) {
  // Stopping the run is what keeps its result out. If it began on a title without a pin, its
  // expected pin is empty and would match the title again once the pin is removed below.
  if (activeRunTitleID.value() == titleID) stopActiveRun();
  if (host) host->mutateTitle(titleID, [](Title& title) { title.pin.reset(); });
}

void TrackingController::cancel() { stopActiveRun(); }

void TrackingController::stopActiveRun() {
  runs_.advance();
  resetFlags();
}

// Publishes just the values that change, so a repeated cancel announces nothing. The progress
// value stays as it is until the next start sets it to zero.
void TrackingController::resetFlags() {
  if (isTracking.value()) publish(isTracking, false);
  if (isWaitingForMedia.value()) publish(isWaitingForMedia, false);
  if (activeRunTitleID.value()) publish(activeRunTitleID, std::nullopt);
}

void TrackingController::start(ModelFingerprint fingerprint, TrackingSourceIdentity snapshotIdentity,
                               std::optional<TitlePin> expectedPin, std::filesystem::path url, CMTimeRange sourceRange,
                               CMTime anchorSourcePTS, NormalizedSourceRect roi,
                               std::shared_ptr<TrackingAnalyzing> analyzer,
                               std::shared_ptr<const TrackingSourceIdentityProviding> identityProvider) {
  const auto started = runs_.start();
  // Taken before the fingerprint is moved into the run, since it is published further down.
  const UUID titleID = fingerprint.titleID;
  auto run = std::make_shared<const Run>(Run{started.generation, std::move(fingerprint), std::move(snapshotIdentity),
                                             std::move(expectedPin), std::move(url), sourceRange, anchorSourcePTS, roi,
                                             std::move(analyzer), std::move(identityProvider)});
  publish(isTracking, true);
  // Stays true until the first progress report of this run arrives.
  publish(isWaitingForMedia, true);
  publish(trackingProgress, 0.0);
  publish(activeRunTitleID, titleID);
  platform::detach(runTask(alive_, std::move(run)).withCancellation(started.token));
}

platform::Task<void> TrackingController::runTask(std::weak_ptr<Alive> self, std::shared_ptr<const Run> run) {
  platform::MainActor& main = platform::MainActor::shared();
  // The body starts on a later turn of the main actor, as a task does, not inside `start`.
  try {
    co_await platform::resumeOn(main);
  } catch (const platform::CancellationError&) {
    // Cancelled before the analyzer was called, so there is no outcome to report, and the flags
    // are left to whoever ended the run.
    co_return;
  }
  if (self.expired()) co_return;

  // The report is posted to the main actor because the controller's state belongs there. Holding
  // the run shared keeps its data alive until the posted call has executed, even if the task is
  // done by then.
  auto progress = [self, run, main = &main](double fraction) {
    main->post([self, run, fraction] {
      if (const auto alive = self.lock()) alive->controller->noteProgress(*run, fraction);
    });
  };
  std::optional<TrackedAnalysis> analysis;
  std::exception_ptr error;
  try {
    analysis = co_await run->analyzer->analyze(run->url, run->sourceRange, run->anchorSourcePTS, run->roi, progress);
  } catch (...) {
    // Kept for later because co_await is not allowed inside a catch handler, and both outcomes
    // have to return to the main actor.
    error = std::current_exception();
  }
  co_await platform::continueOn(main);
  const auto alive = self.lock();
  if (!alive) co_return;
  if (analysis) {
    alive->controller->finish(*run, *analysis);
  } else {
    alive->controller->fail(*run, error);
  }
  // Comes after the outcome is handled, because finish and fail need the run to be current. It
  // goes by generation, as the host calls made there may already have begun another run.
  alive->controller->endRun(run->g);
}

void TrackingController::noteProgress(const Run& run, double fraction) {
  // A report that arrives after its run ended changes nothing.
  if (!runs_.isCurrent(run.g) || !isTracking.value()) return;
  // The first report shows that media is being read, so the waiting flag drops even when the
  // fraction itself is withheld below because the title is gone or its pin has changed.
  if (isWaitingForMedia.value()) publish(isWaitingForMedia, false);
  if (!host) return;
  const auto title = host->title(run.fingerprint.titleID);
  if (!title || title->pin != run.expectedPin) return;
  publish(trackingProgress, fraction);
}

// Cancelled and superseded runs end without an alert; other errors are shown under the common
// title.
void TrackingController::fail(const Run& run, std::exception_ptr error) {
  if (platform::isCancellation(error) || !runs_.isCurrent(run.g) || !host) return;
  host->presentError(failureAlertTitle(), trackingErrorDescription(error));
}

// Stores the tracked pin if nothing it rests on has changed. A stale run, a missing title or clip,
// another pin or a changed file drops the result without an alert.
void TrackingController::finish(const Run& run, const TrackedAnalysis& analysis) {
  if (!runs_.isCurrent(run.g) || !host) return;
  const auto title = host->title(run.fingerprint.titleID);
  if (!title || title->pin != run.expectedPin) return;
  const auto clip = host->videoTrackClip(run.fingerprint.clipID);
  if (!clip) return;
  // The file's identity is read again, since the file at the same path may have been replaced
  // while the analysis ran.
  auto identity = run.identityProvider->identity(run.url);
  if (!identity || !identity->isConsistent(run.snapshotIdentity)) return;
  // Rebuilding the fingerprint from the current clip catches a new trim, source or orientation.
  // Moving the start of a clip's source range from 0 s to 1 s, for example, discards the result.
  if (ModelFingerprint::make(run.fingerprint.titleID, *clip, run.anchorSourcePTS, run.roi) != run.fingerprint) return;

  // Keeps the identifier seen at the start if the second reading lacks one.
  if (!identity->volumeFileID) identity->volumeFileID = run.snapshotIdentity.volumeFileID;
  TrackingFingerprint fingerprint;
  fingerprint.analyzerVersion = TrackingAnalyzer::analyzerVersion;
  fingerprint.sourceIdentity = std::move(*identity);
  fingerprint.clipID = run.fingerprint.clipID;
  fingerprint.analyzedSourceRange = CodableCMTimeRange(run.sourceRange);
  fingerprint.rawWidth = analysis.rawWidth;
  fingerprint.rawHeight = analysis.rawHeight;
  fingerprint.sourceTransform = clip->sourceTransform;
  fingerprint.anchorSourcePTS = CodableCMTime(run.anchorSourcePTS);
  fingerprint.roi = run.roi;
  // Optional because the pin is built inside the try block but used after it; its constructor
  // throws when the parts do not agree.
  std::optional<TitlePin> pin;
  try {
    pin.emplace(run.fingerprint.clipID, CodableCMTime(run.anchorSourcePTS), run.roi, std::move(fingerprint),
                analysis.path, false);
  } catch (const TitlePin::ValidationError& e) {
    trackingLog().error("Object tracking failed: the tracked pin is inconsistent ({})", e.errorDescription());
    host->presentError(failureAlertTitle(),
                       L10n::tr("Object tracking failed. (Details in the log)", {}, "Title tracking error"));
    return;
  }
  // The pin is compared once more inside the edit, on the title actually being changed, so a
  // different pin found there is not overwritten.
  host->mutateTitle(run.fingerprint.titleID, [expected = run.expectedPin, pin = std::move(*pin)](Title& title) {
    if (title.pin == expected) title.pin = pin;
  });
}

// A run that has been replaced leaves the flags alone, because they now describe its successor.
void TrackingController::endRun(std::uint64_t g) {
  // The finished task's handle stays until the next run or stop.
  if (runs_.isCurrent(g)) resetFlags();
}

}  // namespace tamrin
