#include "Engine/SourceAccess/SourceReaderLeasePool.h"

#include <sys/stat.h>

#include <algorithm>
#include <coroutine>
#include <deque>
#include <unordered_map>

#include "Engine/Document/MediaReference.h"
#include "Platform/Concurrency/SerialExecutor.h"
#include "Platform/Concurrency/TaskLocal.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/System/Log.h"
#include "Platform/System/PathName.h"

namespace tamrin {

namespace {

using Clock = std::chrono::steady_clock;

// An existing file by identity, a missing one by canonical path; the two never meet.
struct LeaseKey {
  std::variant<SourceCollision::FileIdentity, std::string> value;
  bool operator==(const LeaseKey&) const = default;
};

struct LeaseKeyHash {
  std::size_t operator()(const LeaseKey& key) const noexcept {
    if (const auto* file = std::get_if<SourceCollision::FileIdentity>(&key.value)) {
      return SourceCollision::FileIdentityHash()(*file);
    }
    return std::hash<std::string>()(std::get<std::string>(key.value)) ^ 0x9e3779b97f4a7c15ull;
  }
};

using HeldKeys = std::vector<LeaseKey>;

// The keys of the leases the running task (and the task that awaits it) holds. It belongs to the
// task, not to a pool: every pool refuses a task that re-enters a file it holds.
const platform::TaskLocal<HeldKeys>& heldKeys() {
  static const platform::TaskLocal<HeldKeys> keys{HeldKeys{}};
  return keys;
}

const platform::Log& leaseLog() {
  static const platform::Log log("SourceReaderLeasePool");
  return log;
}

LeaseKey keyOf(const std::filesystem::path& url) {
  if (auto identity = SourceCollision::identity(url)) return LeaseKey{*identity};
  return LeaseKey{SourceCollision::canonicalPath(url)};
}

struct Request {
  platform::UUID id;
  LeaseKey key;
  std::string purpose;
  std::string fileName;
  Clock::time_point enqueuedAt;
};

struct Token {
  platform::UUID id;
  LeaseKey key;
  std::string purpose;
  std::string fileName;
  Clock::duration waitDuration{};
};

Token grant(const Request& request) {
  return Token{request.id, request.key, request.purpose, request.fileName, Clock::now() - request.enqueuedAt};
}

// Where a suspended acquire learns its fate; resumed exactly once.
struct Continuation {
  std::coroutine_handle<> handle;
  std::optional<Token>* token = nullptr;
  platform::Executor* resumeOn = nullptr;

  void resume(std::optional<Token> granted) const {
    *token = std::move(granted);  // nothing: cancelled
    auto next = handle;
    resumeOn->post([next] { next.resume(); });
  }
};

}  // namespace

SourceReaderLeasePool::LeaseError::LeaseError(Case kind, std::string path)
    : kind_(kind), path_(std::move(path)), what_("sameKeyReentrancy(path: " + path_ + ")") {}

struct SourceReaderLeasePool::State {
  struct Waiter {
    Request request;
    Continuation continuation;
  };
  struct Entry {
    std::optional<Token> active;
    std::deque<Waiter> waiters;
  };

  explicit State(platform::Executor& resume) : resumeExecutor(resume) {}

  // Every field below is touched only from jobs of `executor`.
  platform::SerialExecutor executor;
  platform::Executor& resumeExecutor;
  std::unordered_map<LeaseKey, Entry, LeaseKeyHash> entries;
  std::int64_t canceledWaiterCount = 0;
  std::int64_t rejectedReentrancyCount = 0;
  std::int64_t ownershipMismatchCount = 0;

  void acquire(Request request, Continuation continuation, const platform::CancellationToken& cancellation) {
    if (cancellation.isCancelled()) {
      continuation.resume(std::nullopt);
      return;
    }
    auto& entry = entries[request.key];
    if (!entry.active) {
      entry.active = grant(request);
      continuation.resume(entry.active);
      return;
    }
    entry.waiters.push_back(Waiter{std::move(request), continuation});
  }

  void release(const Token& token) {
    const auto found = entries.find(token.key);
    if (found == entries.end() || !found->second.active || found->second.active->id != token.id) {
      ++ownershipMismatchCount;
      return;
    }
    auto& entry = found->second;
    if (entry.waiters.empty()) {
      entries.erase(found);
      return;
    }
    auto next = std::move(entry.waiters.front());
    entry.waiters.pop_front();
    entry.active = grant(next.request);
    next.continuation.resume(entry.active);
  }

  void cancelWaiter(const platform::UUID& id, const LeaseKey& key) {
    const auto found = entries.find(key);
    if (found == entries.end()) return;
    auto& waiters = found->second.waiters;
    const auto waiter = std::find_if(waiters.begin(), waiters.end(),
                                     [&](const Waiter& candidate) { return candidate.request.id == id; });
    if (waiter == waiters.end()) return;
    const auto continuation = waiter->continuation;
    waiters.erase(waiter);
    ++canceledWaiterCount;
    continuation.resume(std::nullopt);
  }

  DiagnosticSnapshot snapshot() const {
    DiagnosticSnapshot result;
    for (const auto& [key, entry] : entries) {
      if (!entry.active) continue;
      result.active.push_back({entry.active->purpose, entry.active->fileName, entry.active->id,
                               entry.active->waitDuration, static_cast<std::int64_t>(entry.waiters.size())});
    }
    std::sort(result.active.begin(), result.active.end(), [](const auto& a, const auto& b) {
      if (a.fileName != b.fileName) return a.fileName < b.fileName;
      return a.token.uuidString() < b.token.uuidString();
    });
    result.canceledWaiterCount = canceledWaiterCount;
    result.rejectedReentrancyCount = rejectedReentrancyCount;
    result.ownershipMismatchCount = ownershipMismatchCount;
    return result;
  }
};

namespace {

using State = SourceReaderLeasePool::State;

// Suspends the caller until the state object grants the request or cancels it. While it waits,
// cancelling the task asks the state object to drop the waiter; the handler touches no state.
class AcquireAwaiter {
 public:
  AcquireAwaiter(std::shared_ptr<State> state, Request request, platform::CancellationToken cancellation)
      : state_(std::move(state)), request_(std::move(request)), cancellation_(std::move(cancellation)) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> awaiting) {
    const Continuation continuation{awaiting, &granted_, &state_->resumeExecutor};
    // Registered before the acquire job is posted (once posted, the grant may resume the caller
    // on another thread). A cancellation that comes first queues a cancelWaiter that finds
    // nothing, and acquire then sees the cancelled token itself.
    registration_ = cancellation_.onCancel([state = state_, id = request_.id, key = request_.key] {
      state->executor.post([state, id, key] { state->cancelWaiter(id, key); });
    });
    state_->executor.post([state = state_, request = request_, continuation, cancellation = cancellation_] {
      state->acquire(request, continuation, cancellation);
    });
  }
  Token await_resume() {
    registration_.reset();
    if (!granted_) throw platform::CancellationError();
    return std::move(*granted_);
  }

 private:
  std::shared_ptr<State> state_;
  Request request_;
  platform::CancellationToken cancellation_;
  platform::CancellationRegistration registration_;
  std::optional<Token> granted_;
};

// Runs `body` on the state object and continues the caller on the resume executor afterwards.
template <class Result, class Body>
class OnStateAwaiter {
 public:
  OnStateAwaiter(std::shared_ptr<State> state, Body body) : state_(std::move(state)), body_(std::move(body)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> awaiting) {
    state_->executor.post([this, awaiting] {
      result_.emplace(body_(*state_));
      state_->resumeExecutor.post([awaiting] { awaiting.resume(); });
    });
  }
  Result await_resume() { return std::move(*result_); }

 private:
  std::shared_ptr<State> state_;
  Body body_;
  std::optional<Result> result_;
};

template <class Result, class Body>
OnStateAwaiter<Result, Body> onState(std::shared_ptr<State> state, Body body) {
  return OnStateAwaiter<Result, Body>(std::move(state), std::move(body));
}

}  // namespace

SourceReaderLeasePool::SourceReaderLeasePool(bool assertOnReentrancy)
    : SourceReaderLeasePool(assertOnReentrancy, platform::WorkerPool::shared()) {}

SourceReaderLeasePool::SourceReaderLeasePool(bool assertOnReentrancy, platform::Executor& resumeExecutor)
    : state_(std::make_shared<State>(resumeExecutor)), assertOnReentrancy_(assertOnReentrancy) {}

SourceReaderLeasePool::~SourceReaderLeasePool() = default;

SourceReaderLeasePool& SourceReaderLeasePool::shared() {
  static auto* pool = new SourceReaderLeasePool(true);
  return *pool;
}

platform::Task<void> SourceReaderLeasePool::leased(std::filesystem::path url, std::string purpose,
                                                   platform::Task<void> operation) {
  const auto key = keyOf(url);
  const auto fileName = platform::lastPathComponent(url.string());
  const auto locals = co_await platform::currentTaskLocals();
  auto held = heldKeys().value(locals);
  if (std::find(held.begin(), held.end(), key) != held.end()) {
    // Counted on the state object before the refusal is seen, so a later snapshot includes it.
    state_->executor.post([state = state_] { ++state->rejectedReentrancyCount; });
    leaseLog().fault("same-file lease reentrancy rejected for {}, purpose={}", fileName, purpose);
    throw LeaseError::sameKeyReentrancy(SourceCollision::canonicalPath(url));
  }

  Request request{platform::UUID::random(), key, purpose, fileName, Clock::now()};
  const auto cancellation = co_await platform::currentCancellation();
  // Awaiters are named, never temporaries of the co_await expression (g++ 12 destroys such
  // temporaries twice).
  AcquireAwaiter acquiring(state_, std::move(request), cancellation);
  const Token token = co_await acquiring;

  std::exception_ptr failure;
  try {
    if (cancellation.isCancelled()) throw platform::CancellationError();
    held.push_back(key);
    co_await std::move(operation).withTaskLocals(heldKeys().binding(locals, std::move(held)));
  } catch (...) {
    failure = std::current_exception();
  }
  // On every path after a grant, also when cancelled; the next waiter is granted before the
  // caller sees the outcome.
  auto releasing = onState<bool>(state_, [token](State& state) {
    state.release(token);
    return true;
  });
  co_await releasing;
  if (failure) std::rethrow_exception(failure);
}

platform::Task<SourceReaderLeasePool::DiagnosticSnapshot> SourceReaderLeasePool::diagnostics() {
  auto snapshotting = onState<DiagnosticSnapshot>(state_, [](State& state) { return state.snapshot(); });
  co_return co_await snapshotting;
}

}  // namespace tamrin
