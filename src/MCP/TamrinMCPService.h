#pragma once

#include "MCP/TamrinMCPAdapter.h"
#include "Platform/Concurrency/SharedTask.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Observation/Published.h"
#include "Playback/ObservableObject.h"
#include "VelkaMCP/AuditLog.h"
#include "VelkaMCP/ConsentState.h"
#include "VelkaMCP/Transport/MCPLocalServerSession.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamrin {

class ViziState;

// The editor's owner of the local tool server through which AI agents drive the editor. Off at
// every launch; only setEnabled turns it on, and it goes live only once a session is installed
// and its consent record written. Owns the consent state, the persistent audit log and the
// adapter. Main actor; made once by the application, shared so its tasks can hold it weakly.
class TamrinMCPService final : public ObservableObject, public std::enable_shared_from_this<TamrinMCPService> {
 public:
  using StartSession = std::function<std::shared_ptr<velka::MCPLocalServerSession>(
      std::shared_ptr<velka::MCPServerHost>, const velka::MCPLocalEndpointPaths&)>;
  using ConfirmationProvider = std::function<bool(const std::string& tool, const std::string& summary)>;

  // The destructive-call confirmation as the application shows it: an application-modal alert
  // not attached to any window. The runner answers the index of the button that ended it, or none.
  struct ConfirmationAlert {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;
  };
  using AlertRunner = std::function<std::optional<std::size_t>(const ConfirmationAlert&)>;

  static constexpr const char* fullVersionInfoPlistKey = "VELKAFullVersion";
  static constexpr const char* developmentServerVersion = "0.0.0-dev";
  static constexpr std::size_t recentActivityLimit = 25;
  static constexpr std::uint64_t minimumHealthIntervalNanoseconds = 1'000'000;
  static constexpr std::uint64_t defaultHealthIntervalNanoseconds = 250'000'000;

  // The application's service: endpoint under $XDG_DATA_HOME/Tamrin, the audit log there (no
  // log when it cannot be opened), the version of the main bundle.
  static std::shared_ptr<TamrinMCPService> make(ViziState& vizi);
  static std::shared_ptr<TamrinMCPService> make(ViziState& vizi, velka::MCPLocalEndpointPaths endpointPaths,
                                                std::optional<std::string> serverVersion,
                                                std::shared_ptr<velka::AuditLog> audit,
                                                ConfirmationProvider confirmDestructive = {},
                                                std::uint64_t auditHealthCheckIntervalNanoseconds =
                                                    defaultHealthIntervalNanoseconds,
                                                StartSession startSession = {});
  ~TamrinMCPService() override;

  // --- Published state --------------------------------------------------------------------
  velka::ConsentState& consent() { return *consent_; }
  const std::shared_ptr<velka::ConsentState>& consentState() const { return consent_; }
  const std::vector<velka::AuditEntry>& recentAgentActivity() const { return recentAgentActivity_.value(); }
  const std::optional<std::string>& auditExportError() const { return auditExportError_.value(); }
  bool auditWritesHealthy() const { return auditWritesHealthy_.value(); }
  bool auditHistoryAvailable() const { return audit_ != nullptr; }
  bool hasSession() const { return session_ != nullptr; }
  bool hasHealthMonitor() const { return healthMonitor_.has_value(); }
  std::uint64_t auditHealthCheckIntervalNanoseconds() const { return healthInterval_; }
  const velka::MCPLocalEndpointPaths& endpointPaths() const { return endpointPaths_; }
  const std::optional<std::string>& serverVersion() const { return serverVersion_; }
  const std::shared_ptr<TamrinMCPAdapter>& adapter() const { return adapter_; }

  // --- Turning agent control on and off ---------------------------------------------------
  void setEnabled(bool enabled);
  // Ends when the transition current at the call has finished.
  platform::Task<void> waitForTransition();

  // How the application shows the confirmation; without one every destructive call is denied.
  void setAlertRunner(AlertRunner runner) { alertRunner_ = std::move(runner); }
  // Ends an alert still up when agent control goes off: that call is denied, and the stop never
  // waits for the user.
  void setAlertDismisser(std::function<void()> dismiss) { alertDismisser_ = std::move(dismiss); }
  bool confirmDestructive(const std::string& tool, const std::string& summary);

  // --- Audit --------------------------------------------------------------------------------
  platform::Task<bool> exportAudit(std::filesystem::path destination);
  // The save panel of the editor window; the export runs once a file is chosen.
  void presentAuditExportPanel();

  // Stops a running session at once for the end of the process: the stop runs off the main
  // thread while `pumpMainUntil` keeps the main actor's work going until it has finished.
  void shutDown(const std::function<void(const std::function<bool()>& finished)>& pumpMainUntil);

  // --- Server version ----------------------------------------------------------------------
  static std::optional<std::string> resolveServerVersion(const std::optional<std::string>& fullVersion,
                                                         bool isAppBundle);
  static std::optional<std::string> bundledServerVersion(const std::filesystem::path& bundlePath,
                                                         const std::optional<std::string>& infoValue);

  // --- Connection snippets -----------------------------------------------------------------
  std::optional<std::filesystem::path> bridgePath() const;
  // The folder `bridgePath` looks in: the main bundle's unless set (a test's own folder).
  void setBridgeFolder(std::filesystem::path folder) { bridgeFolder_ = std::move(folder); }
  std::optional<std::string> claudeCodeCommand() const;
  std::optional<std::string> configSnippet() const;
  static std::string claudeCodeCommand(const std::string& bridge, const std::string& handshake);
  static std::string configSnippet(const std::string& bridge, const std::string& handshake);

 private:
  TamrinMCPService(ViziState& vizi, velka::MCPLocalEndpointPaths endpointPaths, std::optional<std::string> serverVersion,
                   std::shared_ptr<velka::AuditLog> audit, ConfirmationProvider confirmDestructive,
                   std::uint64_t interval, StartSession startSession);
  void wire();

  bool stillWanted(std::uint64_t generation) const;
  platform::Task<void> transition(std::weak_ptr<TamrinMCPService> weak,
                                  std::optional<platform::SharedTask<void>> previous, bool enable,
                                  std::uint64_t generation);
  platform::Task<void> start(std::uint64_t generation);
  platform::Task<void> stop(bool cancelAuditHealthMonitor);
  platform::Task<bool> recordConsentEnabled();
  platform::Task<void> recordConsentDisabledIfNeeded();
  platform::Task<void> stopSessionOffMain(std::shared_ptr<velka::MCPLocalServerSession> session);

  void startAuditHealthMonitor(std::uint64_t generation);
  platform::Task<void> monitorAuditHealth(std::weak_ptr<TamrinMCPService> weak, std::string id,
                                          std::uint64_t generation);
  platform::Task<void> auditHealthDidFail(std::string monitorID, std::uint64_t generation);
  void observeRecentActivity();
  void markAuditUnhealthy();

  std::shared_ptr<velka::ConsentState> consent_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  platform::Published<std::vector<velka::AuditEntry>> recentAgentActivity_;
  platform::Published<std::optional<std::string>> auditExportError_;
  platform::Published<bool> auditWritesHealthy_{false};
  ViziState& vizi_;
  std::shared_ptr<TamrinMCPAdapter> adapter_;
  velka::MCPLocalEndpointPaths endpointPaths_;
  std::shared_ptr<velka::AuditLog> audit_;
  std::optional<std::string> serverVersion_;
  std::optional<std::filesystem::path> bridgeFolder_;
  ConfirmationProvider confirmationProvider_;
  AlertRunner alertRunner_;
  std::function<void()> alertDismisser_;
  bool alertShown_ = false;
  StartSession startSession_;
  std::uint64_t healthInterval_;
  std::vector<platform::Subscription> cancellables_;
  std::shared_ptr<velka::AuditLog::SnapshotStream> auditStream_;
  struct HealthMonitor {
    std::string id;
    platform::CancellationToken token;
  };
  std::optional<HealthMonitor> healthMonitor_;
  std::shared_ptr<velka::MCPLocalServerSession> session_;
  std::optional<std::uint64_t> activeSessionGeneration_;
  bool durableConsentEnabled_ = false;
  std::optional<platform::SharedTask<void>> transition_;
  bool desiredEnabled_ = false;
  std::uint64_t transitionGeneration_ = 0;
};

}  // namespace tamrin
