// The document lifecycle of the editor state: save, autosave, new, open and version restore.
// Everything runs on the main actor, file work included, but for the autosave of a big document,
// encoded and written off it one write at a time, and a person's open, read and decoded off it;
// nothing here throws to its caller.
// Such an autosave, once started, is never dropped for a later request: the requests made while
// it runs join one, which writes the project of the moment it ends. So the file is at most the
// write under way behind the newest edit. A save or flush that writes the document, and a
// replacement of it, supersede both; one that fails leaves them to go on, the file being behind.
#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <string_view>

#include "Editor/ErrorDescription.h"
#include "Editor/Liveness.h"
#include "Editor/ViziState.h"
#include "Engine/History/ProjectDocumentType.h"
#include "Engine/History/ProjectHistoryStore.h"
#include "Engine/SourceAccess/SourceCollision.h"
#include "Localization/L10n.h"
#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/System/FileError.h"
#include "Platform/System/Log.h"
#include "Platform/System/SafeFile.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using Bytes = ProjectHistoryStore::Bytes;

const platform::Log& log() {
  static const platform::Log instance("ViziState");
  return instance;
}

// The text a person reads for the failure being handled; its diagnostic goes to the log.
std::string describeCurrent() {
  try {
    throw;
  } catch (const std::exception& error) {
    log().info("failure: {}", platform::privateValue(std::string(error.what())));
  } catch (...) {
  }
  auto text = localizedDescription(std::current_exception());
  return text.empty() ? L10n::tr("Unknown error", {}, "Failure without a description") : text;
}

// Whether the failure being handled came after the file was replaced.
bool isPublishedUnflushed() {
  try {
    throw;
  } catch (const platform::FileError& error) {
    return error.kind() == platform::FileError::Kind::publishedUnflushed;
  } catch (...) {
    return false;
  }
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The document as it is on disk, none when nothing is there. A link in its place counts as
// nothing: writing the document replaces the link and leaves its target alone.
VideoProject readProjectDocument(const fs::path& url) {
  const auto bytes = platform::readFile(url, VideoProject::maximumDocumentBytes);
  return VideoProject::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<Bytes> readDocumentOnDisk(const fs::path& document) {
  struct stat status {};
  if (::lstat(document.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return platform::readFile(document, ProjectHistoryStore::kSnapshotSizeLimit, platform::SymlinkPolicy::refuse);
}

std::string text(std::string_view key, std::string_view comment) { return L10n::tr(key, {}, comment); }

}  // namespace

ProjectDocumentWriter::Date ViziState::wallNow() const {
  return std::chrono::time_point_cast<ProjectDocumentWriter::Date::duration>(
      std::chrono::system_clock::time_point(clock_->wallNow().time_since_epoch()));
}

// --- Save -----------------------------------------------------------------------------------------

void ViziState::saveProjectAtUserChosenDestination(const fs::path& url) {
  if (SourceCollision::collidesWithProtected(project(), std::nullopt, url)) {
    presentError(text("Couldn't save", "Project save error title"),
                 text("That file is one this project uses (a source clip, music, or a sticker) — choose a "
                      "different name or folder.",
                      "Project save protected-target error"));
    return;
  }
  saveProject(url);
}

void ViziState::saveProject(const fs::path& url) {
  commitSavedProject(url, [this](std::string_view bytes, const fs::path& to) {
    return ProjectDocumentWriter::writeAtomically(bytes, to, wallNow());
  });
}

void ViziState::saveProject(const fs::path& url, velka::ScopedParent* scopedParent, PublishPolicy publish) {
  // A file the project uses is never replaced, whichever path named it.
  const auto used = SourceCollision::protectedIdentities(project(), std::nullopt);
  commitSavedProject(url, [&](std::string_view bytes, const fs::path& to) {
    return ProjectDocumentWriter::writeScoped(
        bytes, to, scopedParent, scopedOutputPolicy(publish),
        [&](const velka::ScopedFileIdentity& identity) {
          return used.contains(SourceCollision::FileIdentity(identity));
        },
        wallNow());
  });
}

void ViziState::commitSavedProject(const fs::path& url, const DocumentWrite& write) {
  const std::string name = ProjectDocumentType::displayName(url.filename().string());
  try {
    VideoProject named = project();
    named.name = name;
    const std::string bytes = named.encodedData();
    const auto outcome = writeDocument([&] { return write(bytes, url); });
    documentBytes_ = bytes.size();

    projectURL = url;
    if (project().name != name) {
      // Naming the project after its file is not an edit of the user's: no undo step.
      isUndoRedoing = true;
      modifyProject([&](VideoProject& live) { live.name = name; });
      isUndoRedoing = false;
    }
    const std::string fileName = url.filename().string();
    // The file is the new one either way; a flush that failed after it matters more than a
    // version missing from the history.
    if (outcome.flushFailure) {
      log().warning("Save of {} is not yet flushed to disk: {}", url.string(), *outcome.flushFailure);
      setStatusMessage(L10n::trf("Saved %@ (not yet safe on disk: %@)", std::nullopt,
                                 {fileName, *outcome.flushFailure}, "Project save status"));
    } else if (outcome.historyFailure) {
      setStatusMessage(L10n::trf("Saved %@ (history failed: %@)", std::nullopt, {fileName, *outcome.historyFailure},
                                 "Project save status"));
    } else {
      setStatusMessage(L10n::trf("Saved %@", std::nullopt, {fileName}, "Project save status"));
    }
    recordRecent(url, project().name);
    registerWrittenProject(url);
  } catch (...) {
    const std::string reason = describeCurrent();
    presentError(text("Couldn't save", "Project save error title"), reason);
    failedSave_ = FailedSave{lastError()->id, url, reason};
  }
}

// --- Autosave ---------------------------------------------------------------------------------------

void ViziState::scheduleSave() {
  cancelPendingSave();
  if (!projectURL || !platform::MainActor::hasShared()) return;
  const fs::path url = *projectURL;
  std::weak_ptr<bool> alive = alive_;
  saveWork = platform::MainActor::shared().postAfter(autosaveDelay, [this, alive, url] {
    if (!living(alive)) return;
    saveWork.reset();
    autosave(url);
  });
}

void ViziState::cancelPendingSave() {
  if (saveWork) saveWork->cancel();
}

bool ViziState::autosaveIsPending() const {
  const bool due = saveWork && !saveWork->isCancelled();
  const bool current = backgroundAutosave_ && *backgroundAutosave_ == documentWriteGate_->generation;
  return due || current || autosaveAfterBackground_;
}

void ViziState::supersedeAutosave() {
  cancelPendingSave();
  ++documentWriteGate_->generation;
  autosaveAfterBackground_.reset();
}

ProjectDocumentWriter::Outcome ViziState::writeDocument(const std::function<ProjectDocumentWriter::Outcome()>& write) {
  std::lock_guard lock(documentWriteGate_->writing);
  auto outcome = write();
  supersedeAutosave();
  return outcome;
}

void ViziState::noteDocumentBytes(const fs::path& url) {
  std::error_code error;
  const auto size = fs::file_size(url, error);
  documentBytes_ = error ? 0 : static_cast<std::size_t>(size);
}

void ViziState::flushPendingSave() {
  if (projectURL) {
    autosaveNow(*projectURL);
  } else {
    cancelPendingSave();
  }
}

// Whatever the document's size: the project of this moment is on disk on return.
void ViziState::autosaveNow(const fs::path& url) {
  std::string bytes;
  try {
    bytes = project().encodedData();
  } catch (const std::exception&) {
    reportAutosaveEncodingFailure(url, describeCurrent());
    return;
  }
  documentBytes_ = bytes.size();
  try {
    // A file that already holds these bytes is left as it is: no write, no snapshot.
    const auto outcome = writeDocument([&] {
      return ProjectDocumentWriter::writeAtomically(bytes, url, wallNow(), ProjectDocumentWriter::Identical::leave);
    });
    reportAutosave(url, outcome);
  } catch (const std::exception&) {
    reportAutosaveFailure(url, describeCurrent());
  }
}

void ViziState::autosave(const fs::path& url) {
  if (documentBytes_ < offMainAutosaveBytes) {
    autosaveNow(url);
    return;
  }
  // The write under way runs to its end; this request's project is the one of that moment.
  if (backgroundAutosave_) {
    autosaveAfterBackground_ = url;
    return;
  }
  startBackgroundAutosave(url);
}

void ViziState::startBackgroundAutosave(const fs::path& url) {
  backgroundAutosave_ = documentWriteGate_->generation.load();
  // The project is a value whose clips its copies share: the copy costs a pointer a clip.
  platform::detach(encodeAndAutosave(alive_, url, project(), *backgroundAutosave_));
}

struct ViziState::BackgroundAutosave {
  std::size_t bytes = 0;
  std::optional<std::string> encodingFailure;
  std::optional<ProjectDocumentWriter::Outcome> outcome;  // none when not written
  std::optional<std::string> writeFailure;
};

ViziState::BackgroundAutosave ViziState::encodeAndWrite(DocumentWriteGate& gate, const VideoProject& snapshot,
                                                        const fs::path& url, ProjectDocumentWriter::Date now,
                                                        std::uint64_t generation,
                                                        const std::function<void()>& mayWrite) {
  // Nothing escapes: the end of every background autosave must reach the main actor, which then
  // starts the next.
  BackgroundAutosave done;
  std::string bytes;
  try {
    bytes = snapshot.encodedData();
  } catch (...) {
    done.encodingFailure = describeCurrent();
    return done;
  }
  done.bytes = bytes.size();
  try {
    // A save, flush or replacement of the document since then wrote or will write a newer project.
    std::lock_guard lock(gate.writing);
    if (gate.generation != generation) return done;
    if (mayWrite) mayWrite();
    done.outcome = ProjectDocumentWriter::writeAtomically(bytes, url, now, ProjectDocumentWriter::Identical::leave);
  } catch (...) {
    done.writeFailure = describeCurrent();
  }
  return done;
}

platform::Task<void> ViziState::encodeAndAutosave(std::weak_ptr<bool> alive, fs::path url, VideoProject snapshot,
                                                  std::uint64_t generation) {
  const auto now = wallNow();
  const auto gate = documentWriteGate_;
  const auto mayWrite = backgroundAutosaveMayWrite;
  platform::Executor& worker =
      backgroundAutosaveExecutor ? *backgroundAutosaveExecutor : platform::WorkerPool::shared();
  co_await platform::continueOn(worker);
  const BackgroundAutosave done = encodeAndWrite(*gate, snapshot, url, now, generation, mayWrite);
  co_await platform::continueOn(platform::MainActor::shared());
  if (!living(alive)) co_return;
  backgroundAutosave_.reset();
  if (generation == gate->generation) reportBackgroundAutosave(url, done);
  // The edits made meanwhile: their project, as it is now, is written next.
  if (const auto next = std::exchange(autosaveAfterBackground_, std::nullopt)) autosave(*next);
}

void ViziState::reportBackgroundAutosave(const fs::path& url, const BackgroundAutosave& done) {
  if (done.encodingFailure) {
    reportAutosaveEncodingFailure(url, *done.encodingFailure);
    return;
  }
  documentBytes_ = done.bytes;
  if (done.writeFailure) {
    reportAutosaveFailure(url, *done.writeFailure);
  } else if (done.outcome) {
    reportAutosave(url, *done.outcome);
  }
}

void ViziState::reportAutosave(const fs::path& url, const ProjectDocumentWriter::Outcome& outcome) {
  if (outcome.historyFailure) {
    log().error("Autosave history snapshot failed for {}: {}", url.string(), *outcome.historyFailure);
    setStatusMessage(
        L10n::trf("Autosave history failed: %@", std::nullopt, {*outcome.historyFailure}, "Autosave status"));
  }
  if (outcome.flushFailure) {
    // Written, so no alert: only the note that a power cut could still undo it.
    log().warning("Autosave of {} is not yet flushed to disk: {}", url.string(), *outcome.flushFailure);
    setStatusMessage(
        L10n::trf("Autosaved, not yet safe on disk: %@", std::nullopt, {*outcome.flushFailure}, "Autosave status"));
  }
  autosaveErrorAlerted = false;
  refreshRecentBookmark(url);
  registerWrittenProject(url);
}

// No alert: the project in memory is whole, and the next edit tries again.
void ViziState::reportAutosaveEncodingFailure(const fs::path& url, const std::string& reason) {
  log().error("Autosave serialization failed for {}: {}", url.string(), reason);
  setStatusMessage(L10n::trf("Couldn't autosave: %@", std::nullopt, {reason}, "Autosave status"));
}

bool ViziState::failedSaveIsShown(const fs::path& url, const std::string& reason) const {
  return failedSave_ && lastError() && lastError()->id == failedSave_->alert && failedSave_->url == url &&
         failedSave_->reason == reason;
}

void ViziState::reportAutosaveFailure(const fs::path& url, const std::string& reason) {
  log().error("Autosave failed for {}: {}", url.string(), reason);
  // An autosave that a failed save left to go on, failing the same way while the save's alert
  // stands: that alert already says why, and is for what the person asked, so it stays and
  // counts as this failure's.
  if (failedSaveIsShown(url, reason)) autosaveErrorAlerted = true;
  if (autosaveErrorAlerted) {
    setStatusMessage(L10n::trf("Couldn't autosave: %@", std::nullopt, {reason}, "Autosave status"));
  } else {
    autosaveErrorAlerted = true;
    presentError(text("Couldn't autosave", "Autosave error title"), reason);
  }
}

// --- Replacing the document -------------------------------------------------------------------------

void ViziState::invalidateCaptionGeneration(const std::optional<std::string>& terminalReason) {
  caption.invalidateActiveRun(terminalReason);
}

void ViziState::invalidateBeatDetection() { beat.invalidateActiveDetection(); }

void ViziState::invalidateDocumentBoundAsyncWork() {
  ++documentGeneration_;
  projectBeingOpened_.reset();
  queuedOpens_.clear();
  caption.invalidateActiveRun(std::nullopt);
  invalidateBeatDetection();
  pinTarget.cancel();
  punchPick.cancel();
  tracking.cancel();
  stabilization.cancelStabilization();
  autoVizi.invalidateActiveGeneration();
  // A preparation already under way runs to its end; its result then finds a newer generation.
  replaceSourceRuns_.advance();
  supersedeAutosave();
}

// The common tail of every replacement: no clip selected, no undo history.
void ViziState::resetDocumentState() {
  setSelectedClipID(std::nullopt);
  clearUndoHistory();
}

void ViziState::newProject() {
  // The old document's last edits reach its file before it is let go.
  if (autosaveIsPending()) flushPendingSave();
  invalidateDocumentBoundAsyncWork();
  projectURL.reset();
  isUndoRedoing = true;
  installReplacementProject(VideoProject());
  isUndoRedoing = false;
  resetDocumentState();
  setStatusMessage(text("New project", "Project status"));
  scheduleManagedMediaGC(5);
}

void ViziState::saveProjectOrPrompt() {
  if (!projectURL) {
    presentSaveProjectPanel();
    return;
  }
  saveProject(*projectURL);
}

void ViziState::presentSaveProjectPanel() {
  if (!runSaveProjectPanel) return;
  const auto chosen = runSaveProjectPanel(project().name + "." + std::string(ProjectDocumentType::preferredExtension));
  if (chosen) saveProjectAtUserChosenDestination(*chosen);
}

void ViziState::presentOpenProjectPanel() {
  if (!runOpenProjectPanel) return;
  // Asked once a file is chosen: a cancelled panel leaves the work alone without a question.
  if (const auto chosen = runOpenProjectPanel(); chosen && mayLetUntitledWorkGo()) openProjectInBackground(*chosen);
}

bool ViziState::hasUntitledWork() const {
  const VideoProject& current = project();
  return !projectURL && (current.hasRenderableContent() || current.music);
}

bool ViziState::mayLetUntitledWorkGo() {
  // An open under way was let have the work already.
  if (!hasUntitledWork() || !askAboutUntitledWork || projectBeingOpened_) return true;
  return askAboutUntitledWork();
}

void ViziState::openProject(const fs::path& url) {
  openProject(url, [url] { return readProjectDocument(url); });
}

void ViziState::openProject(const fs::path& url, const std::function<VideoProject()>& load) {
  prepareToOpenProject();
  std::optional<VideoProject> loaded;
  std::string failure;
  try {
    loaded = load();
  } catch (...) {
    failure = describeCurrent();
  }
  finishOpeningProject(url, std::move(loaded), failure);
}

void ViziState::prepareToOpenProject() {
  // The open document's last edits reach its file before anything is read: reopening that very
  // file must find them there.
  if (autosaveIsPending()) flushPendingSave();
}

void ViziState::openProjectInBackground(const fs::path& url) {
  // Documents handed over while one is read open after it, in the order they came.
  if (projectBeingOpened_) {
    queuedOpens_.push_back(url);
    return;
  }
  prepareToOpenProject();
  projectBeingOpened_ = url;
  setStatusMessage(L10n::trf("Opening %@…", std::nullopt, {url.filename().string()}, "Project open status"));
  platform::detach(runBackgroundOpen(alive_, url, ++backgroundOpenTicket_));
}

platform::Task<void> ViziState::runBackgroundOpen(std::weak_ptr<bool> alive, fs::path url, std::uint64_t ticket) {
  co_await platform::continueOn(documentOpenExecutor ? *documentOpenExecutor : platform::WorkerPool::shared());
  std::optional<VideoProject> loaded;
  std::string failure;
  try {
    loaded = readProjectDocument(url);
  } catch (...) {
    failure = describeCurrent();
  }
  co_await platform::continueOn(platform::MainActor::shared());
  // A project that replaced the open one meanwhile (a new one, a restored version) wins.
  if (!living(alive) || ticket != backgroundOpenTicket_ || !projectBeingOpened_) co_return;
  projectBeingOpened_.reset();
  // Taken before the install, which lets go of every open still to come.
  auto queued = std::exchange(queuedOpens_, {});
  if (loaded && autosaveIsPending() && projectURL == url) {
    // The document was edited while its file was read: read it again, with those edits.
    queued.push_front(url);
  } else {
    finishOpeningProject(url, std::move(loaded), failure);
  }
  if (queued.empty()) co_return;
  const fs::path following = queued.front();
  queued.pop_front();
  queuedOpens_ = std::move(queued);
  openProjectInBackground(following);
}

void ViziState::finishOpeningProject(const fs::path& url, std::optional<VideoProject> loaded,
                                     const std::string& failure) {
  projectBeingOpened_.reset();
  if (!loaded) {
    presentError(text("Couldn't open", "Project open error title"),
                 failure.empty() ? text("Unknown error", "Failure without a description") : failure);
    return;
  }
  // Edits made to the open document while this one was read reach its file.
  if (autosaveIsPending()) flushPendingSave();
  invalidateDocumentBoundAsyncWork();
  projectURL = url;
  isUndoRedoing = true;
  installDecodedProject(std::move(*loaded));
  isUndoRedoing = false;
  // Opening a document does not rewrite it.
  cancelPendingSave();
  saveWork.reset();
  noteDocumentBytes(url);
  resetDocumentState();
  setStatusMessage(L10n::trf("Opened %@", std::nullopt, {url.filename().string()}, "Project open status"));
  recordRecent(url, project().name);
  registerKnownProjectIfNeeded(url);
  scheduleManagedMediaGC(5);
}

bool ViziState::restoreProjectVersion(const fs::path& snapshot) {
  return restoreProjectVersion(snapshot, [](const std::string& bytes, const fs::path& document) {
    platform::writeFileAtomically(document, bytes);
  });
}

bool ViziState::restoreProjectVersion(
    const fs::path& snapshot,
    const std::function<void(const std::string& bytes, const fs::path& document)>& writeRestoredData) {
  const auto fail = [this](const std::string& message) {
    presentError(text("Couldn't restore version", "Project history restore error title"), message);
    return false;
  };
  if (!projectURL) {
    return fail(text("Save this project before restoring a previous version.",
                     "Project history restore missing document error"));
  }
  const fs::path document = *projectURL;
  if (!ProjectHistoryStore::ownsSnapshot(snapshot, document)) {
    return fail(text("That version does not belong to the current project.", "Project history foreign snapshot error"));
  }

  std::optional<VideoProject> restored;
  std::string restoredBytes, currentBytes;
  try {
    const auto stored = ProjectHistoryStore::readSnapshot(snapshot, document);
    restored = VideoProject::decode(std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()));
    restoredBytes = restored->encodedData();
    currentBytes = project().encodedData();
  } catch (...) {
    return fail(L10n::trf("The selected version couldn't be read: %@", std::nullopt, {describeCurrent()},
                          "Project history unreadable snapshot error"));
  }

  // From here the document's files are this restore's alone; a background autosave already
  // writing ends first, and one not yet writing waits: it may still write should the restore fail.
  std::unique_lock writing(documentWriteGate_->writing);

  // Both the version on disk and the editor's unsaved state are kept, each when it differs from
  // what is restored; the cap leaves room so that neither capture prunes an existing snapshot.
  const int cap = std::max(ProjectHistoryStore::defaultCap,
                           static_cast<int>(ProjectHistoryStore::snapshots(document).size()) + 2);
  std::vector<fs::path> staged;
  const auto unstage = [&] {
    std::error_code ignored;
    for (const auto& made : staged) fs::remove(made, ignored);
  };
  try {
    const auto disk = readDocumentOnDisk(document);
    if (disk && *disk != bytesOf(restoredBytes)) {
      if (auto made = ProjectHistoryStore::captureVersion(*disk, document, cap, wallNow())) staged.push_back(*made);
    }
    const Bytes current = bytesOf(currentBytes);
    if (currentBytes != restoredBytes && (!disk || current != *disk)) {
      if (auto made = ProjectHistoryStore::captureVersion(current, document, cap, wallNow())) staged.push_back(*made);
    }
  } catch (...) {
    const std::string reason = describeCurrent();
    unstage();
    return fail(L10n::trf("The current project couldn't be preserved before restoring: %@", std::nullopt, {reason},
                          "Project history current-version archive error"));
  }
  try {
    writeRestoredData(restoredBytes, document);
  } catch (...) {
    const std::string reason = describeCurrent();
    // Replaced but not flushed: the restored version is the file now, and the snapshots just
    // made are the only copies of what it replaced.
    if (isPublishedUnflushed()) {
      log().warning("Restore of {} is not yet flushed to disk: {}", document.string(), reason);
    } else {
      unstage();
      return fail(L10n::trf("The restored version couldn't be saved: %@", std::nullopt, {reason},
                            "Project history active-file write error"));
    }
  }
  supersedeAutosave();
  try {
    ProjectHistoryStore::prune(document, ProjectHistoryStore::defaultCap, staged);
  } catch (const std::exception&) {
    // The restore stands; the history is pruned again by the next capture.
  }
  writing.unlock();

  cancelPendingSave();
  saveWork.reset();
  invalidateDocumentBoundAsyncWork();
  projectURL = document;
  isUndoRedoing = true;
  installDecodedProject(std::move(*restored));
  isUndoRedoing = false;
  cancelPendingSave();
  saveWork.reset();
  clearSelection();
  clearUndoHistory();
  autosaveErrorAlerted = false;
  noteDocumentBytes(document);
  setStatusMessage(text("Restored previous version", "Project history restore status"));
  recordRecent(document, project().name);
  registerWrittenProject(document);
  scheduleManagedMediaGC(5);
  return true;
}

}  // namespace tamrin
