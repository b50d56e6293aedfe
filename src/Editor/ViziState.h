#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Editor/CaptionController.h"
#include "Editor/EditorTypes.h"
#include "Editor/ExportController.h"
#include "Editor/FileChooser.h"
#include "Editor/KenBurnsPreset.h"
#include "Editor/ImportQueue.h"
#include "Engine/Remux/ImportRemuxing.h"
#include "Editor/InspectorSpeedEditPlan.h"
#include "Playback/ObservableObject.h"
#include "Playback/PlaybackController.h"
#include "Editor/PreviewProxyController.h"
#include "Editor/PunchAnchorPickController.h"
#include "Editor/SourceProviders.h"
#include "Editor/StabilizationController.h"
#include "Editor/TimelineClipboardController.h"
#include "Editor/TimelineCutController.h"
#include "Editor/TimelineDeleteController.h"
#include "Editor/TimelineDragController.h"
#include "Editor/TimelineMarkerController.h"
#include "Editor/TimelineTransitionController.h"
#include "Editor/TitlePinTargetController.h"
#include "Editor/TrackingController.h"
#include "Editor/ViziControllers.h"
#include "Engine/ExportServices/PublishPolicy.h"
#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/Document/ClipEffect.h"
#include "Engine/Waveform/WaveformStore.h"
#include "Engine/Document/ClipStyle.h"
#include "Engine/Document/FrameRatePreset.h"
#include "Engine/Document/GlobalAdjustments.h"
#include "Engine/Document/InputColorSpace.h"
#include "Engine/Document/LUTEntry.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Music/MusicSectionSuggester.h"
#include "Engine/History/ProjectDocumentWriter.h"
#include "Engine/History/RecentEntry.h"
#include "Engine/Import/MediaRelink.h"
#include "Engine/ManagedMedia/ManagedMediaGC.h"
#include "Engine/TitlePins/TitlePinPresentation.h"
#include "Engine/Timeline/TimelineZoomState.h"
#include "Engine/Titles/TitleStyle.h"
#include "Platform/Concurrency/Task.h"
#include "VelkaFileAccess/ScopedOutput.h"
#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Concurrency/Clock.h"
#include "Platform/Concurrency/LatestRun.h"
#include "Platform/ImageIO/StillImageReader.h"
#include "Platform/Observation/Published.h"
#include "Platform/Observation/Subscription.h"

namespace velka {
class ScopedParent;
}

namespace tamrin {

class ImportRemuxService;

// The one editing state of the editor: the open project with whole-project undo and redo, the
// selection, the status line and the presented error, the timeline switches, and one instance of
// every feature controller, each of which reaches it only through its host protocol.
//
// Every edit computes a new project and assigns it with `setProject`; that one place moves the
// revision on, records the undo step (writes at most 0.4 s apart join one step, at most 80
// steps), drops the redo history, reconciles the selection, tells the preview, asks for an
// autosave and lets the proxy builder look at the sources. Main actor only.
class ViziState final : public ObservableObject,
                        public AutoViziHost,
                        public BeatHost,
                        public CaptionHost,
                        public ExportHost,
                        public PreviewProxyHost,
                        public StabilizationHost,
                        public TimelineClipboardHost,
                        public TimelineCutHost,
                        public TimelineDeleteHost,
                        public TimelineDragHost,
                        public TimelineMarkerHost,
                        public TimelineTransitionHost,
                        public TitlePinTargetHost,
                        public TrackingHost {
  // Replace-source requests: a newer one supersedes an older one.
  platform::LatestRun replaceSourceRuns_;

 public:
  // Writes at most this far apart join one undo step.
  static constexpr std::int64_t undoCoalescingWindowNanos = 400'000'000;
  static constexpr std::size_t maxUndoEntries = 80;

  // `clock` stamps the undo steps; without one, the main actor's clock (or the system's).
  ViziState(std::shared_ptr<ExportController> exportController, std::shared_ptr<PlaybackController> playback,
            std::filesystem::path recentsStoreURL, const platform::Clock* clock = nullptr);
  explicit ViziState(std::filesystem::path recentsStoreURL, const platform::Clock* clock = nullptr);
  ~ViziState() override;

  // --- Project, undo and redo -------------------------------------------------------------
  const VideoProject& project() const override { return project_.value(); }
  void setProject(VideoProject project) override;
  template <class Edit>
  void modifyProject(Edit&& edit) {
    VideoProject copy = project();
    std::forward<Edit>(edit)(copy);
    setProject(std::move(copy));
  }
  const platform::Published<VideoProject>& projectPublisher() const { return project_; }

  void breakUndoCoalescing() override { lastUndoPushTime_ = 0; }
  void installReplacementProject(VideoProject project) override;
  void undo();
  void redo();
  void clearUndoHistory();
  bool canUndo() const { return !undoStack_.empty(); }
  bool canRedo() const { return !redoStack_.empty(); }
  std::size_t undoDepth() const { return undoStack_.size(); }
  std::size_t redoDepth() const { return redoStack_.size(); }
  bool isUndoRedoing = false;
  bool isImmediatePlaybackApply = false;
  // A cut is an undo step of its own, and the edit after it starts a new one.
  void publishCut(VideoProject project) override;

  std::uint64_t currentProjectRevision() const override { return projectRevision_; }
  std::uint64_t currentDocumentReplacementEpoch() const override { return documentReplacementEpoch_; }
  std::uint64_t currentSelectionRevision() const { return selectionRevision_; }

  // --- Status and errors ------------------------------------------------------------------
  const std::optional<std::string>& statusMessage() const override { return statusMessage_.value(); }
  void setStatusMessage(std::optional<std::string> message) override;
  const std::optional<PresentedError>& lastError() const { return lastError_.value(); }
  void setLastError(std::optional<PresentedError> error);
  void presentError(const std::string& title, const std::string& message) override;
  void showStatus(const std::string& text) override { setStatusMessage(text); }
  const platform::Published<std::optional<std::string>>& statusMessagePublisher() const { return statusMessage_; }
  platform::Published<std::optional<std::string>>& statusMessagePublisher() { return statusMessage_; }

  // --- Selection --------------------------------------------------------------------------
  const std::set<platform::UUID>& selectedClipIDs() const override { return selectedClipIDs_.value(); }
  void setSelectedClipIDs(std::set<platform::UUID> ids);
  std::optional<platform::UUID> selectedClipID() const override;
  void setSelectedClipID(std::optional<platform::UUID> id) override;
  const std::optional<platform::UUID>& selectedTitleID() const { return selectedTitleID_.value(); }
  void setSelectedTitleID(std::optional<platform::UUID> id);
  const std::optional<platform::UUID>& selectedStickerID() const { return selectedStickerID_.value(); }
  void setSelectedStickerID(std::optional<platform::UUID> id);
  std::optional<VideoClip> selectedClip() const override;
  std::optional<VideoTrack::Kind> selectedClipTrackKind() const override;
  void select(const ViziSelection& selection);
  void clearSelection();
  void toggleClipSelection(const platform::UUID& id);
  void addClipToSelection(const platform::UUID& id);
  void selectClipRange(const platform::UUID& target);
  void selectAllClips();
  void selectClipBatch(const std::vector<platform::UUID>& ids, const std::optional<platform::UUID>& anchor);
  void selectClip(int offset);
  std::vector<platform::UUID> allClipIDsInTimelineOrder() const;
  std::vector<platform::UUID> orderedSelectedClipIDs(InspectorBatchDomain domain,
                                                     const std::optional<platform::UUID>& targetingClipID) const;
  bool selectionContains(InspectorBatchDomain domain) const;
  std::vector<platform::UUID> selectedVideoCutIDs() const override;

  // --- Batch edits ------------------------------------------------------------------------
  // One in-place edit on every targeted clip, written once and only when something changed.
  bool mutateInspectorSelectedClips(InspectorBatchDomain domain, const std::optional<std::vector<platform::UUID>>& ids,
                                    const std::function<void(VideoClip&)>& edit);
  // The edit on the primary clip; written even when it changed nothing.
  void mutateSelected(const std::function<void(VideoClip&)>& edit) override;
  std::optional<VideoClip> clip(const platform::UUID& id) const;
  std::optional<int> trackIndex(const platform::UUID& clipID) const;
  std::optional<KeyframeTrack<ClipTransform>> selectedClipKeyframes() const;
  std::optional<KeyframeTrack<double>> selectedSpeedTrack() const;
  std::vector<ClipEffect> selectedClipEffects() const;
  std::string selectedClipName() const;

  // --- Switches and view state ------------------------------------------------------------
  ClipTab clipTab() const override { return clipTab_.value(); }
  void setClipTab(ClipTab tab) override;
  bool rippleEnabled() const override { return rippleEnabled_.value(); }
  void setRippleEnabled(bool on) { publish(rippleEnabled_, on); }
  bool snapEnabled() const override { return snapEnabled_.value(); }
  void setSnapEnabled(bool on) { publish(snapEnabled_, on); }
  bool bladeMode() const { return bladeMode_.value(); }
  void setBladeMode(bool on) { publish(bladeMode_, on); }
  std::optional<double> activeSnapLineSeconds() const override { return activeSnapLineSeconds_.value(); }
  void setActiveSnapLineSeconds(std::optional<double> seconds) override { publish(activeSnapLineSeconds_, seconds); }
  double timelineZoom() const { return timelineZoom_.value(); }

  // --- Timeline zoom and viewport (ViziState+TimelineZoom.cpp) ---------------------------------
  // The view owns the scroll position and reports its geometry; the state owns the zoom and asks
  // the view to scroll through `timelineScrollTarget`, which every zoom writes (and announces,
  // even when it keeps its value).
  using TimelineViewportGeo = tamrin::TimelineViewportGeo;
  using TimelineScrollTarget = tamrin::TimelineScrollTarget;
  using TimelineZoomAnchor = tamrin::TimelineZoomAnchor;
  using TimelineZoomBase = tamrin::TimelineZoomBase;
  platform::Published<double>& timelineZoomPublisher() { return timelineZoom_; }
  const std::optional<TimelineViewportGeo>& timelineViewport() const { return timelineZoomState_.timelineViewport; }
  const std::optional<TimelineScrollTarget>& timelineScrollTarget() const { return timelineScrollTarget_.value(); }
  platform::Published<std::optional<TimelineScrollTarget>>& timelineScrollTargetPublisher() {
    return timelineScrollTarget_;
  }
  void reportTimelineViewport(double width, double scrollX, double contentSeconds);
  // The timeline view takes a scroll request over by clearing it.
  void setTimelineScrollTarget(std::optional<TimelineScrollTarget> target) {
    timelineZoomState_.timelineScrollTarget = target;
    publish(timelineScrollTarget_, std::move(target));
  }
  void setTimelineZoom(double zoom, const TimelineZoomAnchor& anchor,
                       const std::optional<TimelineZoomBase>& relativeTo = std::nullopt);
  void zoomTimelineIn();
  void zoomTimelineOut();
  void zoomTimelineToFit();
  bool showSafeZones() const { return showSafeZones_.value(); }
  void toggleSafeZones() { publish(showSafeZones_, !showSafeZones_.value()); }
  SafeZone safeZone() const { return safeZone_.value(); }
  void setSafeZone(SafeZone zone) { publish(safeZone_, zone); }

  const std::optional<std::filesystem::path>& lutFolder() const { return lutFolder_.value(); }
  const std::vector<LUTEntry>& lutEntries() const { return lutEntries_.value(); }
  void setLUTEntries(std::optional<std::filesystem::path> folder, std::vector<LUTEntry> entries) {
    publish(lutFolder_, std::move(folder));
    publish(lutEntries_, std::move(entries));
  }

  // --- Document -----------------------------------------------------------------------------
  std::optional<std::filesystem::path> projectURL;
  std::optional<std::filesystem::path> projectDocumentURL() const override { return projectURL; }
  const std::filesystem::path& recentsStoreURL() const { return recentsStoreURL_; }
  const std::vector<RecentEntry>& recents() const { return recents_.value(); }
  const platform::Published<std::vector<RecentEntry>>& recentsPublisher() const { return recents_; }
  // The pending debounced autosave: cancelled (not cleared) by the next request and by a save or
  // a flush that wrote; cleared once it has run, and by opening or restoring a document.
  std::optional<platform::CancellationToken> saveWork;

  // --- Document lifecycle (ViziState+Document.cpp) ----------------------------------------------
  // Writes of a document's project this far apart join one autosave.
  static constexpr platform::Clock::Duration autosaveDelay = std::chrono::milliseconds(500);
  // A document whose last stored form was at least this big is encoded for its autosave off the
  // main thread and written when that is done: at tens of megabytes (a long stabilized clip cut
  // into many pieces) the encoding alone takes longer than a person waits after an edit. One
  // such write runs at a time; the edits made meanwhile are written next, by one write.
  static constexpr std::size_t defaultOffMainAutosaveBytes = std::size_t{8} << 20;
  std::size_t offMainAutosaveBytes = defaultOffMainAutosaveBytes;
  // Where those autosaves are encoded and written: the shared worker pool unless set (a test
  // holds a write under way there). Must outlive every autosave posted to it.
  platform::Executor* backgroundAutosaveExecutor = nullptr;
  // Run by a background autosave that may write, under the write lock, just before it writes (a
  // test holds a write there, past its check). Taken when the autosave starts.
  std::function<void()> backgroundAutosaveMayWrite;
  using PublishPolicy = tamrin::PublishPolicy;
  // Every save names the project after the file, keeps the version it replaces in the history,
  // makes the file the open document, says "Saved …" and records it among the recents. None
  // fails towards its caller: a failure is a presented error (compare `lastError`).
  // The save panel's choice: refused when it is one of the project's own files.
  void saveProjectAtUserChosenDestination(const std::filesystem::path& url);
  void saveProject(const std::filesystem::path& url);
  // The tool adapter's save, through the scoped, staged output; `scopedParent` may be null.
  void saveProject(const std::filesystem::path& url, velka::ScopedParent* scopedParent, PublishPolicy publish);
  // Autosaves now when the project has a document. Like a save, a flush that wrote lets go of
  // the pending autosave; one that failed leaves it, and a background one, to go on.
  void flushPendingSave();
  // An autosave is due, waiting for the one under way, or being encoded or written.
  bool autosaveIsUnderWay() const { return autosaveIsPending(); }
  // The first failed autosave in a row alerts; the next ones only reach the status line, as does
  // the first when a failed save's alert for the same file and reason still stands.
  bool autosaveErrorAlerted = false;

  void newProject();
  void saveProjectOrPrompt();
  void presentSaveProjectPanel();
  void presentOpenProjectPanel();
  // The platform's panels, supplied by the views: the chosen file, or none when cancelled.
  std::function<std::optional<std::filesystem::path>(const std::string& suggestedFileName)> runSaveProjectPanel;
  std::function<std::optional<std::filesystem::path>()> runOpenProjectPanel;
  void openProject(const std::filesystem::path& url);
  void openProject(const std::filesystem::path& url, const std::function<VideoProject()>& load);
  // A person's open: the document is read and decoded off the main thread, so the window keeps
  // answering, and replaces the project when it arrives, unless a newer open, a new project or a
  // restored version came first. Its failure is shown as the open's above is.
  void openProjectInBackground(const std::filesystem::path& url);
  // The document a background open is reading, until it is installed, fails or is superseded.
  const std::optional<std::filesystem::path>& projectBeingOpened() const { return projectBeingOpened_; }
  // Where background opens read; the shared pool when none is set.
  platform::Executor* documentOpenExecutor = nullptr;
  // The two ends of an open that reads its document elsewhere: `prepareToOpenProject` before the
  // read (the open document's last edits reach its file), then the decoded project, or the
  // failure that read or decode came to, given to `finishOpeningProject`. What `load` above and
  // `finishOpeningProject` take is a decoded document: its numbers are not checked again.
  void prepareToOpenProject();
  void finishOpeningProject(const std::filesystem::path& url, std::optional<VideoProject> loaded,
                            const std::string& failure);
  // Work that would be lost with the project: something in it and no file to hold it.
  bool hasUntitledWork() const;
  // Whether a person's command may let the current project go: with untitled work, asks the
  // question the views supply (Save, Don't Save, Cancel) and says whether to go on. The panel
  // and recents commands ask for themselves; New and handed-over documents ask through their
  // callers. An agent's tools never ask.
  bool mayLetUntitledWorkGo();
  std::function<bool()> askAboutUntitledWork;
  // True when the snapshot replaced the document and the editor's project.
  bool restoreProjectVersion(const std::filesystem::path& snapshot);
  bool restoreProjectVersion(
      const std::filesystem::path& snapshot,
      const std::function<void(const std::string& bytes, const std::filesystem::path& document)>& writeRestoredData);
  void invalidateCaptionGeneration(const std::optional<std::string>& terminalReason);
  void invalidateBeatDetection();

  // --- Recents (ViziState+Recents.cpp) ----------------------------------------------------------
  // Reads the recents file off the main actor and publishes it there, merged with what was
  // recorded meanwhile.
  platform::Task<void> loadRecents();
  static std::vector<RecentEntry> recentsForPresentation(std::vector<RecentEntry> entries);
  void recordRecent(const std::filesystem::path& url, const std::string& name);
  // After a write that records no recent (an autosave): a listed document's entry follows the
  // new file, so a later rename or move still finds it; nothing else about the entry changes.
  void refreshRecentBookmark(const std::filesystem::path& url);
  // False (and an alert) when the document is no longer found, false and nothing more when the
  // person kept the untitled work; otherwise opening has started.
  bool openRecent(const RecentEntry& entry);
  void removeRecent(const RecentEntry& entry);
  static std::vector<RecentEntry> recentsRemoving(const RecentEntry& entry, std::vector<RecentEntry> from);
  void clearRecents();

  // --- Import and export state ----------------------------------------------------------------
  const ImportRemuxGate::Snapshot& importRemuxQueue() const { return importRemuxQueue_.value(); }
  const std::vector<ImportJobStatus>& importJobs() const { return importJobs_.value(); }
  void setImportJobs(std::vector<ImportJobStatus> jobs) { publish(importJobs_, std::move(jobs)); }
  std::optional<ImportJobStatus> latestImportJob() const;
  std::optional<std::string> importQueueStatusText() const;
  static std::optional<std::string> importQueueStatusText(const ImportRemuxGate::Snapshot& snapshot,
                                                          const std::optional<std::string>& localeID);

  // --- Media import (ViziState+ImportJobs.cpp, +ClipImport, +AudioImport, +OverlayImport) -----
  // At most this many job records are kept, unless more are still running.
  static constexpr std::size_t maxImportJobs = 8;
  platform::UUID appendImportJob(std::vector<std::filesystem::path> sourceURLs);
  void setImportCanonicalizationPhase(ImportCanonicalizationPhase phase, const platform::UUID& jobID);
  void cancelImportJob(const platform::UUID& jobID);
  void retryImportJob(const platform::UUID& jobID);
  void revealImportJobSource(const platform::UUID& jobID);
  // The running import tasks by job id; a task leaves when it ends.
  std::map<platform::UUID, platform::CancellationToken> importTasks;
  // How a file is shown selected in the file manager; by default the desktop's file manager,
  // asked off the main actor.
  std::function<void(const std::filesystem::path&)> revealFileInFileManager;
  // The remuxer of the imports the editor starts by itself (panels, retries); by default a new
  // DefaultImportRemuxer each time.
  std::function<std::shared_ptr<ImportRemuxing>()> makeImportRemuxer;

  // One file that passed the clip import's probe.
  struct ProbedImport {
    MediaReference source;
    platform::CMTime dur;
    std::optional<platform::CGSize> displaySize;
    std::optional<platform::CGSize> naturalSize;
    std::optional<platform::CGAffineTransform> xf;
    std::optional<float> nominalRate;
    platform::CMTime sourceStart = platform::kCMTimeZero;  // where the clip starts in the file
  };
  // A background job: canonicalise, probe, then add what passed to the main lane in one undo
  // step. An empty list only calls `onFinish`.
  void importClips(std::vector<std::filesystem::path> urls, std::shared_ptr<ImportRemuxing> remuxer,
                   std::optional<platform::CMTime> startingAt, std::function<void()> onFinish = {});
  std::vector<platform::UUID> placeImportedClips(const std::vector<ProbedImport>& probed,
                                                 const std::optional<platform::CMTime>& startingAt);

  // Audio clips onto audio lanes: no job, no remux, no conform.
  enum class MissingAudioLanePolicy { reject, fallBackToFirst };
  void presentAudioPanel(std::optional<int> trackIndex);
  bool completeAudioPickerSelection(std::vector<std::filesystem::path> urls,
                                    const std::optional<platform::UUID>& targetTrackID);
  void addAudioClips(std::vector<std::filesystem::path> urls, int toTrackIndex, const platform::CMTime& at);
  void addAudioClips(std::vector<std::filesystem::path> urls, const std::optional<platform::CMTime>& startingAt);
  void detachAudioFromSelected();

  // Overlay clips from the playhead, and video clips onto one chosen lane.
  void presentOverlayPanel();
  void addOverlayClips(std::vector<std::filesystem::path> urls, std::shared_ptr<ImportRemuxing> remuxer);
  void presentVideoPanel(int trackIndex);
  void addVideoClips(std::vector<std::filesystem::path> urls, int toTrackIndex, const platform::CMTime& at,
                     std::shared_ptr<ImportRemuxing> remuxer);
  void presentImportPanel();

  // Swaps the selected video clip's file, keeping its place, length and speed; applied only
  // while the document and the selection are as they were at the request. A newer request
  // supersedes an older one.
  void presentReplaceClipPanel();
  void replaceSelectedClipSource(const std::filesystem::path& url);
  const std::uint64_t& replaceSourceGeneration = replaceSourceRuns_.generation();
  const std::optional<platform::CancellationToken>& replaceSourceTask = replaceSourceRuns_.task();

  bool isExporting() const { return export_->isExporting.value(); }
  double exportProgress() const { return export_->exportProgress.value(); }
  ExportController::ExportCodecChoice exportCodec() const { return export_->exportCodec.value(); }
  void setExportCodec(ExportController::ExportCodecChoice codec) { export_->setExportCodec(codec); }
  double exportBitrateMbps() const { return export_->exportBitrateMbps.value(); }
  void setExportBitrateMbps(double mbps) { export_->setExportBitrateMbps(mbps); }
  ShareTarget shareTarget() const { return export_->shareTarget.value(); }
  void setShareTarget(ShareTarget target) { export_->setShareTarget(target); }
  const std::optional<std::filesystem::path>& lastExportURL() const { return export_->lastExportURL.value(); }
  const std::optional<std::string>& exportETA() const { return export_->exportETA.value(); }
  // --- Export range and commands (ViziState+ExportRange.cpp) --------------------------------
  enum class ExportMarkEdge { markIn, markOut };
  // At `time`, or at the playhead; the two marks swap when the new one passes the other.
  void setExportMark(ExportMarkEdge edge, std::optional<platform::CMTime> time = std::nullopt);
  void clearExportRange();
  void cancelExport();
  void revealLastExportInFinder() { export_->revealLastExportInFinder(); }
  void shareLastExport() { export_->shareLastExport(); }
  bool isBuildingPreviewProxy() const { return previewProxy.isBuildingPreviewProxy.value(); }

  // --- Measures ---------------------------------------------------------------------------
  std::int32_t fps() const { return project().fps; }
  platform::CMTime frameDuration() const { return project().frameDuration(); }
  double frameRate() const;
  bool canPaste() const { return timelineClipboard.canPaste(); }
  bool canPasteStyle() const { return styleClipboard_.has_value(); }
  std::optional<std::string> copiedStyleSourceName() const;

  // --- Controllers --------------------------------------------------------------------------
  ExportController& exportController() { return *export_; }
  PlaybackController& playback() override { return *playback_; }
  WaveformStore waveforms;
  PreviewProxyController previewProxy;
  TimelineClipboardController timelineClipboard;
  TimelineMarkerController timelineMarkers;
  TimelineTransitionController timelineTransitions;
  TimelineCutController timelineCuts;
  TimelineDeleteController timelineDeletion;
  TimelineDragController timelineDrag;
  CaptionController caption;
  StabilizationController stabilization;
  TrackingController tracking;
  TitlePinTargetController pinTarget;
  PunchAnchorPickController punchPick;
  BeatController beat;
  AutoViziController autoVizi;
  FastViziController fastVizi;
  TrendCutGalleryController trendCut;

  // --- Timeline commands (forwarded to their controllers) -----------------------------------
  VideoProject previewMove(const platform::UUID& clipID, const platform::CMTime& to) const {
    return timelineDrag.previewMove(clipID, to);
  }
  VideoProject previewTrimStart(const platform::UUID& clipID, const platform::CMTime& to) const {
    return timelineDrag.previewTrimStart(clipID, to);
  }
  VideoProject previewTrimEnd(const platform::UUID& clipID, const platform::CMTime& to) const {
    return timelineDrag.previewTrimEnd(clipID, to);
  }
  platform::CMTime snapTolerance(double pixelsPerSecond, double pixels) const {
    return timelineDrag.snapTolerance(pixelsPerSecond, pixels);
  }
  VideoProject snappedMove(const platform::UUID& clipID, const platform::CMTime& to, double pps, bool bypass,
                           std::optional<int> targetTrack) {
    return timelineDrag.snappedMove(clipID, to, pps, bypass, targetTrack);
  }
  platform::CMTime snappedCrossLaneStart(const platform::UUID& clipID, const platform::CMTime& to, int targetTrack,
                                         double pps, bool bypass) {
    return timelineDrag.snappedCrossLaneStart(clipID, to, targetTrack, pps, bypass);
  }
  VideoProject snappedTrimStart(const platform::UUID& clipID, const platform::CMTime& to, double pps, bool bypass) {
    return timelineDrag.snappedTrimStart(clipID, to, pps, bypass);
  }
  VideoProject snappedTrimEnd(const platform::UUID& clipID, const platform::CMTime& to, double pps, bool bypass) {
    return timelineDrag.snappedTrimEnd(clipID, to, pps, bypass);
  }
  void commitDrag(VideoProject project) { timelineDrag.commitDrag(std::move(project)); }
  void commitMoveToTrack(const platform::UUID& clipID, int destTrackIndex, const platform::CMTime& to) {
    timelineDrag.commitMoveToTrack(clipID, destTrackIndex, to);
  }
  void splitAtPlayhead() { timelineCuts.splitAtPlayhead(); }
  void splitAtPlayhead(const platform::CMTime& time) { timelineCuts.splitAtPlayhead(time); }
  bool splitAtPlayheadReportingEffect(const std::optional<platform::CMTime>& time,
                                      const std::optional<platform::UUID>& targetingClipID) {
    return timelineCuts.splitAtPlayheadReportingEffect(time, targetingClipID);
  }
  void splitAllAtPlayhead() { timelineCuts.splitAllAtPlayhead(); }
  void bladeCut(double seconds, std::optional<int> trackIndex) { timelineCuts.bladeCut(seconds, trackIndex); }
  void bladeCutAudio(double seconds, std::optional<int> trackIndex) { timelineCuts.bladeCutAudio(seconds, trackIndex); }
  // Without ids: the selection, track by track and each track's clips in order.
  void deleteSelected(bool ripple, const std::optional<std::vector<platform::UUID>>& ids = std::nullopt);
  void closeGapsOnTrack() { timelineDeletion.closeGapsOnTrack(); }
  void copySelected() { timelineClipboard.copySelected(); }
  void paste() { timelineClipboard.paste(); }
  void duplicateSelected() { timelineClipboard.duplicateSelected(); }
  void addMarkerAtPlayhead(MarkerKind kind, const std::string& label) { timelineMarkers.addMarkerAtPlayhead(kind, label); }
  void removeMarker(const platform::UUID& id) { timelineMarkers.removeMarker(id); }
  void removeMarkerAtPlayhead() { timelineMarkers.removeMarkerAtPlayhead(); }
  bool removeMarkerReportingEffect(const platform::CMTime& time, bool movePlayheadOnSuccess) {
    return timelineMarkers.removeMarkerReportingEffect(time, movePlayheadOnSuccess);
  }
  void clearMarkers() { timelineMarkers.clearMarkers(); }
  void addMarkersFromBeats() { timelineMarkers.addMarkersFromBeats(); }
  void cutClipsAtMarkers() { timelineMarkers.cutClipsAtMarkers(); }
  void jumpToNextMarker() { timelineMarkers.jumpToNextMarker(); }
  void jumpToPreviousMarker() { timelineMarkers.jumpToPreviousMarker(); }

  // --- Timeline switches, transitions and queries ---------------------------------------------
  // Each flips its switch in one change of the published value.
  void toggleRipple() { publish(rippleEnabled_, !rippleEnabled_.value()); }
  void toggleBlade() { publish(bladeMode_, !bladeMode_.value()); }
  platform::Published<bool>& rippleEnabledPublisher() { return rippleEnabled_; }
  platform::Published<bool>& bladeModePublisher() { return bladeMode_; }
  void addCrossDissolveToSelected() { timelineTransitions.addCrossDissolveToSelected(); }
  // A negative length is none; a non-finite one changes nothing.
  void setInspectorSelectedTransitions(double seconds);
  void clearSelectedTransition(const std::optional<std::vector<platform::UUID>>& ids = std::nullopt);
  void applyInspectorTransitionToSelectedCuts(TransitionKind kind,
                                              const std::optional<std::vector<platform::UUID>>& ids = std::nullopt);
  void setSelectedTransition(TransitionKind kind, const platform::CMTime& duration,
                             const std::optional<std::vector<platform::UUID>>& ids = std::nullopt);
  void applyTransitionToAllCuts(TransitionKind kind) { timelineTransitions.applyTransitionToAllCuts(kind); }
  void clearAllTransitions() { timelineTransitions.clearAllTransitions(); }
  std::optional<platform::UUID> clipID(const platform::CMTime& time, int onTrack) const;
  std::optional<VideoTrack::Kind> trackKind(const platform::UUID& clipID) const;

  // --- Titles and stickers ------------------------------------------------------------------
  std::optional<Title> selectedTitle() const;
  std::optional<Sticker> selectedSticker() const;
  std::optional<Sticker> sticker(const platform::UUID& id) const;
  bool hasOverlayLane() const { return !project().titles.empty() || !project().stickers.empty(); }
  // Titles and stickers share one lane.
  int overlayLaneCount() const { return 1; }
  // "Title" at the playhead for 3 s, selected.
  void addTitle();
  void removeTitle(const platform::UUID& id);
  // The style's look fields onto the title (its text, timing, pin and offset stay), with the
  // status "Applied “%@” style"; an unknown title changes nothing and says nothing.
  void applyTitleStyle(const TitleStyle& style, const platform::UUID& titleID);
  // Starts and durations land on whole project frames; a duration is at least one frame.
  // Non-finite seconds change nothing.
  void setTitleStart(const platform::UUID& id, double seconds);
  void setTitleDuration(const platform::UUID& id, double seconds);
  // Asks for an image file and adds it as a sticker.
  void presentStickerPanel();
  // Reads the image off the main actor, at the size the canvas draws it from (a phone's
  // 48-megapixel photo takes a second to decode), then adds the sticker at the playhead of the
  // call, selected, as one edit. Only a regular image file the image layer reads within its byte
  // and pixel caps becomes a sticker; anything else says "Couldn't read %@" and changes nothing.
  // Completes with whether it was added. An undo or redo meanwhile does not keep it out; another
  // document opened meanwhile (open, new, a restored version) does, and the status line says so.
  platform::Task<bool> addSticker(const std::filesystem::path& file);
  // An edit that leaves a number non-finite is not written.
  void updateSticker(const platform::UUID& id, const std::function<void(Sticker&)>& edit);
  void removeSticker(const platform::UUID& id);
  void setStickerStart(const platform::UUID& id, double seconds);
  void setStickerDuration(const platform::UUID& id, double seconds);
  // Byte and pixel caps of sticker images (the image layer's own by default).
  std::size_t stickerMaxFileBytes = platform::StillImageReader::kDefaultMaxFileBytes;
  std::size_t stickerMaxPixels = platform::StillImageReader::kDefaultMaxPixels;

  // --- Clip style -----------------------------------------------------------------------------
  void copySelectedClipStyle();
  void pasteStyleToAllClips(const ClipStyleComponents& components);
  void pasteStyleToLane(const ClipStyleComponents& components);

  // --- Canvas ---------------------------------------------------------------------------------
  std::optional<AspectPreset> currentAspectPreset() const;
  // A new size frames every video clip still at "Original" to fill it.
  void setAspectPreset(AspectPreset preset);
  void fitAllClips(ClipTransform::FitMode mode);

  // --- Inspector batch setters ----------------------------------------------------------------
  // Every setter reaches the selected clips its domain accepts, writes once and only when
  // something changed, and refuses a non-finite number (nothing is written). Each returns the
  // batch result: whether the project changed.
  using GradeField = double GlobalAdjustments::*;
  using HSLField = double HSLBand::*;
  bool setInspectorClipFrameFill(ClipCompositorInstructions::FrameFill fill);
  bool setInspectorOpacity(double value);
  bool setInspectorBlendMode(BlendMode mode);
  bool setInspectorGrade(GradeField field, double value);
  bool setInspectorHSL(HSLField field, HSLAdjustments::Band band, double value);
  bool setInspectorToneCurve(const ToneCurve& curve);
  bool setInspectorInputSpace(const InputColorSpace& space,
                              const std::optional<std::vector<platform::UUID>>& ids = std::nullopt);
  // Only a file inside the input-LUT store; any other path changes nothing.
  bool setInspectorInputLUT(const std::filesystem::path& file,
                            const std::optional<std::vector<platform::UUID>>& ids = std::nullopt);
  bool clearInspectorLook();
  bool setInspectorLookAmount(double amount);
  bool setInspectorAudioVolume(double volume);
  bool setInspectorMuted(bool muted);
  // The length on the project's frame grid; negative is none.
  bool setInspectorFadeIn(double seconds);
  bool setInspectorFadeOut(double seconds);

  // --- Local grade, looks and the LUT folder --------------------------------------------------
  std::optional<ClipLocalGrade> selectedClipLocalGrade() const;
  // Creates (default mask, neutral grade), reshapes (keeping centre, angle, softness, inversion
  // and the grade) or, with nothing, removes the local grade of the selected video clips.
  bool setLocalGradeShape(std::optional<ClipMask::Kind> kind);
  // These four edit existing local grades only.
  bool updateLocalGradeMask(const std::function<void(ClipMask&)>& edit);
  bool setLocalGrade(GradeField field, double value);
  bool setLocalGradeHSL(HSLField field, HSLAdjustments::Band band, double value);
  bool setLocalGradeToneCurve(const ToneCurve& curve);
  // The look at amount 1: a built-in look is stored by its bare file name, any other file by its
  // path, and only when that file is a `.cube` the guarded loader reads. True when the project
  // changed.
  bool applyInspectorLook(const LUTEntry& entry, const std::optional<std::vector<platform::UUID>>& ids = std::nullopt);
  void presentApplyLookPanel();
  // The folder becomes readable for looks; its `.cube` files are listed.
  void chooseLUTFolder(const std::filesystem::path& folder);
  void presentLUTFolderPanel();

  // --- Tracks, enabling and picture-in-picture --------------------------------------------------
  void toggleTrackMute(VideoTrack::Kind kind);
  void toggleTrackSolo(VideoTrack::Kind kind);
  void toggleTrackHidden(VideoTrack::Kind kind);
  bool trackIsMuted(VideoTrack::Kind kind) const;
  bool trackIsSoloed(VideoTrack::Kind kind) const;
  bool trackIsHidden(VideoTrack::Kind kind) const;
  void toggleTrackMute(int trackIndex);
  void toggleTrackSolo(int trackIndex);
  void toggleTrackHidden(int trackIndex);
  bool trackIsMuted(int trackIndex) const;
  bool trackIsSoloed(int trackIndex) const;
  bool trackIsHidden(int trackIndex) const;
  bool hasAudioClips() const;
  int audioTrackCount() const;
  std::vector<int> audioTrackIndices() const;
  int videoTrackCount() const;
  int overlayVideoTrackCount() const;
  bool hasOverlayClips() const;
  void addVideoTrack();
  void addAudioTrack();
  void removeTrack(int index);
  bool selectedClipIsEnabled() const;
  void toggleInspectorSelectedClipsEnabled();
  void makeSelectedClipOverlay();
  // The inset a clip gets on the picture-in-picture lane, unless the user already framed it.
  static void applyDefaultPiPInset(VideoClip& clip);
  // Onto the first overlay video track, which is appended when there is none.
  static void insertIntoOverlayTrack(VideoProject& project, const VideoClip& clip);

  // --- Effects --------------------------------------------------------------------------------
  // One new effect, the same identifier on every selected video clip.
  void addInspectorEffect(ClipEffectKind kind);
  bool removeInspectorEffect(const platform::UUID& id);
  bool setInspectorEffectAmount(const platform::UUID& id, double amount);

  // --- Clip geometry and motion (ViziState+ClipGeometry.cpp) -----------------------------------
  // A clip with transform keyframes is edited by a key at the playhead, any other clip in its
  // static transform. Each command writes once, and only when something changed.
  KenBurnsPreset selectedClipMotion() const;
  ClipTransform currentEditTransform() const;
  ClipTransform editedGeometry(const VideoClip& clip) const;
  platform::CMTimeRange composedSpan(const VideoClip& clip) const;
  platform::CMTime editInstant(const VideoClip& clip, const platform::CMTime& at) const;
  // The clip's track with a key at `relative` holding what the clip shows there; a clip without
  // a track is seeded so that its look elsewhere stays as it was.
  static KeyframeTrack<ClipTransform> trackAddingKeyframe(const VideoClip& clip, const platform::CMTime& relative,
                                                          const platform::CMTimeRange& span);
  void setInspectorClipMotion(KenBurnsPreset preset);
  void setInspectorClipFitMode(ClipTransform::FitMode mode);
  // A non-finite value writes nothing.
  void setInspectorClipGeometry(ClipTransform::ReframeField field, double value);
  // Clamped to 0.25…4 (not a number: 4).
  void setInspectorClipScale(double scale);
  void publishAsOwnUndoStep(const std::function<void()>& body);
  ClipTransform renderedGeometry(const VideoClip& clip) const;
  std::optional<platform::CGSize> clipSourceSize(const VideoClip& clip) const { return clip.displaySize(); }

  // --- Crop and its live preview (ViziState+ClipCrop.cpp) -----------------------------------------
  struct PreparedCropEdit {
    VideoClip clip;
    std::vector<ClipTransform> written;
    bool operator==(const PreparedCropEdit&) const = default;
  };
  using PreparedCropEdits = std::map<platform::UUID, PreparedCropEdit>;
  using ClipIDs = std::optional<std::vector<platform::UUID>>;
  void setInspectorClipCrop(ClipTransform::CropEdge edge, double value);
  bool setInspectorClipCropAspect(std::optional<ClipTransform::CropAspect> aspect, const ClipIDs& ids = std::nullopt);
  void resetInspectorClipCrop(const ClipIDs& ids = std::nullopt);
  // All or nothing: refused (false, nothing written) without targets, for a request naming
  // nothing, when a target lacks the size its locked aspect needs or cannot host the aspect.
  bool applyCropRequest(const ClipTransform::CropRequest& request, const ClipIDs& ids, bool ownUndoStep);
  std::vector<VideoClip> unmeasuredCropTargets(const std::vector<platform::UUID>& ids,
                                               const ClipTransform::CropRequest& request) const;
  std::vector<VideoClip> cropTargetsRefusingAspect(const std::vector<platform::UUID>& ids,
                                                   ClipTransform::CropAspect aspect) const;
  // Measures the clip's source in a task and stores its display size, unless the document, the
  // clip or its source changed meanwhile. No undo step.
  void stampSourceNaturalSize(const platform::UUID& id);
  PreparedCropEdits preparedCropEdit(const ClipTransform::CropRequest& request,
                                     const std::vector<platform::UUID>& ids) const;
  bool publishCropEdit(const PreparedCropEdits& prepared, bool ownUndoStep);
  std::optional<ClipTransform> previewCropGeometry(const ClipTransform::CropRequest& request,
                                                   const platform::UUID& id) const;
  bool canAdjustCrop(const platform::UUID& id);
  bool isCropEditingContext(const platform::UUID& id) const;
  // A clip pauses playback and shows that clip uncropped; none ends it (playback stays paused).
  bool setCropPreviewSuspension(const std::optional<platform::UUID>& id);
  void endCropPreviewIfContextLeft();
  std::optional<platform::UUID> cropPreviewSuspendedClipID() const { return playback_->cropSuspendedClipID.value(); }

  // --- Transform keyframes (ViziState+TransformKeyframes.cpp) ---------------------------------------
  void addTransformKeyframeAtPlayhead();
  void promoteKenBurnsToKeyframes();
  void removeTransformKeyframe(std::ptrdiff_t index);
  void setKeyframeEasing(std::ptrdiff_t index, KeyframeEasing easing);
  void clearTransformKeyframes();
  void moveTransformKeyframe(std::ptrdiff_t index, double relSeconds);
  void seekToSelectedClipRel(double seconds);

  // --- Scalar keyframe lanes (ViziState+EffectKeyframes.cpp) ----------------------------------------
  struct ScalarKeyframeLane {
    enum class Kind { effectAmount, volume, opacity };
    Kind kind = Kind::volume;
    platform::UUID effectID;  // only for effectAmount
    static ScalarKeyframeLane effectAmount(const platform::UUID& id) { return {Kind::effectAmount, id}; }
    static ScalarKeyframeLane volume() { return {Kind::volume, {}}; }
    static ScalarKeyframeLane opacity() { return {Kind::opacity, {}}; }
    bool operator==(const ScalarKeyframeLane& o) const {
      return kind == o.kind && (kind != Kind::effectAmount || effectID == o.effectID);
    }
  };
  std::optional<KeyframeTrack<double>> selectedClipVolumeKeyframes() const;
  bool selectedClipHasVolumeEnvelope() const;
  std::optional<KeyframeTrack<double>> selectedClipOpacityKeyframes() const;
  bool selectedClipHasOpacityEnvelope() const;
  bool selectedClipHasAnyKeyframes() const;
  void addScalarKeyframeAtPlayhead(const ScalarKeyframeLane& lane);
  void removeScalarKeyframe(const ScalarKeyframeLane& lane, std::ptrdiff_t index);
  void clearScalarKeyframes(const ScalarKeyframeLane& lane);
  void moveScalarKeyframe(const ScalarKeyframeLane& lane, std::ptrdiff_t index, double relSeconds);
  void setScalarKeyframeEasing(const ScalarKeyframeLane& lane, std::ptrdiff_t index, KeyframeEasing easing);
  void addVolumeKeyframeAtPlayhead() { addScalarKeyframeAtPlayhead(ScalarKeyframeLane::volume()); }
  void removeVolumeKeyframe(std::ptrdiff_t index) { removeScalarKeyframe(ScalarKeyframeLane::volume(), index); }
  void clearVolumeKeyframes() { clearScalarKeyframes(ScalarKeyframeLane::volume()); }
  void moveVolumeKeyframe(std::ptrdiff_t index, double relSeconds) {
    moveScalarKeyframe(ScalarKeyframeLane::volume(), index, relSeconds);
  }
  void addOpacityKeyframeAtPlayhead() { addScalarKeyframeAtPlayhead(ScalarKeyframeLane::opacity()); }
  void removeOpacityKeyframe(std::ptrdiff_t index) { removeScalarKeyframe(ScalarKeyframeLane::opacity(), index); }
  void clearOpacityKeyframes() { clearScalarKeyframes(ScalarKeyframeLane::opacity()); }
  void moveOpacityKeyframe(std::ptrdiff_t index, double relSeconds) {
    moveScalarKeyframe(ScalarKeyframeLane::opacity(), index, relSeconds);
  }

  // --- Inspector speed (ViziState+SpeedEdits.cpp) ---------------------------------------------
  // A speed change is planned at once and committed by a task once its sources are measured,
  // and only while the editor still matches what the request was made against. Every start and
  // every cancel voids the request before it.
  InspectorSpeedRampAvailability selectedSpeedRampAvailability() const;
  bool canEditSelectedSpeedRamp() const { return isAvailable(selectedSpeedRampAvailability()); }
  bool isChangingInspectorSpeed() const { return isChangingInspectorSpeed_.value(); }
  void setInspectorSpeed(double rate);
  void enableInspectorSpeedRamp();
  void setInspectorSpeedPointRate(const platform::CMTime& at, double rate);
  void setInspectorSpeedPointEasing(const platform::CMTime& at, KeyframeEasing easing);
  void moveInspectorSpeedPoint(const platform::CMTime& from, const platform::CMTime& to);
  void removeInspectorSpeedPoint(const platform::CMTime& at);
  void clearInspectorSpeedRamp();
  void addOrUpdateInspectorSpeedPointAtPlayhead(double rate);
  void cancelInspectorSpeedChange();
  static std::string inspectorSpeedRampStatus(const InspectorSpeedEditPlanError& error);
  std::optional<platform::CancellationToken> inspectorSpeedTask;
  std::uint64_t inspectorSpeedGeneration() const { return inspectorSpeedGeneration_; }

  // --- Progress bar ----------------------------------------------------------------------------
  struct ProgressOverlayField {
    enum class Kind { color, height };
    Kind kind = Kind::height;
    RGBColor color;
    double height = 0;
    static ProgressOverlayField colorField(RGBColor c) { return {Kind::color, c, 0}; }
    static ProgressOverlayField heightField(double h) { return {Kind::height, {}, h}; }
    bool operator==(const ProgressOverlayField&) const = default;
  };
  bool hasProgressOverlay() const;
  std::optional<ProgressOverlay> progressOverlayStyle() const;
  void setProgressOverlayEnabled(bool enabled);
  // A non-finite colour component or height changes nothing.
  void setProgressOverlay(const ProgressOverlayField& field);

  // --- Panels ---------------------------------------------------------------------------------
  // The window's open panels; without one every panel counts as cancelled.
  std::shared_ptr<FileChooser> fileChooser;

  // --- Source providers and gates (replaceable) ---------------------------------------------
  SourceProviders::BoundsProvider mediaSourceBoundsProvider = MediaSourceProbe::bounds;
  // Sizes used instead of measuring a source, by its reference.
  std::optional<std::unordered_map<MediaReference, platform::CGSize, MediaReferenceHash>> mediaNaturalSizeOverride;
  std::optional<SourceProviders::Gate> relinkVerificationGate;
  std::optional<SourceProviders::Gate> sourceMeasurementGate;
  std::optional<platform::CancellationToken> sourceMeasurementTaskForTesting;
  SourceProviders::PreparationProvider replacementSourcePreparationProvider =
      SourceProviders::defaultReplacementSourcePreparation;

  // --- Feature facades ----------------------------------------------------------------------
  bool isGeneratingCaptions() const { return caption.isGeneratingCaptions.value(); }
  bool hasCaptions() const { return caption.hasCaptions(); }
  const std::optional<std::string>& lastCaptionError() const { return caption.lastCaptionError.value(); }
  CaptionStartResult generateCaptions(std::shared_ptr<SpeechTranscribing> transcriber) {
    return caption.generateCaptions(std::move(transcriber));
  }
  CaptionStartResult generateCaptions() { return caption.generateCaptions(); }
  void updateCaption(const platform::UUID& id, const std::string& text) { caption.updateCaption(id, text); }
  void cancelCaptions() { caption.cancelCaptions(); }
  void clearCaptions() { caption.clearCaptions(); }
  void updateCaptionStyle(const std::function<void(CaptionStyle&)>& edit) { caption.updateCaptionStyle(edit); }
  bool isStabilizing() const { return stabilization.isStabilizing.value(); }
  double stabilizationProgress() const { return stabilization.stabilizationProgress.value(); }
  bool stabilizationTripod() const { return stabilization.stabilizationTripod.value(); }
  bool canStabilize() const { return stabilization.canStabilize(); }
  void analyzeStabilization(std::shared_ptr<StabilizationAnalyzing> analyzer) {
    stabilization.analyzeStabilization(std::move(analyzer));
  }
  void cancelStabilization() { stabilization.cancelStabilization(); }
  void setStabilizationStrength(double strength) { stabilization.setStabilizationStrength(strength); }
  void setStabilizationEnabled(bool enabled) { stabilization.setStabilizationEnabled(enabled); }
  void setStabilizationTripod(bool tripod) { stabilization.setStabilizationTripod(tripod); }
  void removeStabilization() { stabilization.removeStabilization(); }
  // Starts the search for the music bed's most energetic stretch of `targetDuration`; a new
  // request, or a replaced document, drops the answer of the one before.
  void suggestMusicSection(const platform::CMTime& targetDuration, std::shared_ptr<MusicSectionSuggesting> suggester);
  bool isSuggestingMusicSection() const;
  // --- Music bed (ViziState+Music.cpp) ------------------------------------------------------------
  // A new song or in-point voids the running suggestion and the running tempo detection.
  void setMusic(const std::filesystem::path& url);
  // The open panel for one sound file; a confirmed file becomes the music bed.
  void presentMusicPanel();
  void removeMusic();
  // Gain and duck amount are limited to 0…1 (not a number: 1); without a bed nothing happens.
  void setMusicGain(double gain);
  void setMusicSourceStart(const platform::CMTime& start);
  void setMusicDucking(bool ducks);
  void setMusicDuckAmount(double amount);
  void cancelMusicSectionSuggestion() { invalidateMusicSectionSuggestion(); }
  // Ends the suggestion run and takes its progress text down, unless a later run started.
  void invalidateMusicSectionSuggestion();
  std::uint64_t musicSectionSuggestionGeneration() const { return musicSectionSuggestionGeneration_; }

  // --- Vizi, beat and templates (ViziState+Vizi.cpp) ---------------------------------------------
  bool isDetectingBPM() const { return beat.isDetectingBPM.value(); }
  BeatController::BeatCutInterval beatCutInterval() const { return beat.beatCutInterval.value(); }
  void setBeatCutInterval(BeatController::BeatCutInterval interval) { beat.setBeatCutInterval(interval); }
  void tapTempo() { beat.tapTempo(); }
  void setBPM(double bpm) { beat.setBPM(bpm); }
  void autoDetectBPM(std::shared_ptr<TempoEstimating> estimator = std::make_shared<DefaultTempoEstimator>()) {
    beat.autoDetectBPM(std::move(estimator));
  }
  void clearBeatGrid() { beat.clearBeatGrid(); }
  bool isGeneratingVizi() const { return autoVizi.isGeneratingVizi.value(); }
  const std::vector<ViziStyle>& bundledStyles() const { return autoVizi.bundledStyles.value(); }
  const std::vector<ViziTemplate>& bundledTemplates() const { return autoVizi.bundledTemplates.value(); }
  int selectedStyleIndex() const { return autoVizi.selectedStyleIndex.value(); }
  void setSelectedStyleIndex(int index) { autoVizi.setSelectedStyleIndex(index); }
  int selectedTemplateIndex() const { return autoVizi.selectedTemplateIndex.value(); }
  void setSelectedTemplateIndex(int index) { autoVizi.setSelectedTemplateIndex(index); }
  void generateVizi(const ViziStyle& style) { autoVizi.generateVizi(style); }
  void generateVizi(const ViziStyle& style, const std::vector<VideoClip>& sources, std::optional<double> targetSeconds) {
    autoVizi.generateVizi(style, sources, targetSeconds);
  }
  void generateSelectedVizi() { autoVizi.generateSelectedVizi(); }
  void applyTemplate(const ViziTemplate& viziTemplate) { autoVizi.applyTemplate(viziTemplate); }
  void applySelectedTemplate() { autoVizi.applySelectedTemplate(); }
  void presentSaveTemplatePanel() { autoVizi.presentSaveTemplatePanel(); }
  void presentLoadTemplatePanel() { autoVizi.presentLoadTemplatePanel(); }
  bool applyManualCut(const std::vector<VideoClip>& clips) { return fastVizi.applyManualOrder(clips); }
  std::optional<HighlightsTemplate::BuildError> applyHighlightsTemplate(const std::vector<VideoClip>& orderedClips,
                                                                       double targetSeconds) {
    return fastVizi.applyHighlightsTemplate(orderedClips, targetSeconds);
  }
  const std::vector<TrendCutTemplate>& trendCutTemplates() const { return trendCut.templates.value(); }
  bool applyTrendCut(const TrendCutTemplate& cut) { return trendCut.apply(cut); }
  static constexpr HighlightsTemplate::ClipCountRange highlightsClipCountRange = HighlightsTemplate::clipCountRange;
  // Video tracks, overlays included, ascending.
  std::vector<int> videoTrackIndices() const;
  // Cuts at the beat grid's beats (every beat, every second or every bar, at most 400 times) the
  // selected clip's lane, or every video lane; linked clips are split with their group.
  void cutOnBeats(bool selectedLaneOnly);
  // At most this many cut times; longer timelines are thinned evenly.
  static constexpr std::size_t maximumBeatCuts = 400;
  // The plan of the current project, built once per project revision.
  const CompositionPlan& currentCompositionPlan() override;
  // How a plan is built; replaceable so that a caller can count or substitute the building.
  std::function<CompositionPlan(const VideoProject&, bool)> compositionPlanBuilder = CompositionPlan::make;
  // What the inspector's pin section shows for the title now: the project, the playhead, both pin
  // controllers and the live identity of the pinned clip's file.
  TitlePinPresentation::Phase titlePinPhase(const platform::UUID& titleID);
  // The two pin controllers reduced to one title.
  TitlePinPresentation::ControllerState titlePinControllerState(const platform::UUID& titleID) const;
  // What a confirmed pin target is tracked with; replaceable so that a caller can drive the run.
  std::shared_ptr<TrackingAnalyzing> trackingAnalyzer = std::make_shared<DefaultTrackingAnalyzer>();
  std::shared_ptr<const TrackingSourceIdentityProviding> trackingIdentityProvider =
      std::make_shared<DefaultTrackingSourceIdentityProvider>();

  // --- Relinking missing media (ViziState+MediaRelink.cpp) -------------------------------------
  // Relinking and consolidating share one maintenance slot: a start while a job runs is ignored.
  // Every rewrite of references follows a history snapshot of the saved document and is one undo
  // step of its own.
  std::vector<MediaRelink::MissingReference> missingMediaReferences() const;
  // A clip is selected and its source does not resolve.
  bool selectedClipSourceMissing() const;
  void presentRelinkPanelForSelectedClip();
  void relinkSelectedClip(const std::filesystem::path& url);
  void presentBatchRelinkPanel();
  void relinkMissingMedia(const std::filesystem::path& folder);
  static std::string relinkStatusText(std::int64_t matched, std::int64_t missing, std::int64_t contentMismatches,
                                      std::int64_t ambiguous, std::int64_t unverifiable,
                                      const std::optional<std::string>& localeID);
  bool mediaMaintenanceTaskForTesting() const { return mediaMaintenanceTask_.has_value(); }

  // --- Managed media store (ViziState+ManagedMedia.cpp, +MediaConsolidation.cpp) ---------------
  // The store's collector, armed once at launch; without it nothing is registered and nothing is
  // consolidated.
  void armManagedMediaGC(const std::filesystem::path& storeDirectory);
  bool managedMediaGCEnabled() const { return managedMediaGC != nullptr; }
  std::shared_ptr<ManagedMediaGC> managedMediaGC;
  // Project paths (links resolved) this editor state has seen enter the register.
  std::set<std::string> registeredProjectPaths;
  // A saved, autosaved, opened or restored document that refers to store artefacts enters the
  // register in the background.
  void registerKnownProjectIfNeeded(const std::filesystem::path& url);
  // The same after a write of the document (save, autosave, restore). Every write puts a new file
  // in the document's place, so a document already registered has its entry's bookmark remade
  // for the new file, in the background: a later move or rename of the document is then followed.
  void registerWrittenProject(const std::filesystem::path& url);
  platform::Task<bool> registerKnownProjectDurably(std::filesystem::path url);
  // Waits at most `limit` for the registration started last; true when none is left running.
  bool waitForPendingProjectRegistration(std::chrono::milliseconds limit) const;
  // Store artefacts named by the project, every undo and redo step and the clipboard's clip.
  std::set<std::string> liveManagedArtifactNames() const;
  bool liveManagedReferencesContain(const std::string& name) const;
  // One sweep `afterSeconds` from now on the main actor's clock; a later call replaces a pending
  // or running one. Skipped while the remux service has jobs.
  void scheduleManagedMediaGC(double afterSeconds = 30);
  bool managedMediaGCTaskForTesting() const { return managedMediaGCTask_.has_value(); }
  // The remux service whose store is swept and whose jobs and lease a sweep respects; none: the
  // shared one.
  ImportRemuxService* managedMediaRemuxService = nullptr;
  // Lets a destructive step run only while the lease is held and nothing live names the file.
  ManagedMediaGC::DestructionBarrier makeManagedMediaDestructionBarrier(ImportRemuxService& service);
  static std::optional<std::string> managedMediaCleanupStatusText(const ManagedMediaGCSummary& summary,
                                                                  const std::optional<std::string>& localeID);

  // Copies the project's sources into the store and points the project at the copies, in one
  // undo step after a history snapshot, once the saved document is in the register.
  void consolidateProjectMedia();
  bool isConsolidatingMedia() const { return isConsolidatingMedia_.value(); }
  const platform::Published<bool>& isConsolidatingMediaPublisher() const { return isConsolidatingMedia_; }
  static std::string consolidateStatusText(std::int64_t consolidated, std::int64_t copiedBytes, std::int64_t failed,
                                           std::int64_t missing, const std::optional<std::string>& localeID);
  static std::string consolidateNothingToDoText(std::int64_t missing, const std::optional<std::string>& localeID);

  // --- Host answers -------------------------------------------------------------------------
  const VideoProject& currentProject() const override { return project(); }
  platform::CMTime currentPlayheadTime() const override { return playback_->currentTime.value(); }
  std::optional<Title> title(const platform::UUID& id) const override;
  std::optional<VideoClip> videoTrackClip(const platform::UUID& id) const override;
  void pausePreview() override { playback_->pause(); }
  void seekPreviewPaused(const platform::CMTime& time) override;
  void startTrackingAnalysis(const platform::UUID& titleID, const platform::UUID& clipID,
                             const NormalizedSourceRect& roi, const platform::CMTime& anchorSourcePTS) override;
  void mutateTitle(const platform::UUID& id, const std::function<void(Title&)>& edit) override;
  // The edit on the first title of that id; an edit that leaves a number non-finite is not
  // written.
  void updateTitle(const platform::UUID& id, const std::function<void(Title&)>& edit);

 private:
  std::int64_t now() const;
  void projectDidChange(VideoProject previous);
  // `setProject`, answering whether the project was taken (see there for what is refused).
  bool acceptProject(VideoProject project);
  // The project replaced, its numbers unchecked.
  void takeProject(VideoProject project);
  // A replacement of the project by a document just decoded (an open, a restored version).
  void installDecodedProject(VideoProject project);
  void replaceProject(VideoProject project, bool checkNumbers);
  void reconcileSelectionToProject();
  void selectedClipIDsDidChange();
  std::vector<platform::UUID> clipIDsInTimelineOrder(InspectorBatchDomain domain) const;
  // The steps of one music section suggestion (ViziState+Music.cpp), in the order they run.
  struct MusicSuggestionRun;
  struct MusicSuggestionAnswer;
  std::optional<std::filesystem::path> musicToSuggestSectionOf(const platform::CMTime& targetDuration,
                                                               const std::shared_ptr<MusicSectionSuggesting>& suggester);
  MusicSuggestionRun beginMusicSectionSuggestion();
  static MusicSuggestionAnswer searchMusicSection(MusicSectionSuggesting& suggester, const std::filesystem::path& path,
                                                  const platform::CMTime& targetDuration,
                                                  const platform::CancellationToken& token);
  bool musicSuggestionIsCurrent(const MusicSuggestionRun& run) const;
  void takeMusicSuggestionAnswer(const MusicSuggestionAnswer& answer);
  void finishMusicSectionSuggestion(std::uint64_t generation, const std::string& analyzingMessage);
  void installFromHistory(std::deque<VideoProject>& from, std::deque<VideoProject>& to, std::string_view status,
                          std::string_view comment);
  void scheduleSave();
  void autosave(const std::filesystem::path& url);
  void autosaveNow(const std::filesystem::path& url);
  void startBackgroundAutosave(const std::filesystem::path& url);
  platform::Task<void> encodeAndAutosave(std::weak_ptr<bool> alive, std::filesystem::path url, VideoProject project,
                                         std::uint64_t generation);
  bool autosaveIsPending() const;
  void cancelPendingSave();
  void reportAutosave(const std::filesystem::path& url, const ProjectDocumentWriter::Outcome& outcome);
  void reportAutosaveFailure(const std::filesystem::path& url, const std::string& reason);
  void reportAutosaveEncodingFailure(const std::filesystem::path& url, const std::string& reason);
  // The alert of the newest save that failed, with its file and reason: while it stands, an
  // autosave of that file failing for that reason is the same failure and puts up no alert.
  struct FailedSave {
    platform::UUID alert;
    std::filesystem::path url;
    std::string reason;
  };
  std::optional<FailedSave> failedSave_;
  bool failedSaveIsShown(const std::filesystem::path& url, const std::string& reason) const;
  // No autosave will be written: not the one due, nor the background one out, unless it is already
  // writing, nor the one waiting for it. The document was written or replaced since.
  void supersedeAutosave();
  // A write of the document from the main actor: it waits for a background autosave already
  // writing, and once it has written it supersedes every autosave, under the lock, so that none
  // lands over it. One that fails (throws) leaves them to go on: the file is still behind.
  ProjectDocumentWriter::Outcome writeDocument(const std::function<ProjectDocumentWriter::Outcome()>& write);
  void noteDocumentBytes(const std::filesystem::path& url);
  // Shared with the autosave encoded off the main thread, which may outlive the editor state:
  // one document write at a time, and the number of the autosave that may still write.
  struct DocumentWriteGate {
    std::mutex writing;
    std::atomic<std::uint64_t> generation = 0;
  };
  std::shared_ptr<DocumentWriteGate> documentWriteGate_ = std::make_shared<DocumentWriteGate>();
  // What a background autosave comes to; made off the main thread from what it is given alone.
  struct BackgroundAutosave;
  static BackgroundAutosave encodeAndWrite(DocumentWriteGate& gate, const VideoProject& snapshot,
                                           const std::filesystem::path& url, ProjectDocumentWriter::Date now,
                                           std::uint64_t generation, const std::function<void()>& mayWrite);
  void reportBackgroundAutosave(const std::filesystem::path& url, const BackgroundAutosave& done);
  // The generation of the background autosave out (current or superseded), until its end is
  // back on the main actor; and the document of the request waiting for that end.
  std::optional<std::uint64_t> backgroundAutosave_;
  std::optional<std::filesystem::path> autosaveAfterBackground_;
  // The size of the open document's last stored form: what decides where its autosave is encoded.
  std::size_t documentBytes_ = 0;
  using DocumentWrite =
      std::function<ProjectDocumentWriter::Outcome(std::string_view bytes, const std::filesystem::path& url)>;
  void commitSavedProject(const std::filesystem::path& url, const DocumentWrite& write);
  void invalidateDocumentBoundAsyncWork();
  void resetDocumentState();
  ProjectDocumentWriter::Date wallNow() const;
  void wire();
  void handlePlaybackError(const std::optional<std::string>& error);
  void handlePlayhead(const platform::CMTime& time);
  void handlePlayState(bool isPlaying);
  void forward(ObjectWillChange& controllerWillChange);
  bool rewriteLocalGrade(const std::function<void(ClipLocalGrade&)>& edit);
  bool setInspectorFade(double seconds, bool fadeIn);
  std::optional<int> firstTrack(VideoTrack::Kind kind) const;
  void toggleTrackFlag(std::optional<int> index, bool VideoTrack::*flag);
  bool trackFlag(std::optional<int> index, bool VideoTrack::*flag) const;
  std::optional<platform::CMTime> frameRoundedStart(double seconds) const;
  std::optional<platform::CMTime> frameRoundedDuration(double seconds) const;
  struct InspectorSpeedRequestContext {
    VideoProject before;
    std::set<platform::UUID> selection;
    std::optional<platform::UUID> anchor;
    std::uint64_t projectRevision = 0;
    std::uint64_t selectionRevision = 0;
  };
  using SpeedPreparation = std::function<std::optional<InspectorSpeedEditPlan>(
      const VideoProject&, const std::set<platform::UUID>&, const std::optional<platform::UUID>&)>;
  void startInspectorSpeedRequest(const SpeedPreparation& prepare);
  void startInspectorSpeedRampRequest(const InspectorSpeedEditIntent& intent);
  std::optional<InspectorSpeedEditPlan> preparedInspectorSpeedRampRequest(const InspectorSpeedEditIntent& intent,
                                                                         const VideoProject& before,
                                                                         const std::set<platform::UUID>& selection,
                                                                         const std::optional<platform::UUID>& anchor);
  void setInspectorSpeedStatusMessage(std::optional<std::string> message);
  friend struct InspectorSpeedCommit;
  bool speedRequestIsCurrent(std::uint64_t generation, const InspectorSpeedRequestContext& context) const;
  void finishSpeedRequest(std::uint64_t generation);
  void commitInspectorSpeed(VideoProject candidate, const std::set<platform::UUID>& targetIDs,
                            const InspectorSpeedRequestContext& context);
  void editScalarKeyframe(const ScalarKeyframeLane& lane, std::ptrdiff_t index,
                          const std::function<void(Keyframe<double>&, const VideoClip&)>& change);
  static bool hasTransformKeyframes(const VideoClip& clip) {
    return clip.transformKeyframes() && !clip.transformKeyframes()->isEmpty();
  }
  // Seconds into a clip of `duration`: at most the duration (not a number: the duration), then at
  // least 0, at timescale 600.
  static platform::CMTime clipRelativeSeconds(double seconds, const CodableCMTime& duration);
  void mutateInspectorGeometry(const std::function<void(ClipTransform&)>& body,
                               const std::function<void(VideoClip&)>& legacy);
  void mutateInspectorStaticGeometry(const std::function<void(VideoClip&)>& body);
  void writeEditedGeometry(VideoClip& clip, const platform::CMTime& at, const std::function<void(ClipTransform&)>& body,
                           const std::function<void(VideoClip&)>& whenStatic) const;
  std::vector<ClipTransform> writeCropRequest(const ClipTransform::CropRequest& request, VideoClip& clip,
                                              const platform::CMTime& at) const;

  std::shared_ptr<ExportController> export_;
  std::shared_ptr<PlaybackController> playback_;
  std::filesystem::path recentsStoreURL_;
  const platform::Clock* clock_;

  std::uint64_t projectRevision_ = 0;
  std::uint64_t selectionRevision_ = 0;
  std::uint64_t documentReplacementEpoch_ = 0;
  // Counts the documents the editor has held: open, new and a restored version bump it, an undo
  // does not.
  std::uint64_t documentGeneration_ = 0;
  std::optional<std::filesystem::path> projectBeingOpened_;
  std::deque<std::filesystem::path> queuedOpens_;
  std::uint64_t backgroundOpenTicket_ = 0;
  platform::Task<void> runBackgroundOpen(std::weak_ptr<bool> alive, std::filesystem::path url, std::uint64_t ticket);
  platform::Published<VideoProject> project_;
  bool isAdjustingSelection_ = false;
  platform::Published<std::set<platform::UUID>> selectedClipIDs_;
  std::optional<platform::UUID> lastSelectedClipID_;
  platform::Published<std::optional<std::filesystem::path>> lutFolder_;
  platform::Published<std::vector<LUTEntry>> lutEntries_;
  platform::Published<std::optional<std::string>> statusMessage_;
  platform::Published<ImportRemuxGate::Snapshot> importRemuxQueue_;
  platform::Published<std::vector<ImportJobStatus>> importJobs_;
  platform::Published<std::optional<PresentedError>> lastError_;
  platform::Published<bool> isSuggestingMusicSection_{false};
  std::optional<platform::CancellationToken> musicSectionSuggestionTask_;
  std::uint64_t musicSectionSuggestionGeneration_ = 0;
  std::optional<std::string> musicSectionSuggestionStatusMessage_;
  platform::Published<std::vector<RecentEntry>> recents_;
  platform::Published<double> timelineZoom_{1.0};
  platform::Published<std::optional<TimelineScrollTarget>> timelineScrollTarget_;
  TimelineZoomState timelineZoomState_;
  void publishTimelineZoomState();
  platform::Published<bool> showSafeZones_{false};
  platform::Published<SafeZone> safeZone_{SafeZone::reels};
  std::optional<ClipStyle> styleClipboard_;
  std::optional<std::string> styleClipboardSource_;
  // Oldest first; a deque, so that dropping the oldest of 80 moves nothing else.
  std::deque<VideoProject> undoStack_;
  std::deque<VideoProject> redoStack_;
  // Nanoseconds since the reference date of the last recorded write; 0: none is recent. Whole
  // nanoseconds, so that writes exactly 0.4 s apart compare as exactly 0.4 s apart.
  std::int64_t lastUndoPushTime_ = 0;
  platform::Published<ClipTab> clipTab_{ClipTab::look};
  platform::Published<bool> isChangingInspectorSpeed_{false};
  std::uint64_t inspectorSpeedGeneration_ = 0;
  std::optional<std::string> inspectorSpeedStatusMessage_;
  std::vector<platform::Subscription> cancellables_;
  std::optional<std::string> alertedPlaybackError_;
  platform::Published<bool> rippleEnabled_{false};
  platform::Published<bool> snapEnabled_{true};
  platform::Published<bool> bladeMode_{false};
  platform::Published<std::optional<double>> activeSnapLineSeconds_;
  platform::Published<std::optional<platform::UUID>> selectedTitleID_;
  platform::Published<std::optional<platform::UUID>> selectedStickerID_;
  std::optional<std::pair<std::uint64_t, CompositionPlan>> titlePinPlanCache_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Media import.
  struct AdmittedSource;
  struct AdmissionOutcome;
  void updateImportJob(const platform::UUID& id, const std::function<void(ImportJobStatus&)>& edit);
  bool importShouldStop(std::uint64_t epoch, const platform::CancellationToken& token) const;
  platform::Task<void> runClipImport(std::weak_ptr<bool> alive, std::vector<std::filesystem::path> urls,
                                     platform::UUID jobID, std::uint64_t epoch, std::shared_ptr<ImportRemuxing> remuxer,
                                     std::optional<platform::CMTime> startingAt, std::function<void()> onFinish);
  // The clip import's steps, in the order a job takes them.
  ImportProgress importPhaseReports(std::weak_ptr<bool> alive, const platform::UUID& jobID);
  void noteImportFileStarted(const platform::UUID& jobID, const std::filesystem::path& url);
  void refuseImportFile(const platform::UUID& jobID, const std::filesystem::path& url, const std::string& message);
  void finishClipImport(const platform::UUID& jobID, const std::vector<ProbedImport>& probed,
                        const std::optional<platform::CMTime>& startingAt);
  void settleUnfinishedImportJob(const platform::UUID& jobID, bool failed);
  void addAudioClips(std::vector<std::filesystem::path> urls, const platform::UUID& targetTrackID,
                     const platform::CMTime& at, MissingAudioLanePolicy ifMissing);
  platform::Task<void> runAudioImport(std::weak_ptr<bool> alive, std::vector<std::filesystem::path> urls,
                                      std::uint64_t epoch, std::optional<platform::CMTime> at,
                                      std::optional<platform::UUID> targetTrackID, MissingAudioLanePolicy ifMissing);
  platform::Task<AdmissionOutcome> admitFile(std::weak_ptr<bool> alive, std::filesystem::path url,
                                             std::shared_ptr<ImportRemuxing> remuxer, std::uint64_t epoch);
  // Every file in order: admitted ones are returned, refusals reach the status line; none when
  // the call was abandoned.
  platform::Task<std::optional<std::vector<AdmittedSource>>> admitFiles(std::weak_ptr<bool> alive,
                                                                        std::vector<std::filesystem::path> urls,
                                                                        std::shared_ptr<ImportRemuxing> remuxer,
                                                                        std::uint64_t epoch);
  platform::Task<void> runOverlayImport(std::weak_ptr<bool> alive, std::vector<std::filesystem::path> urls,
                                        std::shared_ptr<ImportRemuxing> remuxer, std::uint64_t epoch);
  platform::Task<void> runLaneImport(std::weak_ptr<bool> alive, std::vector<std::filesystem::path> urls,
                                     std::shared_ptr<ImportRemuxing> remuxer, std::uint64_t epoch,
                                     platform::UUID laneID, platform::CMTime at);
  std::shared_ptr<ImportRemuxing> newImportRemuxer() const;
  struct StickerRequest;
  platform::Task<bool> readAndAddSticker(std::weak_ptr<bool> alive, StickerRequest request);
  struct ReplaceSourceRequest;
  platform::Task<void> runReplaceSource(std::weak_ptr<bool> alive, std::shared_ptr<const ReplaceSourceRequest> request);
  bool replaceRequestIsCurrent(const ReplaceSourceRequest& request, const platform::CancellationToken& token) const;
  std::vector<std::filesystem::path> chooseMediaFiles(const std::string& prompt, bool allowsMultipleSelection);
  // Relinking and consolidation.
  std::optional<platform::CancellationToken> mediaMaintenanceTask_;
  bool snapshotBeforeReferenceRewrite(const std::string& errorTitle);
  MediaRelink::SizeMap replacementSizes(MediaRelink::SizeMap measured) const;
  platform::Task<void> runSingleRelink(std::weak_ptr<bool> alive, std::filesystem::path url, MediaReference old,
                                       std::uint64_t revision);
  std::optional<platform::CancellationToken> managedMediaGCTask_;
  ImportRemuxService& managedMediaService() const;
  platform::Task<void> runScheduledSweep(std::weak_ptr<bool> alive, platform::CancellationToken token);
  std::optional<std::uint64_t> registerCheckRevision_;
  bool registerCheckHadManagedRefs_ = false;
  std::shared_future<bool> pendingProjectRegistration_;
  platform::Published<bool> isConsolidatingMedia_{false};
  struct ConsolidationJob;
  platform::Task<void> runConsolidation(std::weak_ptr<bool> alive, std::shared_ptr<const ConsolidationJob> job);
  platform::Task<void> runBatchRelink(std::weak_ptr<bool> alive, std::filesystem::path folder,
                                      std::vector<MediaRelink::MissingReference> missing, std::uint64_t epoch);
};

}  // namespace tamrin
