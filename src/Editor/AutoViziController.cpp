/*
 * Turns the clips of the base lane into a finished edit, either through a background generation
 * job or by applying a template at once. A generation request copies its inputs into a Job; a
 * detached coroutine then measures the song, picks a target length, builds the project on the
 * worker pool and returns to the main actor. The result is installed only if the job is still
 * current and the host's project still equals the copy the job began with. The coroutine reaches
 * the controller through a weak handle, so it ends quietly once the controller is gone.
 */
#include "Editor/AutoViziController.h"

#include <cmath>
#include <utility>

#include "Editor/ErrorDescription.h"
#include "Editor/ProjectLookup.h"
#include "Engine/DisplayNames/L10nDisplayNames.h"
#include "Engine/Timeline/TrackOps.h"
#include "Engine/Vizi/AutoViziGenerator.h"
#include "Engine/Vizi/CreateViziApply.h"
#include "Engine/Vizi/TemplateApply.h"
#include "Engine/Vizi/TemplateImport.h"
#include "Engine/Vizi/TemplateLibrary.h"
#include "Localization/L10n.h"
#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Media/Asset.h"

namespace tamrin {

using platform::CMTime;

namespace {

constexpr std::string_view autoViziComment = "Auto Vizi status";
constexpr std::string_view templateComment = "Template status";
constexpr double defaultBPM = 120;

// Infinity passes the test for greater than zero, so finiteness is checked separately; an absent
// value, NaN, zero and negatives all fail.
bool isPositiveFinite(const std::optional<double>& x) { return x && std::isfinite(*x) && *x > 0; }

// The base lane and its clips, or nothing when there is no base lane or it is empty.
const VideoTrack* filledBaseTrack(const VideoProject& project, int* index) {
  // The index is written only on success, so callers must test the returned pointer before using
  // it. The pointer refers into the project passed in and lasts no longer than that project stays
  // unchanged.
  const auto base = TrackOps::baseVideoTrackIndex(project);
  if (!base) return nullptr;
  const VideoTrack& track = project.tracks[static_cast<std::size_t>(*base)];
  if (track.clips.empty()) return nullptr;
  *index = *base;
  return &track;
}

OpenPanelRequest::Content templateContent() { return OpenPanelRequest::Content::json; }

}  // namespace

// Everything a generation needs, copied when the request is made, so the worker reads no live
// editor state. The coroutine sees it as const; number, token and epoch serve to decide whether
// the job still counts.
struct AutoViziController::Job {
  std::uint64_t number = 0;
  platform::CancellationToken token;
  // Filled only when no usable length was requested; a requested length makes the footage total
  // irrelevant.
  std::optional<CMTime> footageTotal;
  MusicDurationProvider musicDuration;
  std::optional<MusicBed> music;
  std::uint64_t epoch = 0;
  std::optional<double> targetSeconds;
  // Serves twice: as input to the generator and as the reference that the host's project must
  // still equal at install time.
  VideoProject base;
  ViziStyle style;
  std::vector<VideoClip> sources;
  double bpm = defaultBPM;
  CMTime phase = platform::kCMTimeZero;
  bool usedDefaultTempo = false;
};

AutoViziController::AutoViziController()
    : bundledStyles(ViziStyleLibrary::builtIn()),
      bundledTemplates(TemplateLibrary::builtIn()),
      alive_(std::make_shared<Alive>(Alive{this})) {}

// Destruction drops the one lasting strong reference to alive_, so a job still running finds its
// weak handle expired and touches nothing.
AutoViziController::~AutoViziController() = default;

CMTime AutoViziController::viziTarget(std::optional<double> targetSeconds, const std::optional<CMTime>& musicDuration,
                                      const CMTime& footageTotal, std::int32_t timescale,
                                      const CMTime& musicSourceStart) {
  // A requested length wins over song and footage. Zero, negative or non-finite requests count as
  // no request.
  if (isPositiveFinite(targetSeconds)) return platform::CMTimeMakeWithSeconds(*targetSeconds, timescale);
  if (musicDuration && musicDuration->seconds() > 0) {
    // The subtraction can go negative when the in-point lies past the end, hence the floor at
    // zero. A 90 s song entered at 30 s gives 60 s; entered at 100 s it gives 0, which falls
    // through to the footage rule instead of a vizi without length.
    const CMTime left = platform::CMTimeMaximum(platform::CMTimeSubtract(*musicDuration, musicSourceStart),
                                                platform::kCMTimeZero);
    if (left.seconds() > 0) return left;
  }
  // With the cap at 60 s, 75 s of footage gives 60 s and 40 s gives 40 s.
  return platform::CMTimeMinimum(footageTotal,
                                 platform::CMTimeMakeWithSeconds(autoFootageFallbackCapSeconds, timescale));
}

// The bed is taken by value because the coroutine suspends and a reference could dangle. It
// finishes on a worker thread after a successful hop, so the caller has to return to the main
// actor itself.
platform::Task<std::optional<CMTime>> AutoViziController::defaultMusicDuration(std::optional<MusicBed> bed) {
  if (!bed) co_return std::nullopt;
  const auto url = bed->source.resolve();
  if (!url) co_return std::nullopt;
  // Opening the file reads it: off the main actor.
  co_await platform::resumeOn(platform::WorkerPool::shared());
  CMTime duration;
  // Only media errors become an empty result here; other exceptions reach the awaiting caller, and
  // runGeneration treats those as an unknown duration too.
  try {
    duration = platform::Asset::make(*url)->loadDuration();
  } catch (const platform::MediaError&) {
    co_return std::nullopt;
  }
  // Written as a negated comparison so that a NaN length is rejected along with zero and negative
  // ones.
  if (!(duration.seconds() > 0)) co_return std::nullopt;
  co_return duration;
}

void AutoViziController::generateVizi(const ViziStyle& style) {
  if (!host) return;
  int index = 0;
  const VideoTrack* track = filledBaseTrack(host->project(), &index);
  if (!track) {
    host->setStatusMessage(L10n::tr("Import clips first to generate a vizi", {}, autoViziComment));
    return;
  }
  generateVizi(style, std::vector<VideoClip>(track->clips), std::nullopt);
}

// An index outside the catalogue is ignored without a status message.
void AutoViziController::generateSelectedVizi() {
  const int index = selectedStyleIndex.value();
  const auto& styles = bundledStyles.value();
  if (index < 0 || static_cast<std::size_t>(index) >= styles.size()) return;
  generateVizi(styles[static_cast<std::size_t>(index)]);
}

void AutoViziController::generateVizi(const ViziStyle& style, const std::vector<VideoClip>& sources,
                                      std::optional<double> targetSeconds) {
  // A request made while a job runs is dropped silently; the running job keeps its number and goes
  // on.
  if (!host || isGeneratingVizi.value()) return;
  if (sources.empty()) {
    host->setStatusMessage(L10n::tr("Select at least one clip to generate a vizi", {}, autoViziComment));
    return;
  }
  std::optional<CMTime> footageTotal;
  if (!isPositiveFinite(targetSeconds)) {
    // Validated before any job exists, so unusable clips are reported at once and the busy flag is
    // never raised for them.
    footageTotal = AutoViziGenerator::validatedSourceDurationTotal(sources);
    if (!footageTotal) {
      host->setStatusMessage(L10n::tr("Couldn't generate a vizi from these clips", {}, autoViziComment));
      return;
    }
  }
  const VideoProject& project = host->project();
  // The values follow the member order of Job, so reordering its fields means reordering this
  // list. Without a beat grid the job gets 120 BPM, a zero phase and usedDefaultTempo set.
  auto job = std::make_shared<Job>(Job{0, {}, footageTotal, musicDurationProvider, project.music,
                                       host->currentDocumentReplacementEpoch(), targetSeconds, project, style, sources,
                                       project.beatGrid ? project.beatGrid->bpm : defaultBPM,
                                       project.beatGrid ? project.beatGrid->offset.cmTime() : platform::kCMTimeZero,
                                       !project.beatGrid});
  // The number and token come from the same start, and both must be in the job before it is handed
  // over as const.
  const auto started = jobs_.start();
  job->number = started.generation;
  job->token = started.token;
  publish(isGeneratingVizi, true);
  platform::detach(runGeneration(alive_, std::move(job)));
}

// The number detects a later start or an invalidation, and the epoch detects a replaced document.
// The host is tested first because the epoch is read through it.
bool AutoViziController::jobIsCurrent(const Job& job) const {
  return host && jobs_.isCurrent(job.number) && !job.token.isCancelled() &&
         host->currentDocumentReplacementEpoch() == job.epoch;
}

platform::Task<void> AutoViziController::runGeneration(std::weak_ptr<Alive> self, std::shared_ptr<const Job> job) {
  platform::MainActor& main = platform::MainActor::shared();
  // The strong handle lives only for this statement. It shows that the controller exists now but
  // does not own it, so the handle has to be locked again after each suspension.
  if (const auto alive = self.lock(); !alive || !alive->controller->host) co_return;

  std::optional<CMTime> musicDuration;
  // A provider that throws leaves the duration empty, and viziTarget then goes on as if there were
  // no song length.
  try {
    musicDuration = co_await job->musicDuration(job->music);
  } catch (...) {
  }
  co_await platform::continueOn(main);
  std::optional<VideoProject> result;
  bool current = false;
  // Checked before the costly build, so a job voided while the song was being measured skips the
  // generator.
  if (const auto alive = self.lock()) current = alive->controller->jobIsCurrent(*job);
  if (current) {
    const CMTime target =
        viziTarget(job->targetSeconds, musicDuration, job->footageTotal.value_or(platform::kCMTimeZero),
                   job->base.timescale, job->music ? job->music->sourceStart.cmTime() : platform::kCMTimeZero);
    try {
      co_await platform::resumeOn(platform::WorkerPool::shared());
      result = AutoViziGenerator::makeProject(job->style, job->sources, job->bpm, job->phase, target, job->music,
                                              job->base);
    } catch (const platform::CancellationError&) {
    }
    // Placed after the try block so that a cancelled build also gets back to the main actor before
    // the controller is used.
    co_await platform::continueOn(main);
  }
  const auto alive = self.lock();
  if (!alive) co_return;
  AutoViziController& controller = *alive->controller;
  // Any edit made while the job ran wins over the vizi.
  if (result && controller.jobIsCurrent(*job) && controller.host->project() == job->base) {
    controller.installGenerated(*job, std::move(*result));
  }
  // Runs for void and failed jobs as well; otherwise a job that yields nothing would leave the
  // busy flag raised.
  controller.endJob(*job);
}

// Needs a live host, which the caller has just confirmed through jobIsCurrent.
void AutoViziController::installGenerated(const Job& job, VideoProject result) {
  // A project identical to the input means the generator produced nothing, so no undo step is
  // created for it.
  if (result == job.base) {
    host->setStatusMessage(L10n::tr("Couldn't generate a vizi from these clips", {}, autoViziComment));
    return;
  }
  // Must come before the install, so that the replacement does not merge with the edit before it.
  host->breakUndoCoalescing();
  host->installReplacementProject(std::move(result));
  host->playback().seek(platform::kCMTimeZero);
  // Read back from the host because the result has been moved away; the base lane is looked up
  // afresh, as its index may differ in the new project.
  const VideoProject& installed = host->project();
  const auto base = TrackOps::baseVideoTrackIndex(installed);
  host->setSelectedClipID(ProjectLookup::firstClipID(installed, base));
  // The reported number is the clip count of the base lane, so twelve clips read as 12 cuts.
  const std::size_t cuts = base ? installed.tracks[static_cast<std::size_t>(*base)].clips.size() : 0;
  const std::string name = L10nDisplayNames::viziStyleName(job.style);
  host->setStatusMessage(
      job.usedDefaultTempo
          ? L10n::trf("Generated “%@” vizi — %lld cuts (120 BPM default — Auto Detect Tempo to match the song)",
                      std::nullopt, {name, cuts}, "Auto Vizi completion status")
          : L10n::trf("Generated “%@” vizi — %lld cuts", std::nullopt, {name, cuts}, "Auto Vizi completion status"));
}

void AutoViziController::endJob(const Job& job) {
  // A job that was invalidated must not lower the flag, since a newer job may have raised it again
  // in the meantime.
  if (!jobs_.end(job.number)) return;
  publish(isGeneratingVizi, false);
}

void AutoViziController::invalidateActiveGeneration() {
  // Makes the running job's number stale, so its result is discarded on return. The flag is
  // lowered here because endJob will no longer do it for that job.
  jobs_.advance();
  if (isGeneratingVizi.value()) publish(isGeneratingVizi, false);
}

void AutoViziController::applyTemplate(const ViziTemplate& viziTemplate) {
  if (!host) return;
  const VideoProject& project = host->project();
  int index = 0;
  const VideoTrack* track = filledBaseTrack(project, &index);
  if (!track) {
    host->setStatusMessage(L10n::tr("Import clips first, then apply a template", {}, templateComment));
    return;
  }
  // Works synchronously on the main actor, so no edit can slip in between reading the project and
  // installing the result, and no currency check is needed.
  VideoProject result = TemplateApply::apply(viziTemplate, project, std::vector<VideoClip>(track->clips), index);
  if (result == project) {
    host->setStatusMessage(L10n::tr("Template produced no usable clips", {}, templateComment));
    return;
  }
  host->breakUndoCoalescing();
  host->installReplacementProject(CreateViziApply::removingOverlayClips(std::move(result)));
  host->setSelectedClipID(ProjectLookup::firstClipID(host->project(), index));
  host->setStatusMessage(
      L10n::trf("Applied template “%@”", std::nullopt, {L10nDisplayNames::templateName(viziTemplate)}, "Template completion status"));
}

void AutoViziController::applySelectedTemplate() {
  const int index = selectedTemplateIndex.value();
  const auto& templates = bundledTemplates.value();
  if (index < 0 || static_cast<std::size_t>(index) >= templates.size()) return;
  applyTemplate(templates[static_cast<std::size_t>(index)]);
}

void AutoViziController::presentSaveTemplatePanel() {
  if (!host) return;
  const VideoProject& project = host->project();
  int index = 0;
  if (!filledBaseTrack(project, &index)) {
    host->setStatusMessage(L10n::tr("Nothing to save as a template yet", {}, templateComment));
    return;
  }
  // Captured before the panel opens, so the file holds the project as it was when the command was
  // given.
  const ViziTemplate captured = ViziTemplate::capture(project, index, project.name);
  const auto chooser = fileChooserProvider ? fileChooserProvider() : nullptr;
  if (!chooser) return;
  const auto url = chooser->chooseSave({TemplateImport::proposedFileName(project.name), templateContent(),
                                        L10n::tr("Save Template", {}, "Template save-panel action")});
  // The host is tested again because it may have been detached while the panel was open. A
  // cancelled panel leaves the status line alone.
  if (!url || !host) return;
  try {
    TemplateImport::save(captured, *url);
  } catch (...) {
    host->setStatusMessage(localizedDescription(std::current_exception()));
    return;
  }
  host->setStatusMessage(L10n::trf("Saved template %@", std::nullopt, {url->filename().string()},
                                   "Template save status"));
}

void AutoViziController::presentLoadTemplatePanel() {
  const auto chooser = fileChooserProvider ? fileChooserProvider() : nullptr;
  if (!chooser) return;
  OpenPanelRequest request;
  request.content = templateContent();
  request.prompt = L10n::tr("Load Template", {}, "Template open-panel action");
  const auto url = chooser->chooseOpen(request);
  if (!url) return;
  // Declared outside the try block so that applyTemplate runs after it, and a failure there is not
  // reported as a load error.
  ViziTemplate loaded;
  try {
    // Template files come from other people: only through the sanitising load.
    loaded = TemplateImport::load(*url, lutFolderProvider ? lutFolderProvider() : std::nullopt);
  } catch (...) {
    if (host) {
      host->setStatusMessage(L10n::trf("Couldn't load template: %@", std::nullopt,
                                       {localizedDescription(std::current_exception())},
                                       "Template load error status"));
    }
    return;
  }
  applyTemplate(loaded);
}

}  // namespace tamrin
