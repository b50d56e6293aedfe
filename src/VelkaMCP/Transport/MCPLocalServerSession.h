/*
 * Declares the parts of one running local endpoint: its file paths, an error type, a lock handed
 * out through a shared pointer, and the session that holds the host, transport, handshake record
 * and lock together. A session is obtained from start and ended with stop. Leftover files can be
 * cleared in two ways: reapStale needs only the paths, while reap also asks for a lock that the
 * caller already holds.
 */
#pragma once

#include "VelkaMCP/Transport/MCPBridgeHandshake.h"
#include "VelkaMCP/Transport/UnixSocketServerTransport.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace velka {

class MCPServerHost;

// The endpoint files of one private directory.
struct MCPLocalEndpointPaths {
  std::string applicationSupportDirectory;
  std::string socketPath;
  std::string handshakePath;
  std::string sessionLockPath;
  std::string auditLogPath;

  explicit MCPLocalEndpointPaths(const std::string& directory);
  // The Application Support folder: $XDG_DATA_HOME/Tamrin.
  static MCPLocalEndpointPaths forCurrentUser();
  // Compares all five paths as text, so two spellings of the same directory count as different.
  bool operator==(const MCPLocalEndpointPaths&) const = default;
};

class MCPLocalEndpointError : public std::runtime_error {
 public:
  enum class Case { busy, unsafeEndpoint };
  static MCPLocalEndpointError busy(const std::string& path);
  static MCPLocalEndpointError unsafeEndpoint(const std::string& path, const std::string& reason);
  Case errorCase() const { return case_; }
  std::string errorDescription() const { return what(); }

 private:
  // Private, so an error can only be made by the two factories above, which keeps its case and its
  // text in step.
  MCPLocalEndpointError(Case c, const std::string& text) : std::runtime_error(text), case_(c) {}
  Case case_;
};

// An exclusive advisory lock on the empty session lock file, released with the last reference.
class EndpointSessionLock {
 public:
  static std::shared_ptr<EndpointSessionLock> acquire(const std::string& path);
  ~EndpointSessionLock();
  explicit EndpointSessionLock(int fd) : fd_(fd) {}

 private:
  int fd_;
};

// One running endpoint: lock, reaped leftovers, a fresh token, the socket host, the handshake.
class MCPLocalServerSession {
 public:
  enum class ReapResult { nothingToReap, reaped, busy };

  static std::shared_ptr<MCPLocalServerSession> start(
      std::shared_ptr<MCPServerHost> host, const MCPLocalEndpointPaths& paths,
      const MCPBridgeHandshakeSystemCalls& handshakeSystemCalls = MCPBridgeHandshakeSystemCalls::live(),
      std::function<void()> beforeRollback = {}, UnixSocketSystemCalls socketSystemCalls = UnixSocketSystemCalls::live());
  ~MCPLocalServerSession();

  void stop();

  static ReapResult reapStale(const MCPLocalEndpointPaths& paths);
  static ReapResult reapStale(const MCPLocalEndpointPaths& paths, std::chrono::system_clock::time_point now);
  // The lock is taken by reference and not acquired here, so the caller must keep it alive for the
  // whole call.
  static ReapResult reap(const MCPLocalEndpointPaths& paths, const EndpointSessionLock& heldLock,
                         std::chrono::system_clock::time_point now);

  const std::shared_ptr<UnixSocketServerTransport>& transport() const { return transport_; }

 private:
  // Private, so sessions come from the class's own static members; std::make_shared cannot reach
  // this constructor from outside.
  MCPLocalServerSession() = default;

  std::mutex mutex_;
  std::shared_ptr<MCPServerHost> host_;
  std::shared_ptr<UnixSocketServerTransport> transport_;
  // Empty in a newly constructed session, so test it before use.
  std::optional<MCPBridgeHandshakeOwnership> handshakeOwnership_;
  std::shared_ptr<EndpointSessionLock> sessionLock_;
  bool stopped_ = false;
};

}  // namespace velka
