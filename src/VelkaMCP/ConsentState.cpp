#include "VelkaMCP/ConsentState.h"

namespace velka {

bool ConsentSnapshot::permits(ToolTier tier) const {
  if (!enabled) return false;
  switch (tier) {
    case ToolTier::read: return true;
    case ToolTier::write: return allowWrites;
    case ToolTier::destructive: return allowDestructive;
  }
  return false;
}

MCPConnectionObserver MCPConnectionObserver::ignore() {
  MCPConnectionObserver observer;
  observer.enforcesConnectionScopedConsent = false;
  return observer;
}

#ifdef VELKA_MCP_TESTING
MCPConnectionObserver MCPConnectionObserver::uncheckedInert() { return MCPConnectionObserver{}; }
#endif

std::shared_ptr<ConsentState> ConsentState::make(Runner runner) {
  return std::shared_ptr<ConsentState>(new ConsentState(std::move(runner)));
}

void ConsentState::changed() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    handler = changeHandler_;
  }
  if (handler) handler();
}

void ConsentState::setChangeHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  changeHandler_ = std::move(handler);
}

void ConsentState::enable() {
  {
    std::lock_guard lock(mutex_);
    enabled_ = true;
    actingCallCount_ = 0;
    connection_ = {Connection::Kind::listening, {}};
  }
  changed();
}

void ConsentState::disable() {
  {
    std::lock_guard lock(mutex_);
    enabled_ = allowWrites_ = allowDestructive_ = false;
    actingCallCount_ = 0;
    currentConnectionID_.reset();
    connection_ = {Connection::Kind::idle, {}};
  }
  changed();
}

void ConsentState::setAllowWrites(bool allow) {
  {
    std::lock_guard lock(mutex_);
    allowWrites_ = allow && enabled_;
  }
  changed();
}

void ConsentState::setAllowDestructive(bool allow) {
  {
    std::lock_guard lock(mutex_);
    allowDestructive_ = allow && enabled_;
  }
  changed();
}

bool ConsentState::enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

bool ConsentState::allowWrites() const {
  std::lock_guard lock(mutex_);
  return allowWrites_;
}

bool ConsentState::allowDestructive() const {
  std::lock_guard lock(mutex_);
  return allowDestructive_;
}

ConsentState::Connection ConsentState::connection() const {
  std::lock_guard lock(mutex_);
  return connection_;
}

ConsentSnapshot ConsentState::snapshot() const {
  std::lock_guard lock(mutex_);
  return {enabled_, allowWrites_, allowDestructive_};
}

void ConsentState::clientConnected(std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    if (currentConnectionID_ && *currentConnectionID_ >= id) return;
    currentConnectionID_ = id;
    actingCallCount_ = 0;
    if (enabled_) connection_ = {Connection::Kind::connected, {}};
  }
  changed();
}

void ConsentState::clientDisconnected(std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    if (!currentConnectionID_ || *currentConnectionID_ != id) return;
    actingCallCount_ = 0;
    currentConnectionID_.reset();
    if (enabled_) {
      allowWrites_ = allowDestructive_ = false;
      connection_ = {Connection::Kind::listening, {}};
    }
  }
  changed();
}

void ConsentState::beginActing(const std::string& tool, std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    if (!enabled_ || !currentConnectionID_ || *currentConnectionID_ != id) return;
    ++actingCallCount_;
    connection_ = {Connection::Kind::acting, tool};
  }
  changed();
}

void ConsentState::endActing(std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    if (!currentConnectionID_ || *currentConnectionID_ != id || actingCallCount_ < 1) return;
    --actingCallCount_;
    if (enabled_ && actingCallCount_ == 0 && connection_.kind == Connection::Kind::acting)
      connection_ = {Connection::Kind::connected, {}};
  }
  changed();
}

MCPConnectionObserver ConsentState::connectionObserver() {
  std::weak_ptr<ConsentState> weak = weak_from_this();
  auto hop = [weak](auto reaction) {
    auto state = weak.lock();
    if (!state) return;
    if (state->runner_) state->runner_([&] { reaction(*state); });
    else reaction(*state);
  };
  MCPConnectionObserver observer;
  observer.connectionDidOpen = [hop](std::uint64_t id) { hop([id](ConsentState& s) { s.clientConnected(id); }); };
  observer.connectionDidClose = [hop](std::uint64_t id) { hop([id](ConsentState& s) { s.clientDisconnected(id); }); };
  observer.callDidBegin = [hop](std::uint64_t id, const std::string& tool) {
    hop([id, tool](ConsentState& s) { s.beginActing(tool, id); });
  };
  observer.callDidEnd = [hop](std::uint64_t id) { hop([id](ConsentState& s) { s.endActing(id); }); };
  observer.enforcesConnectionScopedConsent = true;
  return observer;
}

}  // namespace velka
