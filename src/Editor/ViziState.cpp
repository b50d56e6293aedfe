/*
 * Holds the open project and carries each change of it to the rest of the editor. The constructor
 * wires the controllers to this state and passes on their change notices. An edit goes from
 * setProject through acceptProject, which may refuse it, to takeProject, which swaps the project,
 * and projectDidChange, which records history and informs selection, playback, export, autosave
 * and proxies. Undo, redo and opened documents take the same road through replaceProject, with
 * flags that switch off recording or ask for immediate playback. Callbacks that can arrive late
 * check alive_ before touching the state.
 */
#include "Editor/ViziState.h"

#include "Editor/ByteCountText.h"
#include "Editor/Liveness.h"

#include <chrono>

#include "Localization/L10n.h"
#include "Localization/Localizer.h"
#include "Localization/NumberSymbols.h"
#include "Platform/Concurrency/MainActor.h"

namespace tamrin {

using platform::CMTime;
using platform::UUID;

namespace {
// From the Unix epoch to 1 January 2001, the reference date of undo times.
constexpr std::int64_t referenceDateOffsetNanos = 978'307'200'000'000'000;

const platform::Clock& defaultClock() {
  return platform::MainActor::hasShared() ? platform::MainActor::shared().clock() : platform::Clock::system();
}
}  // namespace

// The clock is kept as a plain pointer, so one passed in must outlive this state.
ViziState::ViziState(std::shared_ptr<ExportController> exportController, std::shared_ptr<PlaybackController> playback,
                     std::filesystem::path recentsStoreURL, const platform::Clock* clock)
    : export_(std::move(exportController)),
      playback_(std::move(playback)),
      recentsStoreURL_(std::move(recentsStoreURL)),
      clock_(clock ? clock : &defaultClock()) {
  wire();
}

ViziState::ViziState(std::filesystem::path recentsStoreURL, const platform::Clock* clock)
    : ViziState(std::make_shared<ExportController>(), std::make_shared<PlaybackController>(),
                std::move(recentsStoreURL), clock) {}

// The flag falls first, so a snapshot already posted to the main actor finds the state gone and
// returns. The export controller's host is cleared only if it is still this state, because another
// may have taken its place.
ViziState::~ViziState() {
  *alive_ = false;
  cancellables_.clear();
  // The export controller outlives the editor state (the application holds it too).
  if (export_->host() == this) export_->setHost(nullptr);
}

// Observers of this state thus hear of a controller's change without subscribing to it. The
// subscription lives in cancellables_ and ends with the state.
void ViziState::forward(ObjectWillChange& controllerWillChange) {
  cancellables_.push_back(controllerWillChange.subscribe([this] { objectWillChange.send(); }));
}

void ViziState::wire() {
  using Delivery = platform::Published<int>::Delivery;
  cancellables_.push_back(playback_->lastError.subscribe(
      [this](const std::optional<std::string>& error) { handlePlaybackError(error); },
      platform::Published<std::optional<std::string>>::Delivery::currentAndChanges));
  previewProxy.host = this;
  forward(previewProxy.objectWillChange);
  timelineClipboard.host = this;
  timelineMarkers.host = this;
  timelineTransitions.host = this;
  timelineCuts.host = this;
  timelineDeletion.host = this;
  timelineDrag.host = this;
  export_->setHost(this);
  forward(export_->objectWillChange);
  caption.host = this;
  forward(caption.objectWillChange);
  stabilization.host = this;
  forward(stabilization.objectWillChange);
  tracking.host = this;
  forward(tracking.objectWillChange);
  pinTarget.host = this;
  forward(pinTarget.objectWillChange);
  forward(punchPick.objectWillChange);
  // Subscribed after pinTarget has its host, because the current time is delivered as well as
  // later ones and handlePlayhead passes it to pinTarget.
  cancellables_.push_back(playback_->currentTime.subscribe([this](const CMTime& time) { handlePlayhead(time); },
                                                           platform::Published<CMTime>::Delivery::currentAndChanges));
  cancellables_.push_back(playback_->isPlaying.subscribe([this](const bool& playing) { handlePlayState(playing); },
                                                         platform::Published<bool>::Delivery::currentAndChanges));
  beat.host = this;
  forward(beat.objectWillChange);
  autoVizi.host = this;
  autoVizi.fileChooserProvider = [this] { return fileChooser; };
  autoVizi.lutFolderProvider = [this] { return lutFolder(); };
  forward(autoVizi.objectWillChange);
  fastVizi.host = this;
  forward(fastVizi.objectWillChange);
  trendCut.host = this;
  forward(trendCut.objectWillChange);
  (void)Delivery::changesOnly;

  // The remux queue publishes from its own threads; snapshots are taken over on the main actor,
  // consecutive equal ones once.
  auto lastSnapshot = std::make_shared<std::optional<ImportRemuxGate::Snapshot>>();
  // Held weakly: the flag must not be kept alive by a callback that can outlast the state.
  std::weak_ptr<bool> alive = alive_;
  cancellables_.push_back(ImportRemuxService::shared().observeQueueState(
      [this, alive, lastSnapshot](const ImportRemuxGate::Snapshot& snapshot) {
        auto deliver = [this, alive, lastSnapshot, snapshot] {
          if (!living(alive)) return;
          // Compared at delivery and not when the snapshot arrives, so with a main actor
          // lastSnapshot is touched only there and needs no lock.
          if (*lastSnapshot == snapshot) return;
          *lastSnapshot = snapshot;
          publish(importRemuxQueue_, snapshot);
        };
        // Without a shared main actor there is nowhere to post, and the snapshot is delivered on
        // the calling thread.
        if (platform::MainActor::hasShared()) {
          platform::MainActor::shared().post(std::move(deliver));
        } else {
          deliver();
        }
      },
      platform::Published<ImportRemuxGate::Snapshot>::Delivery::currentAndChanges));
}

// A repeated error refreshes the status line but alerts once; a cleared error forgets it. The
// sequence A, A, none, A gives two alerts.
void ViziState::handlePlaybackError(const std::optional<std::string>& error) {
  if (!error) {
    alertedPlaybackError_.reset();
    return;
  }
  setStatusMessage(*error);
  if (alertedPlaybackError_ == error) return;
  alertedPlaybackError_ = error;
  setLastError(PresentedError(L10n::tr("Preview error", {}, "Preview error title"), *error));
}

void ViziState::handlePlayhead(const CMTime& time) {
  const CMTime frame = frameDuration();
  // Half a frame, 20 ms at 25 fps, so that a playhead within the same frame still counts as
  // unmoved; 1/60 s stands in when the frame length is not positive.
  const CMTime tolerance = frame > platform::kCMTimeZero ? platform::CMTimeMultiplyByRatio(frame, 1, 2)
                                                         : platform::CMTimeMake(1, 60);
  pinTarget.notePlayhead(time, tolerance);
}

void ViziState::handlePlayState(bool isPlaying) {
  pinTarget.notePlaybackStateChange(isPlaying);
  punchPick.notePlaybackStateChange(isPlaying);
}

// --- Project, undo and redo -------------------------------------------------------------------

std::int64_t ViziState::now() const {
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(clock_->wallNow().time_since_epoch());
  return static_cast<std::int64_t>(sinceEpoch.count()) - referenceDateOffsetNanos;
}

void ViziState::setProject(VideoProject project) { acceptProject(std::move(project)); }

// On false nothing has happened: no notice, no new revision, no undo step.
bool ViziState::acceptProject(VideoProject project) {
  // A number that is not finite has no stored form, so every later save would fail: an edit
  // whose result holds one is refused, as the commands refuse such input.
  if (!project.storesOnlyFiniteNumbers(&this->project())) return false;
  takeProject(std::move(project));
  return true;
}

// The notice goes out before the swap, while observers can still read the old project. The old one
// is moved out, not copied, and becomes the undo snapshot.
void ViziState::takeProject(VideoProject project) {
  objectWillChange.send();
  VideoProject previous;
  project_.modify([&](VideoProject& stored) { previous = std::exchange(stored, std::move(project)); });
  projectDidChange(std::move(previous));
}

// Expects the new project to be stored already; `previous` is the one it replaced. The revision
// moves first, so anything called from here that compares revisions sees the new number.
void ViziState::projectDidChange(VideoProject previous) {
  ++projectRevision_;
  if (!isUndoRedoing) {
    const std::int64_t t = now();
    // The window slides, since each recorded write renews the time below. Writes at 0, 0.3 and 0.6
    // s push one snapshot, the project before the first; one at 1.1 s pushes another, being 0.5 s
    // after the last.
    if (undoStack_.empty() || t - lastUndoPushTime_ > undoCoalescingWindowNanos) {
      undoStack_.push_back(std::move(previous));
      if (undoStack_.size() > maxUndoEntries) undoStack_.pop_front();
    }
    lastUndoPushTime_ = t;
    // Cleared even when the write joined an earlier step: the redo snapshots no longer follow from
    // the current project.
    redoStack_.clear();
  }
  reconcileSelectionToProject();
  playback_->apply(project(), !isImmediatePlaybackApply);
  export_->hostProjectDidChange();
  scheduleSave();
  previewProxy.ensurePreviewProxies();
}

void ViziState::invalidateMusicSectionSuggestion() {
  // Raised before the cancel, so a run that ends anyway can be recognised as outdated by its
  // number.
  ++musicSectionSuggestionGeneration_;
  if (musicSectionSuggestionTask_) musicSectionSuggestionTask_->cancel();
  musicSectionSuggestionTask_.reset();
  if (isSuggestingMusicSection_.value()) publish(isSuggestingMusicSection_, false);
  // Only the suggestion's own text is removed; a message that has replaced it stays.
  if (statusMessage() == musicSectionSuggestionStatusMessage_) setStatusMessage(std::nullopt);
  musicSectionSuggestionStatusMessage_.reset();
}

void ViziState::installReplacementProject(VideoProject project) { replaceProject(std::move(project), true); }

void ViziState::installDecodedProject(VideoProject project) {
  // A decoded document holds only the numbers it stored, and JSON stores none that is not
  // finite: its check, the whole project encoded again, would hold a big document's open for
  // seconds.
  replaceProject(std::move(project), false);
}

// The epoch moves before the project does, so work started for the earlier project can tell it was
// replaced. Undo and redo come through here too and also raise it.
void ViziState::replaceProject(VideoProject project, bool checkNumbers) {
  invalidateMusicSectionSuggestion();
  ++documentReplacementEpoch_;
  waveforms.resetRequestState();
  // Makes projectDidChange pass false as the second argument of playback's apply; reset at the end
  // so that ordinary edits pass true again.
  isImmediatePlaybackApply = true;
  if (checkNumbers) {
    setProject(std::move(project));
  } else {
    takeProject(std::move(project));
  }
  isImmediatePlaybackApply = false;
}

// Undo and redo are mirror images: the newest snapshot of one stack is installed unrecorded and
// the current project goes onto the other.
void ViziState::installFromHistory(std::deque<VideoProject>& from, std::deque<VideoProject>& to,
                                   std::string_view status, std::string_view comment) {
  // With an empty stack nothing changes, not even the status line.
  if (from.empty()) return;
  VideoProject snapshot = std::move(from.back());
  from.pop_back();
  // The name is the file's, given by the last save, not an edit: stepping back over a save keeps it.
  snapshot.name = project().name;
  // While set, projectDidChange neither pushes a snapshot nor clears the redo stack; without it,
  // an undo would wipe the redo step saved just below.
  isUndoRedoing = true;
  // Must precede the install, while project() is still the one being left. One entry leaves a
  // stack as one enters the other, so both together stay within maxUndoEntries.
  to.push_back(project());
  installReplacementProject(std::move(snapshot));
  isUndoRedoing = false;
  setStatusMessage(L10n::tr(status, {}, comment));
}

void ViziState::undo() { installFromHistory(undoStack_, redoStack_, "Undo", "Undo status"); }

void ViziState::redo() { installFromHistory(redoStack_, undoStack_, "Redo", "Redo status"); }

void ViziState::clearUndoHistory() {
  // The stacks are not published values, so observers of canUndo and canRedo learn of the change
  // only through this notice.
  objectWillChange.send();
  undoStack_.clear();
  redoStack_.clear();
  lastUndoPushTime_ = 0;
}

// A zero time lies far outside the window. Set before, it gives the cut its own undo step; set
// again after, it keeps the next edit from joining the cut.
void ViziState::publishCut(VideoProject project) {
  lastUndoPushTime_ = 0;
  setProject(std::move(project));
  lastUndoPushTime_ = 0;
}

// --- Status and errors ------------------------------------------------------------------------

void ViziState::setStatusMessage(std::optional<std::string> message) { publish(statusMessage_, std::move(message)); }

void ViziState::setLastError(std::optional<PresentedError> error) { publish(lastError_, std::move(error)); }

void ViziState::presentError(const std::string& title, const std::string& message) {
  setStatusMessage(L10n::trf("%@: %@", std::nullopt, {title, message}, "Error status title and message"));
  setLastError(PresentedError(title, message));
}

// --- Switches -----------------------------------------------------------------------------------

void ViziState::setClipTab(ClipTab tab) {
  publish(clipTab_, tab);
  // Follows the publish, so the check sees the new tab.
  endCropPreviewIfContextLeft();
}

// --- Measures and derived members -----------------------------------------------------------------

double ViziState::frameRate() const {
  const double rate = project().fps;
  // A nominal 30 becomes about 29.97, and 24 about 23.976.
  return project().ntsc ? rate * 1000.0 / 1001.0 : rate;
}

std::optional<std::string> ViziState::copiedStyleSourceName() const {
  return styleClipboard_ ? styleClipboardSource_ : std::nullopt;
}

// The newest running job wins over later finished ones: for a running job followed by a finished
// one, the running one is returned. With none running it is the last in the list.
std::optional<ImportJobStatus> ViziState::latestImportJob() const {
  const auto& jobs = importJobs();
  for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) {
    if (it->outcome == ImportJobStatus::Outcome::running) return *it;
  }
  if (jobs.empty()) return std::nullopt;
  return jobs.back();
}

std::optional<std::string> ViziState::importQueueStatusText() const {
  return importQueueStatusText(importRemuxQueue(), std::nullopt);
}

std::string fileStyleByteCount(std::int64_t bytes) {
  constexpr const char* comment = "File size";
  if (bytes <= 0) return L10n::tr("Zero KB", {}, comment);
  if (bytes == 1) return L10n::tr("1 byte", {}, comment);
  if (bytes < 1000) return L10n::trf("%lld bytes", std::nullopt, {bytes}, comment);
  static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // The limit is 999.5 because 999,500 bytes would round to "1000 KB"; they become "1.0 MB"
  // instead, while 999,499 stay "999 KB".
  while (value >= 999.5 && unit + 1 < std::size(units)) {
    value /= 1000.0;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  }
  // Written in the C locale; the decimal separator is the language's.
  return NumberSymbols::forLocale(L10n::shared().formattingLocale()).localize(text);
}

std::optional<std::string> ViziState::importQueueStatusText(const ImportRemuxGate::Snapshot& snapshot,
                                                            const std::optional<std::string>& localeID) {
  // No text at all when the queue is idle, so callers can tell that from a count of zero.
  if (snapshot.activeCount == 0 && snapshot.waitingCount == 0) return std::nullopt;
  std::optional<std::string_view> locale;
  if (localeID) locale = *localeID;
  return L10n::trf("Converting imports: %lld active, %lld waiting (%@ of sources)", locale,
                   {snapshot.activeCount, snapshot.waitingCount, fileStyleByteCount(snapshot.activeSourceBytes)},
                   "Import remux backpressure status");
}

// The reference points into the cache and holds only until a call after a later edit rebuilds the
// plan. Replacing compositionPlanBuilder does not by itself drop a cached plan.
const CompositionPlan& ViziState::currentCompositionPlan() {
  if (!titlePinPlanCache_ || titlePinPlanCache_->first != projectRevision_) {
    titlePinPlanCache_.emplace(projectRevision_, compositionPlanBuilder(project(), false));
  }
  return titlePinPlanCache_->second;
}

// --- Host answers -----------------------------------------------------------------------------

std::optional<Title> ViziState::title(const UUID& id) const {
  for (const auto& t : project().titles) {
    if (t.id == id) return t;
  }
  return std::nullopt;
}

// Clips on other kinds of track are passed over, so an audio clip's id yields none. The result is
// a copy; changing it does not change the project.
std::optional<VideoClip> ViziState::videoTrackClip(const UUID& id) const {
  for (const auto& track : project().tracks) {
    if (track.kind != VideoTrack::Kind::video) continue;
    for (const auto& c : track.clips) {
      if (c.id == id) return c;
    }
  }
  return std::nullopt;
}

void ViziState::seekPreviewPaused(const CMTime& time) {
  playback_->pause();
  playback_->seek(time);
}

void ViziState::startTrackingAnalysis(const UUID& titleID, const UUID& clipID, const NormalizedSourceRect& roi,
                                      const CMTime& anchorSourcePTS) {
  tracking.analyze(titleID, clipID, roi, anchorSourcePTS, trackingAnalyzer, trackingIdentityProvider);
}

// The controllers' edits take the inspector's road: a number the document cannot hold is never
// written.
void ViziState::mutateTitle(const UUID& id, const std::function<void(Title&)>& edit) { updateTitle(id, edit); }

}  // namespace tamrin
