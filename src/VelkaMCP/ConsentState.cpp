/*
 * Keeps the consent switches and the connection status under one mutex and applies the host's
 * connection reports to them. The callbacks built by connectionObserver() go through hop(), which
 * picks the thread, and end in clientConnected, clientDisconnected, beginActing or endActing.
 * These compare the reported id with currentConnectionID_ and drop reports that do not fit it.
 * Permissions can be switched on only while the service is enabled; disable() and the close of the
 * current connection clear them.
 */
#include "VelkaMCP/ConsentState.h"

#include "Platform/Concurrency/MainActor.h"

#include <future>

namespace velka {

// The enabled switch outranks the other two, and read access needs nothing beyond it. A tier value
// outside the enumeration reaches the last return and is refused.
bool ConsentSnapshot::permits(ToolTier tier) const {
  if (!enabled) return false;
  switch (tier) {
    case ToolTier::read: return true;
    case ToolTier::write: return allowWrites;
    case ToolTier::destructive: return allowDestructive;
  }
  return false;
}

MCPConnectionObserver MCPConnectionObserver::ignore() { return MCPConnectionObserver{}; }

#ifdef VELKA_MCP_TESTING
MCPConnectionObserver MCPConnectionObserver::uncheckedInert() {
  MCPConnectionObserver observer;
  observer.enforcesConnectionScopedConsent_ = true;
  return observer;
}
#endif

std::shared_ptr<ConsentState> ConsentState::make(Runner runner) {
  return std::shared_ptr<ConsentState>(new ConsentState(std::move(runner)));
}

// Leaves both permissions alone: disable() clears them and the setters store false while the
// service is off, so switching on from off starts with both denied.
void ConsentState::enable() {
  std::lock_guard lock(mutex_);
  actingCallCount_ = 0;
  enabled_.set(true);
  connection_.set({Connection::Kind::listening, {}});
}

void ConsentState::disable() {
  std::lock_guard lock(mutex_);
  actingCallCount_ = 0;
  currentConnectionID_.reset();
  // Goes before the permissions, so an observer that takes a snapshot during this notification
  // already gets a refusal from permits().
  enabled_.set(false);
  allowWrites_.set(false);
  allowDestructive_.set(false);
  connection_.set({Connection::Kind::idle, {}});
}

void ConsentState::setAllowWrites(bool allow) {
  std::lock_guard lock(mutex_);
  allowWrites_.set(allow && *enabled_);
}

void ConsentState::setAllowDestructive(bool allow) {
  std::lock_guard lock(mutex_);
  allowDestructive_.set(allow && *enabled_);
}

bool ConsentState::enabled() const {
  std::lock_guard lock(mutex_);
  return *enabled_;
}

bool ConsentState::allowWrites() const {
  std::lock_guard lock(mutex_);
  return *allowWrites_;
}

bool ConsentState::allowDestructive() const {
  std::lock_guard lock(mutex_);
  return *allowDestructive_;
}

ConsentState::Connection ConsentState::connection() const {
  std::lock_guard lock(mutex_);
  return *connection_;
}

// Reads the three switches under one lock; separate getter calls could mix values from before and
// after a disable().
ConsentSnapshot ConsentState::snapshot() const {
  std::lock_guard lock(mutex_);
  return {*enabled_, *allowWrites_, *allowDestructive_};
}

void ConsentState::clientConnected(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  // With 5 current, an open report for 4 or 5 is ignored, while 6 takes over and restarts the
  // count.
  if (currentConnectionID_ && *currentConnectionID_ >= id) return;
  currentConnectionID_ = id;
  actingCallCount_ = 0;
  if (*enabled_) connection_.set({Connection::Kind::connected, {}});
}

void ConsentState::clientDisconnected(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  if (!currentConnectionID_ || *currentConnectionID_ != id) return;
  actingCallCount_ = 0;
  currentConnectionID_.reset();
  if (*enabled_) {
    allowWrites_.set(false);
    allowDestructive_.set(false);
    connection_.set({Connection::Kind::listening, {}});
  }
}

// Overlapping calls share one count, and the status names the tool begun last. After two begins
// the count is 2; the first end leaves 1 and the status stays acting, the second returns it to
// connected.
void ConsentState::beginActing(const std::string& tool, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  if (!*enabled_ || !currentConnectionID_ || *currentConnectionID_ != id) return;
  ++actingCallCount_;
  connection_.set({Connection::Kind::acting, tool});
}

void ConsentState::endActing(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  // The count can be 0 here when enable() reset it during a call; the end of that call must not
  // make it negative.
  if (!currentConnectionID_ || *currentConnectionID_ != id || actingCallCount_ < 1) return;
  --actingCallCount_;
  if (*enabled_ && actingCallCount_ == 0 && connection_->kind == Connection::Kind::acting)
    connection_.set({Connection::Kind::connected, {}});
}

void ConsentState::hop(const std::function<void()>& reaction, Await await) {
  if (runner_) return runner_(reaction);
  // Waiting on the main thread for work posted to that same thread would never finish, so the
  // reaction runs inline there.
  if (!platform::MainActor::hasShared() || platform::MainActor::shared().isMainThread()) return reaction();
  if (await == Await::nothing) {
    // The reaction holds only a raw pointer to the state, so the queued task locks the weak one
    // first and does nothing if the state is gone.
    platform::MainActor::shared().post([state = weak_from_this(), reaction] {
      if (auto kept = state.lock()) reaction();
    });
    return;
  }
  std::promise<void> done;
  // Capturing by reference works because this frame waits below until the reaction has run.
  platform::MainActor::shared().post([&] {
    reaction();
    done.set_value();
  });
  done.get_future().wait();
}

MCPConnectionObserver ConsentState::connectionObserver() {
  std::weak_ptr<ConsentState> weak = weak_from_this();
  auto hop = [weak](Await await, auto reaction) {
    auto state = weak.lock();
    if (!state) return;
    state->hop([state = state.get(), reaction] { reaction(*state); }, await);
  };
  MCPConnectionObserver observer;
  observer.connectionDidOpen = [hop](std::uint64_t id) {
    hop(Await::reaction, [id](ConsentState& s) { s.clientConnected(id); });
  };
  observer.connectionDidClose = [hop](std::uint64_t id) {
    hop(Await::reaction, [id](ConsentState& s) { s.clientDisconnected(id); });
  };
  observer.callDidBegin = [hop](std::uint64_t id, const std::string& tool) {
    // The tool name is copied, since the caller's string may be gone when the posted reaction
    // runs.
    hop(Await::nothing, [id, tool](ConsentState& s) { s.beginActing(tool, id); });
  };
  observer.callDidEnd = [hop](std::uint64_t id) { hop(Await::nothing, [id](ConsentState& s) { s.endActing(id); }); };
  observer.enforcesConnectionScopedConsent_ = true;
  return observer;
}

}  // namespace velka
