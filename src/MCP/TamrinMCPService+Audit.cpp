/*
 * Watches the audit log while a session runs, publishes its recent entries and exports it to a
 * file. Health checks and exports run off the main actor on their own copy of the log pointer, and
 * their results come back through weak references, since the service may be gone by then. A failed
 * health check ends in stop(), which shuts the session and withdraws consent.
 */
#include <algorithm>

#include "Editor/FileChooser.h"
#include "Editor/OffMainActor.h"
#include "Editor/ViziState.h"
#include "Engine/SourceAccess/SourceCollision.h"
#include "Localization/L10n.h"
#include "MCP/TamrinMCPService.h"
#include "Platform/System/UUID.h"

namespace tamrin {
namespace fs = std::filesystem;

// --- Health monitor -------------------------------------------------------------------------

void TamrinMCPService::startAuditHealthMonitor(std::uint64_t generation) {
  // A monitor left from an earlier session is cancelled first, so at most one is current. Without
  // a session or a log none is started.
  if (healthMonitor_) healthMonitor_->token.cancel();
  healthMonitor_.reset();
  if (!session_ || !audit_) return;
  HealthMonitor monitor{platform::UUID::random().uuidString(), platform::CancellationToken()};
  platform::detach(monitorAuditHealth(weak_from_this(), monitor.id, generation).withCancellation(monitor.token));
  healthMonitor_ = std::move(monitor);
}

platform::Task<void> TamrinMCPService::monitorAuditHealth(std::weak_ptr<TamrinMCPService> weak, std::string id,
                                                          std::uint64_t generation) {
  // Members are read here, before the first wait. The loop then uses only its locals and the weak
  // pointer, since it does not keep the service alive while it sleeps.
  const auto interval = std::chrono::nanoseconds(healthInterval_);
  auto audit = audit_;
  for (;;) {
    // Cancellation ends the loop at the sleep (it throws there).
    co_await platform::resumeAfter(platform::MainActor::shared(), interval);
    auto checking = offMainActor([audit] { return audit->isPersistent(); });
    const bool persistent = co_await std::move(checking);
    // Catches a cancellation that arrived during the check, so a session already stopped is not
    // reported as failed.
    co_await platform::checkCancellation();
    if (persistent) continue;
    if (auto self = weak.lock()) {
      auto failing = self->auditHealthDidFail(id, generation);
      co_await std::move(failing);
    }
    co_return;
  }
}

platform::Task<void> TamrinMCPService::auditHealthDidFail(std::string monitorID, std::uint64_t generation) {
  // A monitor replaced while its check was running must not stop the session that followed: its id
  // no longer matches, and the generation is compared as well.
  if (!healthMonitor_ || healthMonitor_->id != monitorID) co_return;
  if (!activeSessionGeneration_ || *activeSessionGeneration_ != generation || !session_) co_return;
  // Dropped without cancelling, because this runs inside that monitor's own task and the stop
  // below still has to be awaited in it.
  healthMonitor_.reset();
  markAuditUnhealthy();
  desiredEnabled_ = false;
  consent_->disable();
  if (alertShown_ && alertDismisser_) alertDismisser_();
  auto stopping = stop(false);
  co_await std::move(stopping);
}

// --- Recent activity ------------------------------------------------------------------------

void TamrinMCPService::observeRecentActivity() {
  if (!audit_) return;
  auditStream_ = audit_->observeRecent(static_cast<long long>(recentActivityLimit));
  std::weak_ptr<TamrinMCPService> weak = weak_from_this();
  // An agent's call writes several entries while the main thread serves it: the stream wakes the
  // main actor once, and the hand-over takes the newest snapshot when it runs, so the main thread
  // copies none of the others in the call's way.
  std::weak_ptr<velka::AuditLog::SnapshotStream> stream = auditStream_;
  auditStream_->onDelivery([weak, stream] {
    if (!platform::MainActor::hasShared()) return;
    platform::MainActor::shared().post([weak, stream] {
      auto self = weak.lock();
      auto source = stream.lock();
      if (!self || !source) return;
      // Empty when an earlier hand-over has already taken the snapshot; the published list then
      // stays as it is.
      auto entries = source->tryNext();
      if (!entries) return;
      std::reverse(entries->begin(), entries->end());
      self->objectWillChange.send();
      self->recentAgentActivity_.set(std::move(*entries));
    });
  });
}

// --- Export ---------------------------------------------------------------------------------

platform::Task<bool> TamrinMCPService::exportAudit(fs::path destination) {
  auto weak = weak_from_this();
  // Captures this, so it may be called only before the first wait, or after it once the weak
  // pointer has been checked.
  auto fail = [this](std::string_view key) {
    objectWillChange.send();
    auditExportError_.set(L10n::tr(key, {}, "MCP audit export error"));
  };
  if (!audit_) {
    fail("Couldn\u2019t export agent activity.");
    co_return false;
  }
  // Checked before anything is written, as exporting onto such a file would replace its contents.
  if (SourceCollision::collidesWithProtected(vizi_.project(), vizi_.projectURL, destination)) {
    fail("That file is one this project uses (a source clip, music, a sticker, or the project document) \u2014 choose "
         "a different name or folder.");
    co_return false;
  }
  auto audit = audit_;
  bool written = true;
  try {
    auto exporting = offMainActor([audit, destination] { audit->exportTo(destination.string()); });
    co_await std::move(exporting);
  } catch (...) {
    written = false;
  }
  // With the service gone the outcome is still returned, but no member is touched.
  if (weak.expired()) co_return written;
  if (!written) {
    fail("Couldn\u2019t export agent activity.");
    co_return false;
  }
  objectWillChange.send();
  auditExportError_.set(std::nullopt);
  co_return true;
}

void TamrinMCPService::presentAuditExportPanel() {
  if (!vizi_.fileChooser) return;
  SavePanelRequest request;
  request.prompt = L10n::tr("Export Agent Activity", {}, "MCP audit export panel title");
  request.proposedFileName = "Tamrin Agent Activity.json";
  request.content = OpenPanelRequest::Content::json;
  const auto chosen = vizi_.fileChooser->chooseSave(request);
  if (!chosen) return;
  // The returned flag is dropped here; a failure shows through auditExportError_.
  platform::detach(exportAudit(*chosen));
}

}  // namespace tamrin
