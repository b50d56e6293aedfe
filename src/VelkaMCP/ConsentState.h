#pragma once

#include "Platform/Observation/Published.h"
#include "VelkaMCP/ToolTier.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velka {

// The user's consent at one moment.
struct ConsentSnapshot {
  bool enabled = false;
  bool allowWrites = false;
  bool allowDestructive = false;

  bool permits(ToolTier tier) const;
  bool operator==(const ConsentSnapshot&) const = default;
};

// How the host reports connections and calls. Callbacks may be called from any thread; an empty
// callback does nothing.
struct MCPConnectionObserver {
  std::function<void(std::uint64_t)> connectionDidOpen;
  std::function<void(std::uint64_t)> connectionDidClose;
  std::function<void(std::uint64_t, const std::string&)> callDidBegin;
  std::function<void(std::uint64_t)> callDidEnd;

  // Whether the observer ends write and destructive permission with the connection they were
  // given for. Only ConsentState's observer promises that (and, in test builds, uncheckedInert):
  // one made field by field does not, so a socket host refuses it rather than letting one
  // agent's permission carry over to the next.
  bool enforcesConnectionScopedConsent() const { return enforcesConnectionScopedConsent_; }

  // Tracks nothing and does not promise connection-scoped consent; a socket host refuses it.
  static MCPConnectionObserver ignore();
#ifdef VELKA_MCP_TESTING
  // Accepted by a socket host although it revokes nothing: test builds only.
  static MCPConnectionObserver uncheckedInert();
#endif

 private:
  friend class ConsentState;
  bool enforcesConnectionScopedConsent_ = false;
};

// The consent switches of the settings pane and the connection status shown beside them. Write
// and destructive permission hold only while the service is on, and end with the agent
// connection they were given for. The four published values notify on every set. Reactions
// arrive through connectionObserver(); they hop to the main actor (when one is installed and the
// caller is elsewhere). A connection's opening and closing return once they have run, so no call
// of the next connection meets the last one's permissions; the status of a call (acting, then
// connected again) is posted in order and not waited for, as a call of an agent's burst would
// otherwise wait twice on the main thread for a line of the Settings pane. A runner given at
// construction replaces that hop.
class ConsentState : public std::enable_shared_from_this<ConsentState> {
 public:
  struct Connection {
    enum class Kind { idle, listening, connected, acting };
    Kind kind = Kind::idle;
    std::string toolName;  // for acting
    bool operator==(const Connection&) const = default;
  };
  using Runner = std::function<void(const std::function<void()>&)>;

  static std::shared_ptr<ConsentState> make(Runner runOnOwnerThread = {});

  void enable();
  void disable();
  void setAllowWrites(bool allow);
  void setAllowDestructive(bool allow);

  bool enabled() const;
  bool allowWrites() const;
  bool allowDestructive() const;
  Connection connection() const;
  ConsentSnapshot snapshot() const;

  platform::Published<bool>& enabledPublisher() { return enabled_; }
  platform::Published<bool>& allowWritesPublisher() { return allowWrites_; }
  platform::Published<bool>& allowDestructivePublisher() { return allowDestructive_; }
  platform::Published<Connection>& connectionPublisher() { return connection_; }

  MCPConnectionObserver connectionObserver();

  void clientConnected(std::uint64_t connectionID);
  void clientDisconnected(std::uint64_t connectionID);
  void beginActing(const std::string& tool, std::uint64_t connectionID);
  void endActing(std::uint64_t connectionID);

 private:
  explicit ConsentState(Runner runner) : runner_(std::move(runner)) {}
  enum class Await { reaction, nothing };
  void hop(const std::function<void()>& reaction, Await await);

  Runner runner_;
  // Reactions may come from the host's threads when no main actor is installed (tests, tools);
  // the lock keeps each change and its notifications whole. Observers may read back.
  mutable std::recursive_mutex mutex_;
  platform::Published<bool> enabled_{false};
  platform::Published<bool> allowWrites_{false};
  platform::Published<bool> allowDestructive_{false};
  platform::Published<Connection> connection_;
  int actingCallCount_ = 0;
  std::optional<std::uint64_t> currentConnectionID_;
};

}  // namespace velka
