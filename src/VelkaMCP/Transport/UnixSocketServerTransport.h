#pragma once

#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/MCP/MCPTransport.h"
#include "VelkaMCP/AuditLog.h"
#include "VelkaMCP/Transport/PrivateEndpointDirectory.h"
#include "VelkaMCP/Transport/UnixSocketConnection.h"
#include "VelkaMCP/Transport/UnixSocketListenerState.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velka {

// The calls the transport lets a caller replace.
struct UnixSocketSystemCalls {
  std::function<int(const std::string&, mode_t)> setPermissions;
  // The uid of the peer of an accepted socket (SO_PEERCRED); -1 when unknown.
  std::function<long long(int)> peerUID;
  // The limit on each read of the token line.
  std::chrono::milliseconds authenticationTimeout{5000};

  static UnixSocketSystemCalls live();
};

// The server side of the endpoint socket: binds and secures it (0600, in a 0700 folder),
// accepts one client at a time, admits a client only when its peer uid is ours and its first line
// is the session token, and records every rejection in the audit log. Never writes to a client
// during authentication; removes the socket file on disconnect only while it is still the bound one.
class UnixSocketServerTransport : public platform::MCPTransport,
                                  public std::enable_shared_from_this<UnixSocketServerTransport> {
 public:
  static std::shared_ptr<UnixSocketServerTransport> make(std::string path, std::string token,
                                                         UnixSocketSystemCalls systemCalls = UnixSocketSystemCalls::live());
  ~UnixSocketServerTransport() override;

  void installAuditLog(std::shared_ptr<AuditLog> audit);
  void connect() override;
  void disconnect() override;
  bool isListening() const;
  const std::string& path() const { return path_; }

  // The next authenticated client; rejected ones are handled inside. Cancelling the token ends
  // the wait with platform::CancellationError.
  std::shared_ptr<UnixSocketConnectionTransport> acceptConnection(
      const platform::CancellationToken& cancellation = platform::CancellationToken());

  // Single-session use: serves the first authenticated client only.
  void send(const std::string& message) override;
  std::shared_ptr<platform::MCPMessageStream> receive() override;

 private:
  struct CandidateResult {
    std::shared_ptr<UnixSocketConnectionTransport> authenticated;
    std::optional<AuditSystemEvent> rejected;
  };
  UnixSocketServerTransport(std::string path, std::string token, UnixSocketSystemCalls systemCalls)
      : path_(std::move(path)), token_(std::move(token)), systemCalls_(std::move(systemCalls)) {}
  static CandidateResult acceptCandidate(const std::shared_ptr<UnixSocketListenerState>& listener,
                                         const std::string& token, const UnixSocketSystemCalls& calls);
  void unlinkEndpoint(const UnixSocketEndpointIdentity& identity, bool requireSecureMode);

  mutable std::mutex mutex_;
  std::string path_;
  std::string token_;
  UnixSocketSystemCalls systemCalls_;
  std::shared_ptr<AuditLog> audit_;
  std::shared_ptr<UnixSocketListenerState> listener_;
  std::optional<UnixSocketEndpointIdentity> endpointIdentity_;
  std::shared_ptr<UnixSocketConnectionTransport> facadeConnection_;
  bool facadeReceiveStarted_ = false;
  platform::NamedThread facadeThread_;
};

}  // namespace velka
