/*
 * Decides which files in the managed store the editor still needs, runs delayed cleanup sweeps
 * over the rest, and enters projects in the collector's register. A sweep starts from a set of
 * live names, but the destruction barrier checks each name again just before the step that removes
 * it. The register functions share registeredProjectPaths, keyed by resolved path. Work that
 * suspends holds a weak liveness handle and tests it on the main actor before touching the editor
 * again.
 */
#include <chrono>
#include <thread>

#include "Editor/ByteCountText.h"
#include "Editor/Liveness.h"
#include "Editor/MaintenanceSupport.h"
#include "Editor/ViziState.h"
#include "Engine/ManagedMedia/ManagedMediaConsolidator.h"
#include "Engine/ManagedMedia/ManagedMediaInventory.h"
#include "Engine/Remux/ImportRemuxService.h"
#include "Localization/L10n.h"
#include "Platform/System/Bookmark.h"
#include "Platform/System/PathName.h"

namespace tamrin {

namespace fs = std::filesystem;

namespace {

// Paths enter the register with links resolved.
std::string resolvedKey(const fs::path& url) { return managedStoreRoot(url).string(); }

// Catches a reference whose recorded path is out of date but whose bookmark still leads to an
// artifact. A missing, empty or unresolvable bookmark gives nothing.
std::optional<std::string> bookmarkedArtifactName(const MediaReference& reference) {
  if (!reference.bookmark || reference.bookmark->empty()) return std::nullopt;
  const auto resolved = platform::Bookmark::resolve(*reference.bookmark);
  if (!resolved) return std::nullopt;
  auto name = resolved->path.filename().string();
  if (!ManagedMediaInventory::isManagedArtifactName(name)) return std::nullopt;
  return name;
}

// Waiting work counts too: 0 active and 1 waiting is busy.
bool remuxBusy(const ImportRemuxService& service) {
  const auto queue = service.queueSnapshot();
  return queue.activeCount != 0 || queue.waitingCount != 0;
}

}  // namespace

ImportRemuxService& ViziState::managedMediaService() const {
  return managedMediaRemuxService ? *managedMediaRemuxService : ImportRemuxService::shared();
}

void ViziState::armManagedMediaGC(const fs::path& storeDirectory) {
  // The first store directory stays; a later call with another one has no effect while a collector
  // is set.
  if (managedMediaGC) return;
  managedMediaGC = std::make_shared<ManagedMediaGC>(storeDirectory, ManagedMediaGCPolicy::defaults());
}

// --- What the editor keeps alive ----------------------------------------------------------------

std::set<std::string> ViziState::liveManagedArtifactNames() const {
  // Undo steps, redo steps and the copied clip count as live beside the project, since an undo, a
  // redo or a paste can bring back a reference that the project no longer holds.
  auto names = ManagedMediaInventory::referencedArtifactNames(project());
  for (const auto& step : undoStack_) names.merge(ManagedMediaInventory::referencedArtifactNames(step));
  for (const auto& step : redoStack_) names.merge(ManagedMediaInventory::referencedArtifactNames(step));
  if (const auto& copied = timelineClipboard.copiedClip()) {
    if (auto name = platform::lastPathComponent(copied->source.lastKnownPath);
        ManagedMediaInventory::isManagedArtifactName(name)) {
      names.insert(std::move(name));
    }
    // Added beside the name from the path, not instead of it: if the two differ, both files are
    // kept.
    if (auto name = bookmarkedArtifactName(copied->source)) names.insert(std::move(*name));
  }
  return names;
}

// Asks about one name what liveManagedArtifactNames answers as a set, over the same sources. It
// can stop at the first match, which suits the check made before each destructive step.
bool ViziState::liveManagedReferencesContain(const std::string& name) const {
  std::vector<MediaReference> references = MediaRelink::allReferences(project());
  const auto add = [&](const VideoProject& step) {
    auto more = MediaRelink::allReferences(step);
    references.insert(references.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  };
  for (const auto& step : undoStack_) add(step);
  for (const auto& step : redoStack_) add(step);
  if (const auto& copied = timelineClipboard.copiedClip()) references.push_back(copied->source);
  for (const auto& reference : references) {
    if (platform::lastPathComponent(reference.lastKnownPath) == name) return true;
  }
  // Bookmarks are resolved only when no recorded path matched, as resolving costs more than
  // comparing names. A reference without a usable bookmark gives an empty optional, which equals
  // no name.
  for (const auto& reference : references) {
    if (bookmarkedArtifactName(reference) == name) return true;
  }
  return false;
}

// --- Sweeps ---------------------------------------------------------------------------------------

void ViziState::scheduleManagedMediaGC(double afterSeconds) {
  if (!managedMediaGC || !platform::MainActor::hasShared()) return;
  // The newest request wins: this ends a start still waiting as well as a sweep already under way.
  if (managedMediaGCTask_) managedMediaGCTask_->cancel();
  const auto delay = std::chrono::duration_cast<platform::Clock::Duration>(
      std::chrono::duration<double>(std::max(afterSeconds, 0.0)));
  // The token of the delayed start is also the sweep's: cancelling either ends both.
  auto token = std::make_shared<std::optional<platform::CancellationToken>>();
  // The callback reads its own token through the shared slot, which can be filled only once
  // postAfter has returned. The weak handle turns the callback into a no-op when the editor is
  // gone.
  std::weak_ptr<bool> alive = alive_;
  *token = platform::MainActor::shared().postAfter(delay, [this, alive, token] {
    if (!living(alive) || !*token || (*token)->isCancelled()) return;
    platform::detach(runScheduledSweep(alive, **token));
  });
  managedMediaGCTask_ = **token;
}

platform::Task<void> ViziState::runScheduledSweep(std::weak_ptr<bool> alive, platform::CancellationToken token) {
  auto& main = platform::MainActor::shared();
  auto& service = managedMediaService();
  // Clears the slot only while it still holds this sweep's token; a newer request may have put its
  // own there, and that one must stay.
  const auto finish = [&] {
    if (living(alive) && managedMediaGCTask_ && *managedMediaGCTask_ == token) managedMediaGCTask_.reset();
  };
  // A sweep that meets remux work is dropped here, not postponed.
  if (remuxBusy(service)) {
    finish();
    co_return;
  }
  // A shared reference of its own keeps the collector alive while the sweep is suspended.
  auto gc = managedMediaGC;
  ManagedMediaGC::SweepInputs inputs;
  inputs.liveReferences = liveManagedArtifactNames();
  inputs.recents = recents();
  inputs.recentsFileURL = recentsStoreURL();
  inputs.currentProjectURL = projectURL;
  const double window = gc->policy().freshFileProtection;
  // Computed afresh when the sweep asks, so edits made since liveReferences was gathered count.
  // Names issued within the window are added because an import may not have placed its file in the
  // project yet. Without an editor there is no answer, which differs from an empty set.
  inputs.freshKeepSet = [this, alive, &service, window]() -> platform::Task<std::optional<std::set<std::string>>> {
    co_await platform::continueOn(platform::MainActor::shared());
    if (!living(alive)) co_return std::nullopt;
    auto names = liveManagedArtifactNames();
    names.merge(service.issuedArtifactNames(window, wallNow()));
    co_return names;
  };
  inputs.destructionBarrier = makeManagedMediaDestructionBarrier(service);
  inputs.now = wallNow();
  // Remux work that begins during the sweep ends it as a cancellation would.
  inputs.shouldContinue = [token, &service] { return !token.isCancelled() && !remuxBusy(service); };

  auto sweeping = ManagedMediaGC::runSweep(gc, service, std::move(inputs));
  const auto summary = co_await std::move(sweeping);
  co_await platform::continueOn(main);
  // Must come before finish() and the status message, which both use the editor.
  if (!living(alive)) co_return;
  finish();
  // A cancelled sweep reports nothing, even if it came back with a summary.
  if (token.isCancelled() || !summary) co_return;
  if (auto text = managedMediaCleanupStatusText(*summary, std::nullopt)) setStatusMessage(std::move(*text));
}

// Builds the check that guards each destructive step: take the lease, return to the main actor,
// look for a use of the name, and only then run the step. A name in use is vetoed; a refused lease
// or a vanished editor makes the decision unavailable. In all these cases step() is not called.
ManagedMediaGC::DestructionBarrier ViziState::makeManagedMediaDestructionBarrier(ImportRemuxService& service) {
  const double window = managedMediaGC ? managedMediaGC->policy().freshFileProtection : 86400;
  std::weak_ptr<bool> alive = alive_;
  return [this, alive, &service, window](std::string name,
                                         ManagedMediaGC::DestructiveStep step) -> platform::Task<ManagedMediaGC::DestructionDecision> {
    using Decision = ManagedMediaGC::DestructionDecision;
    if (!service.acquireDestructionLease()) co_return Decision::unavailable();
    // Gives the lease back on every way out below, vetoes and exceptions included. It is declared
    // before the hop to the main actor, so the lease is held across that wait.
    struct Release {
      ImportRemuxService& service;
      ~Release() { service.releaseDestructionLease(); }
    } release{service};
    co_await platform::continueOn(platform::MainActor::shared());
    if (!living(alive)) co_return Decision::unavailable();
    // The checks and the step in one main-actor turn: no edit, paste or import comes between.
    if (liveManagedReferencesContain(name)) co_return Decision::vetoed();
    // A file just issued may not be named by any reference yet, so the search above would miss it.
    if (service.issuedArtifactNames(window, wallNow()).contains(name)) {
      co_return Decision::vetoed();
    }
    co_return Decision::performed(step());
  };
}

// Files set aside are counted but free nothing: 2 set aside and 0 deleted still gives a text, with
// the size taken from purgedBytes alone. When both counts are 0 there is no text.
std::optional<std::string> ViziState::managedMediaCleanupStatusText(const ManagedMediaGCSummary& summary,
                                                                   const std::optional<std::string>& localeID) {
  if (summary.quarantined < 1 && summary.purged < 1) return std::nullopt;
  const auto freed = fileStyleByteCount(summary.purgedBytes);
  constexpr std::string_view key = "Media cleanup: %lld unused file(s) set aside, %lld deleted (%@ freed)";
  const std::vector<FormatArg> values{summary.quarantined, summary.purged, freed};
  if (localeID) return L10n::trf(key, std::string_view(*localeID), values, "Managed media cleanup status");
  return L10n::trf(key, std::nullopt, values, "Managed media cleanup status");
}

// --- The project register -------------------------------------------------------------------------

void ViziState::registerKnownProjectIfNeeded(const fs::path& url) {
  if (!managedMediaGC) return;
  const auto key = resolvedKey(url);
  if (registeredProjectPaths.contains(key)) return;
  // The answer is kept per project revision, so repeated calls without an edit between them don't
  // search the project again.
  if (registerCheckRevision_ != projectRevision_) {
    registerCheckRevision_ = projectRevision_;
    registerCheckHadManagedRefs_ = !ManagedMediaInventory::referencedArtifactNames(project()).empty();
  }
  // A project that names no managed file has nothing to protect, so it stays out of the register
  // until a later revision names one.
  if (!registerCheckHadManagedRefs_) return;
  auto done = std::make_shared<std::promise<bool>>();
  pendingProjectRegistration_ = done->get_future().share();
  auto gc = managedMediaGC;
  std::weak_ptr<bool> alive = alive_;
  // The lambda captures nothing and takes all it needs as parameters, which live in the
  // coroutine's frame. Captures would be gone with the lambda object while the detached task was
  // still running.
  auto task = [](ViziState* state, std::weak_ptr<bool> alive, std::shared_ptr<ManagedMediaGC> gc, fs::path url,
                 std::string key, std::shared_ptr<std::promise<bool>> done,
                 ManagedMediaGC::Date now) -> platform::Task<void> {
    auto registering = gc->registerKnownProject(url, now);
    const bool registered = co_await std::move(registering);
    // Set before the hop to the main actor: a caller blocking that actor in
    // waitForPendingProjectRegistration would otherwise wait for a value that needs the actor
    // itself.
    done->set_value(registered);
    co_await platform::continueOn(platform::MainActor::shared());
    // Recorded only on success, so a failed registration is tried again by a later call.
    if (registered && living(alive)) state->registeredProjectPaths.insert(key);
  };
  platform::detach(task(this, alive, std::move(gc), url, key, std::move(done), wallNow()));
}

void ViziState::registerWrittenProject(const fs::path& url) {
  registerKnownProjectIfNeeded(url);
  if (!managedMediaGC) return;
  // A registration under way makes its bookmark of the new file itself.
  auto key = resolvedKey(url);
  // The key is inserted only when a registration has ended, so a path just being registered leaves
  // here and is not refreshed as well.
  if (!registeredProjectPaths.contains(key)) return;
  auto done = std::make_shared<std::promise<bool>>();
  // The quit waits for this one as for a registration.
  pendingProjectRegistration_ = done->get_future().share();
  auto task = [](std::shared_ptr<ManagedMediaGC> gc, fs::path url, std::string key,
                 std::shared_ptr<std::promise<bool>> done) -> platform::Task<void> {
    auto refreshing = gc->refreshKnownProject(std::move(url), std::move(key));
    co_await std::move(refreshing);
    done->set_value(true);
  };
  platform::detach(task(managedMediaGC, url, std::move(key), std::move(done)));
}

// Unlike registerKnownProjectIfNeeded, this lets the caller wait for the result and does not ask
// whether the project names managed files. Without a collector there is no register to write,
// which counts as success.
platform::Task<bool> ViziState::registerKnownProjectDurably(fs::path url) {
  if (!managedMediaGC) co_return true;
  auto gc = managedMediaGC;
  std::weak_ptr<bool> alive = alive_;
  auto& main = platform::MainActor::shared();
  const auto key = resolvedKey(url);
  if (registeredProjectPaths.contains(key)) {
    // The set in memory is not proof enough: the register itself is asked, and a project it no
    // longer lists is registered again.
    auto asking = gc->registerContainsProject(key);
    const bool listed = co_await std::move(asking);
    co_await platform::continueOn(main);
    if (listed) co_return true;
  }
  auto registering = gc->registerKnownProject(url, wallNow());
  const bool registered = co_await std::move(registering);
  co_await platform::continueOn(main);
  // The register's result still holds without the editor, but its set of paths can't be touched
  // any more.
  if (!living(alive)) co_return registered;
  if (registered) {
    registeredProjectPaths.insert(key);
  } else {
    // Drops an entry that proved out of date, so that later calls don't take the project for
    // registered.
    registeredProjectPaths.erase(key);
  }
  co_return registered;
}

// True means that nothing is pending any more, not that the registration succeeded. It watches the
// latest one only, and a limit of zero just looks without waiting.
bool ViziState::waitForPendingProjectRegistration(std::chrono::milliseconds limit) const {
  if (!pendingProjectRegistration_.valid()) return true;
  return pendingProjectRegistration_.wait_for(limit) == std::future_status::ready;
}

}  // namespace tamrin
