
/*
 * Points references to missing media at new files, either for the selected clip or for a whole
 * folder of candidates. A panel method asks for the path, and a relink method fills the shared
 * slot mediaMaintenanceTask_ and starts a detached coroutine. That coroutine has the files bound
 * and measured, comes back to the main actor and swaps the references in the project. The slot
 * lets one run in at a time and is freed when the run ends. After a wait, liveness must be checked
 * before a member is touched, and then whether the project still fits the run.
 */
#include "Editor/ErrorDescription.h"
#include "Editor/Liveness.h"
#include "Editor/OffMainActor.h"
#include "Editor/MaintenanceSupport.h"
#include "Editor/ViziState.h"
#include "Engine/History/ProjectHistoryStore.h"
#include "Engine/Import/MediaImport.h"
#include "Localization/L10n.h"
#include "Platform/System/PathName.h"
#include "Platform/System/SafeFile.h"

namespace tamrin {

namespace {

using maintenance::format;

constexpr std::string_view relinkStatusComment = "Relink status";
constexpr std::string_view batchStatusComment = "Batch relink status";
constexpr int historyCap = 40;

// A function rather than a constant, so the translation is looked up when an error is shown and
// not during static initialisation.
std::string relinkErrorTitle() { return L10n::tr("Couldn't relink", {}, "Relink error title"); }

bool referencedBy(const VideoProject& project, const MediaReference& reference) {
  const auto all = MediaRelink::allReferences(project);
  return std::find(all.begin(), all.end(), reference) != all.end();
}

}  // namespace

std::vector<MediaRelink::MissingReference> ViziState::missingMediaReferences() const {
  return MediaRelink::missingReferences(project());
}

// With no clip selected the answer is false, the same as for a clip whose file is found.
bool ViziState::selectedClipSourceMissing() const {
  const auto clip = selectedClip();
  return clip && !clip->source.resolve();
}

// Opens the panel just for a selected clip whose source doesn't resolve. relinkSelectedClip has no
// such check, so a direct call can also move a clip away from a file that is still there.
void ViziState::presentRelinkPanelForSelectedClip() {
  const auto clip = selectedClip();
  if (!clip || clip->source.resolve() || !fileChooser) return;
  OpenPanelRequest request;
  request.content = OpenPanelRequest::Content::audioAndMovie;
  request.prompt = L10n::tr("Relink", {}, "Relink open-panel action");
  request.message = L10n::trf("Choose the file to relink “%@”", std::nullopt,
                              {platform::lastPathComponent(clip->source.lastKnownPath)}, "Relink open-panel message");
  if (const auto url = fileChooser->chooseOpen(request)) relinkSelectedClip(*url);
}

// Returns without a message when a relink already holds the slot or no clip is selected. The work
// goes on in runSingleRelink, which gets the clip's reference by value and so doesn't depend on
// the selection staying as it is.
void ViziState::relinkSelectedClip(const std::filesystem::path& url) {
  if (mediaMaintenanceTask_) return;
  const auto clip = selectedClip();
  if (!clip) return;
  platform::CancellationToken token;
  // The slot is filled before the coroutine starts. The other way round, a run that ended at once
  // would free the slot first and this line would then leave it taken.
  mediaMaintenanceTask_ = token;
  platform::detach(runSingleRelink(alive_, url, clip->source, projectRevision_).withCancellation(token));
}

// When mediaNaturalSizeOverride is set it replaces the measured map as a whole; the two are not
// merged, so a measured size missing from the override is lost.
MediaRelink::SizeMap ViziState::replacementSizes(MediaRelink::SizeMap measured) const {
  if (!mediaNaturalSizeOverride) return measured;
  return MediaRelink::SizeMap(mediaNaturalSizeOverride->begin(), mediaNaturalSizeOverride->end());
}

// Runs one relink from binding to status message. It gets its liveness handle, path and old
// reference by value because the caller has returned long before it ends.
platform::Task<void> ViziState::runSingleRelink(std::weak_ptr<bool> alive, std::filesystem::path url,
                                                MediaReference old, std::uint64_t revision) {
  auto& main = platform::MainActor::shared();
  // Made apart from the co_await: g++ 12 may destroy a co_await expression's temporaries twice.
  auto binding = MediaRelink::bindAndMeasure(url, old);
  auto measured = co_await std::move(binding);
  // The awaited work may resume elsewhere, and the members below belong to the main actor.
  co_await platform::continueOn(main);
  if (!living(alive)) co_return;
  // An optional wait between measuring and judging. An edit made while it is pending is still
  // caught by the revision check below, and the object may be gone afterwards, hence the second
  // hop and liveness check.
  if (relinkVerificationGate) {
    auto gate = (*relinkVerificationGate)();
    co_await std::move(gate);
    co_await platform::continueOn(main);
    if (!living(alive)) co_return;
  }
  // From here on every way out frees the slot. The guard stands after the liveness checks because
  // its action uses this; set up earlier, it would run on a destroyed object.
  maintenance::AtExit freeSlot{[this] { mediaMaintenanceTask_.reset(); }};

  // The run was started against one exact revision. If the number has moved on, the result is
  // dropped without a message.
  if (projectRevision_ != revision) co_return;
  const std::string name = platform::lastPathComponent(url.string());
  using Kind = MediaRelink::ReferenceBindingResult::Kind;
  // Each rejection reports its own reason and ends the run, so the code after the switch can rely
  // on an accepted binding and its reference.
  switch (measured.binding.kind) {
    case Kind::rejectedUnreadable:
      presentError(relinkErrorTitle(), MediaImport::loadFailureMessage(url));
      co_return;
    case Kind::rejectedContentMismatch:
      presentError(relinkErrorTitle(),
                   L10n::trf("%@ doesn't match the content hash in its file name — choose the original file",
                             std::nullopt, {name}, "Relink verification error"));
      co_return;
    case Kind::changedDuringBinding:
      presentError(relinkErrorTitle(), L10n::trf("%@ changed while it was being relinked — try again", std::nullopt,
                                                 {name}, "Relink race error"));
      co_return;
    case Kind::accepted:
      break;
  }
  // The new bookmark and path go together with the old display name, so a clip keeps the name it
  // had even if the new file is called something else.
  const MediaReference fresh(measured.binding.reference->bookmark, url.string(), old.displayName);
  const auto sizes = replacementSizes(std::move(measured.sizes));
  // Checked before the snapshot, so that no history version is written for a reference the project
  // doesn't hold.
  if (!referencedBy(project(), old)) co_return;
  if (!snapshotBeforeReferenceRewrite(relinkErrorTitle())) co_return;
  lastUndoPushTime_ = 0;
  auto rewrite = MediaRelink::applyReplacements({{old, fresh}}, project(), sizes, false);
  // With no slot rewritten the project is left as it is and no success is reported.
  if (rewrite.rewrittenSlots < 1) co_return;
  setProject(std::move(rewrite.project));
  setStatusMessage(L10n::trf("Relinked %@", std::nullopt, {name}, relinkStatusComment));
}

// Looks for missing media before it asks for a folder, so the user isn't sent through a panel for
// nothing. relinkMissingMedia repeats both checks because it can be called without the panel.
void ViziState::presentBatchRelinkPanel() {
  if (mediaMaintenanceTask_) return;
  if (MediaRelink::missingReferences(project()).empty()) {
    setStatusMessage(L10n::tr("No missing media to relink", {}, relinkStatusComment));
    return;
  }
  if (!fileChooser) return;
  OpenPanelRequest request;
  request.canChooseFiles = false;
  request.canChooseDirectories = true;
  request.prompt = L10n::tr("Scan Folder", {}, "Batch relink open-panel action");
  if (const auto folder = fileChooser->chooseOpen(request)) relinkMissingMedia(*folder);
}

void ViziState::relinkMissingMedia(const std::filesystem::path& folder) {
  if (mediaMaintenanceTask_) return;
  auto missing = MediaRelink::missingReferences(project());
  if (missing.empty()) {
    setStatusMessage(L10n::tr("No missing media to relink", {}, relinkStatusComment));
    return;
  }
  setStatusMessage(L10n::trf("Searching %@ for %lld missing file(s)…", std::nullopt,
                             {platform::lastPathComponent(folder.string()), static_cast<std::int64_t>(missing.size())},
                             batchStatusComment));
  platform::CancellationToken token;
  mediaMaintenanceTask_ = token;
  // Hands over documentReplacementEpoch_ where the single relink hands over projectRevision_. The
  // list of missing references is fixed here and compared with the project again after the scan.
  platform::detach(
      runBatchRelink(alive_, folder, std::move(missing), documentReplacementEpoch_).withCancellation(token));
}

platform::Task<void> ViziState::runBatchRelink(std::weak_ptr<bool> alive, std::filesystem::path folder,
                                               std::vector<MediaRelink::MissingReference> missing,
                                               std::uint64_t epoch) {
  auto& main = platform::MainActor::shared();
  const auto token = co_await platform::currentCancellation();
  // The worker gets its own copies of the folder and the list; the coroutine still needs missing
  // for its count.
  auto scanning = offMainActor([folder, missing] { return MediaRelink::scanFolder(folder, missing); });
  const auto scan = co_await std::move(scanning);
  if (!living(alive)) co_return;
  maintenance::AtExit freeSlot{[this] { mediaMaintenanceTask_.reset(); }};
  // Stale means another document epoch or a cancelled token. A changed projectRevision_ alone
  // doesn't stop the batch.
  const auto stale = [&] { return documentReplacementEpoch_ != epoch || token.isCancelled(); };
  if (stale()) co_return;
  const auto missingCount = static_cast<std::int64_t>(missing.size());
  const auto summary = [&](std::int64_t matched) {
    setStatusMessage(relinkStatusText(matched, missingCount, scan.contentMismatches, scan.ambiguousReferences,
                                      scan.unverifiableManaged, std::nullopt));
  };
  if (scan.matches.empty()) {
    summary(0);
    co_return;
  }
  // References that left the project during the scan are dropped here, so their files are not
  // bound and measured for nothing.
  MediaRelink::URLMap kept;
  const auto current = MediaRelink::allReferences(project());
  for (const auto& [reference, url] : scan.matches) {
    if (std::find(current.begin(), current.end(), reference) != current.end()) kept.emplace(reference, url);
  }
  auto binding = MediaRelink::bindAndMeasureReplacements(std::move(kept));
  auto bound = co_await std::move(binding);
  co_await platform::continueOn(main);
  if (!living(alive)) {
    // The guard is already armed at this point and its action would reset a member of the
    // destroyed object, so it is disarmed before the return.
    freeSlot.action = nullptr;
    co_return;
  }
  if (stale()) co_return;
  const auto sizes = replacementSizes(std::move(bound.sizes));
  // With nothing bound there is no snapshot and no new project, and the summary below reports 0
  // matches.
  if (!bound.replacements.empty()) {
    if (!snapshotBeforeReferenceRewrite(relinkErrorTitle())) co_return;
    lastUndoPushTime_ = 0;
    auto rewrite = MediaRelink::applyReplacements(bound.replacements, project(), sizes, false);
    if (rewrite.rewrittenSlots > 0) setProject(std::move(rewrite.project));
  }
  // The number counts bound replacements and not rewritten slots, since one reference may be used
  // in several places.
  summary(static_cast<std::int64_t>(bound.replacements.size()));
}

// Copies the document as it is on disk, not the project in memory, into the history. True means
// the rewrite may go ahead, also when the project has no URL or no file exists there yet. False
// means the error has been shown and the caller must give up the rewrite.
bool ViziState::snapshotBeforeReferenceRewrite(const std::string& errorTitle) {
  if (!projectURL) return true;
  std::error_code error;
  if (!std::filesystem::exists(*projectURL, error)) return true;
  try {
    // On the main actor: a FIFO, a device or a huge file in the document's place is refused at
    // once instead of being waited on or read.
    const auto bytes = platform::readFile(*projectURL, VideoProject::maximumDocumentBytes);
    ProjectHistoryStore::captureVersion(bytes, *projectURL, historyCap, wallNow());
    return true;
  } catch (...) {
    presentError(errorTitle, L10n::trf("History snapshot failed: %@", std::nullopt,
                                       {localizedDescription(std::current_exception())}, "Reference rewrite error"));
    return false;
  }
}

// Builds one sentence and adds a note for each count above zero. With matched 2, missing 5,
// contentMismatches 1, ambiguous 3 and unverifiable 0, the untranslated text is "Relinked 2 of 5
// missing file(s) — 1 candidate(s) rejected: contents don't match the name's hash; 3 file(s) share
// a name — relink those individually".
std::string ViziState::relinkStatusText(std::int64_t matched, std::int64_t missing, std::int64_t contentMismatches,
                                        std::int64_t ambiguous, std::int64_t unverifiable,
                                        const std::optional<std::string>& localeID) {
  std::string text = matched < 1 ? format("No matching files found for %lld missing file(s)", localeID, {missing},
                                          batchStatusComment)
                                 : format("Relinked %lld of %lld missing file(s)", localeID, {matched, missing},
                                          batchStatusComment);
  std::vector<std::string> notes;
  if (contentMismatches > 0) {
    notes.push_back(format("%lld candidate(s) rejected: contents don't match the name's hash", localeID,
                           {contentMismatches}, "Batch relink verification note"));
  }
  if (ambiguous > 0) {
    notes.push_back(format("%lld file(s) share a name — relink those individually", localeID, {ambiguous},
                           "Batch relink ambiguity note"));
  }
  if (unverifiable > 0) {
    notes.push_back(format("%lld unverifiable managed file(s) skipped — relink those individually", localeID,
                           {unverifiable}, "Batch relink unverifiable note"));
  }
  // The first note is set off by a dash and later ones by a semicolon, so no separator is left
  // over when there are no notes.
  for (std::size_t i = 0; i < notes.size(); ++i) text += (i == 0 ? " — " : "; ") + notes[i];
  return text;
}

}  // namespace tamrin
