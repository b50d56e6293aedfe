#pragma once

#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/MCP/MCPServer.h"
#include "Platform/MCP/NamedThread.h"
#include "VelkaMCP/AuditLog.h"
#include "VelkaMCP/ConsentState.h"
#include "VelkaMCP/MCPAppAdapter.h"
#include "VelkaMCP/MCPServerIdentity.h"
#include "VelkaMCP/Registries.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace velka {

class UnixSocketServerTransport;

// Guards one protocol server object: requests are served only after initialize and the
// initialized notification; a second initialize is refused.
class MCPInitializationGate {
 public:
  enum class Phase { uninitialized, initializeAccepted, initialized };
  Phase phase() const;
  void acceptInitialize();  // throws platform::MCPError
  void markInitialized();

 private:
  mutable std::mutex mutex_;
  Phase phase_ = Phase::uninitialized;
};

class MCPServerHostLifecycleError : public std::runtime_error {
 public:
  enum class Case { alreadyRunning, serverReplaced, connectionObserverRequired, persistentAuditRequired };
  explicit MCPServerHostLifecycleError(Case c);
  Case errorCase() const { return case_; }
  std::string errorDescription() const { return what(); }

 private:
  Case case_;
};

// Runs the protocol server of one application: an authenticated socket client at a time (or one
// other transport), every request behind the initialization handshake, every tool call through
// consent, schema, preparation, confirmation and execution with an audit entry at each decision.
// Every change of its state bumps the generation, so work begun under an older one answers as
// unavailable. State is guarded by one lock that is never held across a call out (adapter,
// audit, callbacks, transports), so every step re-checks what it relies on.
class MCPServerHost : public std::enable_shared_from_this<MCPServerHost> {
 public:
  struct Dependencies {
    struct AuthorizationSnapshot {
      ConsentSnapshot consent;
      bool operator==(const AuthorizationSnapshot&) const = default;
    };
    std::function<AuthorizationSnapshot()> authorization;
    std::function<bool(const std::string& tool, const std::string& summary)> confirmDestructive;
    ConsentSnapshot consent() const { return authorization().consent; }
  };

  static std::shared_ptr<MCPServerHost> make(MCPServerIdentity identity, std::shared_ptr<MCPAppAdapter> adapter,
                                             std::shared_ptr<AuditLog> audit, Dependencies dependencies,
                                             MCPConnectionObserver observer);
#ifdef VELKA_MCP_TESTING
  // Lets a socket start accept an in-memory audit log: test builds only.
  static std::shared_ptr<MCPServerHost> make(MCPServerIdentity identity, std::shared_ptr<MCPAppAdapter> adapter,
                                             std::shared_ptr<AuditLog> audit, Dependencies dependencies,
                                             MCPConnectionObserver observer, bool allowEphemeralAuditForTesting);
#endif
  ~MCPServerHost();

  void start(std::shared_ptr<platform::MCPTransport> transport);
  void stop();

  platform::MCPCallToolResult handleCallTool(const platform::MCPValue& params, std::optional<std::uint64_t> generation);
  platform::MCPValue handleListTools(std::optional<std::uint64_t> generation);
  platform::MCPValue handleListResources(std::optional<std::uint64_t> generation);
  platform::MCPValue handleReadResource(const platform::MCPValue& params, std::optional<std::uint64_t> generation);

  std::uint64_t generation() const;
  bool auditHealthy() const;
  bool isRunning() const;

  static platform::MCPError serverUnavailableError();
  static platform::MCPError auditUnavailableError();
  static platform::MCPError resourceNotFoundError();
  static platform::MCPError resourceReadFailedError();
  static platform::MCPCallToolResult error(const std::string& message);
  static platform::MCPCallToolResult auditUnavailableResult();

 private:
  enum class Lifecycle { idle, prepared, running };
  MCPServerHost(MCPServerIdentity identity, std::shared_ptr<MCPAppAdapter> adapter, std::shared_ptr<AuditLog> audit,
                Dependencies dependencies, MCPConnectionObserver observer, bool allowEphemeral);

  std::shared_ptr<platform::MCPServer> makeServer() const;
  void prepare();
  void registerHandlers(const std::shared_ptr<platform::MCPServer>& server, std::uint64_t generation,
                        const std::shared_ptr<MCPInitializationGate>& gate);
  void startConnectionSessions(const std::shared_ptr<UnixSocketServerTransport>& transport);
  void serveConnections(const std::shared_ptr<UnixSocketServerTransport>& transport,
                        const platform::CancellationToken& cancellation);
  void shutDownListener(const std::shared_ptr<UnixSocketServerTransport>& transport);
  // Writes one entry while the log is healthy; false when it was not written.
  bool audit(const AuditEntry& entry);
  bool stale(std::optional<std::uint64_t> generation) const;
  bool permits(ToolTier tier) const;

  const MCPServerIdentity identity_;
  const std::shared_ptr<MCPAppAdapter> adapter_;
  const std::shared_ptr<AuditLog> audit_;
  const Dependencies deps_;
  const MCPConnectionObserver observer_;
  const bool allowsEphemeralAuditForTesting_;

  mutable std::mutex mutex_;
  Lifecycle lifecycle_ = Lifecycle::idle;
  std::shared_ptr<platform::MCPServer> server_;
  std::shared_ptr<MCPInitializationGate> initializationGate_;
  std::shared_ptr<UnixSocketServerTransport> connectionListener_;
  std::shared_ptr<platform::NamedThread> connectionSupervisor_;
  std::optional<platform::CancellationToken> supervisorCancellation_;
  std::uint64_t generation_ = 0;
  bool auditHealthy_ = true;
  ToolRegistry toolRegistry_;
  ResourceRegistry resourceRegistry_;
};

}  // namespace velka
