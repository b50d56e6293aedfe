/*
 * Keeps the project's beat grid up to date from taps, a typed tempo or a detection that runs in
 * the background. Tapping, setting and clearing first advance the detection generation, which
 * makes a running detection stale, and then write the grid through the host. A detection carries
 * its generation, source file and starting grid with it, and completeDetection compares all three
 * with the present state before writing. The busy flag stays raised until the coroutine comes
 * back, even for a stale run, and a request made meanwhile waits in pendingDetection.
 */
#include "Editor/BeatController.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Editor/ErrorDescription.h"
#include "Engine/Music/TapTempo.h"
#include "Engine/Timeline/TrackOps.h"
#include "Localization/L10n.h"
#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/WorkerPool.h"

namespace tamrin {

using platform::CMTime;

namespace {

// From the Unix epoch to 1 January 2001, the reference date of tap times.
constexpr double referenceDateOffsetSeconds = 978'307'200;
constexpr std::string_view detectionComment = "Tempo detection status";

// Allows the controller to work where no main actor has been set up, by falling back to the system
// clock.
const platform::Clock& fallbackClock() {
  return platform::MainActor::hasShared() ? platform::MainActor::shared().clock() : platform::Clock::system();
}

}  // namespace

const std::array<BeatController::BeatCutInterval, 3>& BeatController::allBeatCutIntervals() {
  static constexpr std::array<BeatCutInterval, 3> all{BeatCutInterval::everyBeat, BeatCutInterval::everySecond,
                                                      BeatCutInterval::perBar};
  return all;
}

std::string_view BeatController::rawValue(BeatCutInterval interval) {
  switch (interval) {
    case BeatCutInterval::everyBeat: return "everyBeat";
    case BeatCutInterval::everySecond: return "everySecond";
    case BeatCutInterval::perBar: return "perBar";
  }
  // Reached only by a value outside the named enumerators, for instance one made by a cast.
  return "everyBeat";
}

// Searches through rawValue, so both directions share one spelling table. The match is exact:
// "everybeat" gives nothing.
std::optional<BeatController::BeatCutInterval> BeatController::beatCutIntervalFromRaw(std::string_view raw) {
  for (const BeatCutInterval interval : allBeatCutIntervals()) {
    if (rawValue(interval) == raw) return interval;
  }
  return std::nullopt;
}

std::string BeatController::displayName(BeatCutInterval interval) {
  constexpr std::string_view comment = "Beat cut interval";
  switch (interval) {
    case BeatCutInterval::everyBeat: return L10n::tr("Every Beat", {}, comment);
    case BeatCutInterval::everySecond: return L10n::tr("Every 2nd Beat", {}, comment);
    case BeatCutInterval::perBar: return L10n::tr("Every Bar", {}, comment);
  }
  return {};
}

std::int64_t BeatController::everyN(BeatCutInterval interval, std::int64_t beatsPerBar) {
  switch (interval) {
    case BeatCutInterval::everyBeat: return 1;
    case BeatCutInterval::everySecond: return 2;
    // With 4 beats per bar the three intervals give 1, 2 and 4; a bar of 0 beats gives 1, so the
    // step cannot reach zero.
    case BeatCutInterval::perBar: return std::max<std::int64_t>(beatsPerBar, 1);
  }
  return 1;
}

double BeatController::clampedBPM(double bpm) {
  // NaN has to be caught first, because std::clamp would hand it back unchanged. Infinities clamp
  // normally.
  if (std::isnan(bpm)) return TempoEstimator::clampMaxBPM;
  return std::clamp(bpm, TempoEstimator::clampMinBPM, TempoEstimator::clampMaxBPM);
}

// The clock is kept as a plain pointer, so a clock passed in must outlive the controller.
BeatController::BeatController(const platform::Clock* clock)
    : clock_(clock), alive_(std::make_shared<Alive>(Alive{this})) {}

BeatController::~BeatController() = default;

double BeatController::nowSeconds() const {
  // The fallback is chosen at each reading, not at construction, so a main actor set up later is
  // still picked up.
  const platform::Clock& clock = clock_ ? *clock_ : fallbackClock();
  const auto sinceEpoch = std::chrono::duration<double>(clock.wallNow().time_since_epoch());
  return sinceEpoch.count() - referenceDateOffsetSeconds;
}

// Voids the running detection without stopping it and drops the waiting one. isDetectingBPM is
// left raised on purpose of order: the stale coroutine still has to return, and completeDetection
// lowers it then.
void BeatController::invalidateActiveDetection() {
  detections_.advance();
  pendingDetection.reset();
}

// Needs a host, as writeGrid does; callers test it first.
CMTime BeatController::keptOffset() const {
  const auto& grid = host->project().beatGrid;
  return grid ? grid->offset.cmTime() : platform::kCMTimeZero;
}

void BeatController::writeGrid(double bpm, const CMTime& offset, std::int64_t beatsPerBar) {
  VideoProject project = host->project();
  project.beatGrid = BeatGrid(bpm, offset, beatsPerBar);
  host->setProject(std::move(project));
}

void BeatController::tapTempo() {
  invalidateActiveDetection();
  const double now = nowSeconds();
  // Exactly 2.0 s still continues the series. After taps at 10.0 and 10.5, one at 13.0 is 2.5 s
  // late, so the old taps go and it becomes the first of a new series.
  if (!beatTaps.empty() && now - beatTaps.back() > tapSeriesGapSeconds) beatTaps.clear();
  beatTaps.push_back(now);
  if (beatTaps.size() > maximumTaps) {
    // Drops the oldest taps and keeps the last eight, so the tempo follows recent tapping; a ninth
    // tap pushes out the first.
    beatTaps.erase(beatTaps.begin(), beatTaps.end() - static_cast<std::ptrdiff_t>(maximumTaps));
  }
  const auto bpm = TapTempo::bpm(beatTaps);
  // Taps are stored before the host is tested, so a series can build up without a host; nothing is
  // written until the taps yield a tempo.
  if (!bpm || !host) return;
  writeGrid(*bpm, keptOffset(), 4);
  host->setStatusMessage(L10n::trf("%.0f BPM", std::nullopt, {*bpm}, "Tapped tempo status"));
}

void BeatController::setBPM(double bpm) {
  invalidateActiveDetection();
  if (!host) return;
  writeGrid(clampedBPM(bpm), keptOffset(), 4);
}

void BeatController::clearBeatGrid() {
  invalidateActiveDetection();
  if (host) {
    VideoProject project = host->project();
    project.beatGrid.reset();
    host->setProject(std::move(project));
  }
  // Cleared even without a host, so the next tap starts a fresh series and cannot bring back the
  // old tempo.
  beatTaps.clear();
}

std::optional<std::filesystem::path> BeatController::currentDetectionSourceURL(const VideoProject& project) {
  if (project.music) {
    // A music bed whose file does not resolve falls through to the first base-lane clip instead of
    // ending the search.
    if (auto url = project.music->source.resolve()) return url;
  }
  const auto base = TrackOps::baseVideoTrackIndex(project);
  if (!base) return std::nullopt;
  const VideoTrack& track = project.tracks[static_cast<std::size_t>(*base)];
  if (track.clips.empty()) return std::nullopt;
  return track.clips.front().source.resolve();
}

bool BeatController::gridIsUnchanged(const std::optional<BeatGrid>& since) const {
  // Without a host there is no grid to compare, so only a run that began without one counts as
  // unchanged.
  if (!host) return !since.has_value();
  return host->project().beatGrid == since;
}

void BeatController::autoDetectBPM(std::shared_ptr<TempoEstimating> estimator) {
  if (!host || !estimator) return;
  if (isDetectingBPM.value()) {
    // A later request replaces the one waiting, so only the newest runs next.
    pendingDetection = std::move(estimator);
    return;
  }
  const auto url = currentDetectionSourceURL(host->project());
  if (!url) {
    host->setStatusMessage(L10n::tr("Add music or a clip with audio to detect the tempo", {}, detectionComment));
    return;
  }
  publish(isDetectingBPM, true);
  // Takes the new generation together with the grid and file it starts from. The localised
  // progress text is stored so that later code can recognise its own message on the status line.
  Run run{detections_.advance(), host->project().beatGrid, *url, L10n::tr("Detecting tempo…", {}, detectionComment),
          std::move(estimator)};
  platform::detach(runDetection(alive_, std::move(run)));
}

platform::Task<void> BeatController::runDetection(std::weak_ptr<Alive> self, Run run) {
  platform::MainActor& main = platform::MainActor::shared();
  co_await platform::continueOn(main);
  {
    // The block releases the handle before the long estimate; the controller may be destroyed
    // during it.
    const auto alive = self.lock();
    if (!alive) co_return;
    if (alive->controller->host) alive->controller->host->setStatusMessage(run.detectingText);
  }
  std::optional<TempoEstimator::Result> result;
  std::exception_ptr error;
  try {
    // The estimate reads the whole file: never on the main actor.
    co_await platform::resumeOn(platform::WorkerPool::shared());
    result = co_await run.estimator->estimate(run.url);
  } catch (...) {
    // The exception is carried to the main actor as a value, so success and failure share one
    // completion path.
    error = std::current_exception();
  }
  co_await platform::continueOn(main);
  const auto alive = self.lock();
  if (!alive) co_return;
  alive->controller->completeDetection(run, result, error);
}

void BeatController::completeDetection(const Run& run, const std::optional<TempoEstimator::Result>& result,
                                       const std::exception_ptr& error) {
  // The file is looked up again because the music or first clip may have changed since the start,
  // and a tempo read from another file must not be applied.
  const bool current = host && detections_.isCurrent(run.generation) &&
                       currentDetectionSourceURL(host->project()) == run.url;
  const bool unchanged = gridIsUnchanged(run.grid);
  if (current && !platform::isCancellation(error)) {
    if (error) {
      // A failure is not worth reporting once the grid has changed, because a tempo is no longer
      // awaited.
      if (unchanged) {
        host->setStatusMessage(L10n::trf("Tempo detection failed: %@", std::nullopt, {localizedDescription(error)},
                                         "Tempo detection error status"));
      }
    } else if (!result) {
      if (unchanged) {
        host->setStatusMessage(L10n::tr("Couldn't detect a tempo — tap it (⌘K)", {}, detectionComment));
      }
    } else if (unchanged) {
      const double bpm = clampedBPM(result->bpm);
      const CMTime offset = CodableCMTime(result->phaseOffset).cmTime();
      // Keeps the existing metre, so a grid with 3 beats per bar stays at 3; without a grid it is
      // 4.
      const std::int64_t beatsPerBar = host->project().beatGrid ? host->project().beatGrid->beatsPerBar : 4;
      writeGrid(bpm, offset, std::max<std::int64_t>(beatsPerBar, 1));
      host->setStatusMessage(
          L10n::trf("Detected %.0f BPM", std::nullopt, {bpm}, "Tempo detection completion status"));
    } else if (host->statusMessage() == run.detectingText) {
      // Replaces only the run's own progress text, so a newer status from elsewhere survives.
      host->setStatusMessage(
          L10n::tr("Kept your tempo — you set it while detecting", {}, detectionComment));
    }
  }
  // Runs for stale and cancelled detections as well, and must come before the waiting request
  // starts, since autoDetectBPM would otherwise queue it again.
  publish(isDetectingBPM, false);
  // Whatever ended the run, its progress text does not outlive it.
  if (host && host->statusMessage() == run.detectingText) host->setStatusMessage(std::nullopt);
  // The waiting request reads the source file and grid at this point, not when it was queued.
  if (auto next = std::move(pendingDetection)) {
    pendingDetection.reset();
    autoDetectBPM(std::move(next));
  }
}

}  // namespace tamrin
