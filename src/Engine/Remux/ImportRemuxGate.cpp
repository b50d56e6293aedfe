#include "Engine/Remux/ImportRemuxGate.h"

#include <algorithm>
#include <coroutine>
#include <optional>

#include "Platform/Concurrency/WorkerPool.h"

namespace tamrin {

// One waiting acquire: how it ends, and the coroutine to continue.
struct ImportRemuxGate::WaitState {
  std::coroutine_handle<> continuation;
  std::optional<Lease> lease;  // empty: cancelled
  platform::CancellationRegistration cancellation;
};

// Decides under the gate's lock whether the acquire is admitted at once or waits; a waiting
// acquire is continued later on the gate's resumer.
class ImportRemuxGate::AcquireAwaiter {
 public:
  AcquireAwaiter(std::shared_ptr<ImportRemuxGate> gate, std::int64_t sourceBytes,
                 std::optional<platform::CancellationToken> token)
      : gate_(std::move(gate)), sourceBytes_(sourceBytes), token_(std::move(token)) {}

  bool await_ready() noexcept { return false; }

  bool await_suspend(std::coroutine_handle<> awaiting) {
    if (token_ && token_->isCancelled()) return false;  // no id is used
    // Once the waiter is queued another thread may resume and finish this coroutine: nothing of
    // this awaiter is touched after that, and the local keeps the gate alive for the unlock.
    const std::shared_ptr<ImportRemuxGate> gate = gate_;
    std::lock_guard lock(gate->mutex_);
    const std::uint64_t id = gate->nextID_++;
    if (static_cast<int>(gate->activeLeases_.size()) < gate->limit_ && gate->waiters_.empty() &&
        !gate->destructionLeaseHeld_) {
      gate->activeLeases_[id] = sourceBytes_;
      gate->reportLocked();
      immediate_ = Lease{id};
      return false;
    }
    if (gate->cancelledBeforeEnqueue_.erase(id) > 0) return false;  // cancelled before it waited
    state_ = std::make_shared<WaitState>();
    state_->continuation = awaiting;
    if (token_) {
      // The handler does no gate work itself (the cancelling thread may be inside the change
      // handler): it asks the gate, from the resumer, to drop the waiter.
      std::weak_ptr<ImportRemuxGate> weak = gate;
      platform::Executor* resumer = &gate->resumer_;
      state_->cancellation = token_->onCancel([weak, resumer, id] {
        resumer->post([weak, id] {
          if (auto alive = weak.lock()) alive->cancelWaiter(id);
        });
      });
    }
    gate->waiters_.push_back({id, sourceBytes_, state_});
    gate->reportLocked();
    return true;
  }

  Lease await_resume() {
    if (immediate_) return *immediate_;
    if (!state_) throw platform::CancellationError();
    state_->cancellation.reset();
    if (!state_->lease) throw platform::CancellationError();
    return *state_->lease;
  }

 private:
  std::shared_ptr<ImportRemuxGate> gate_;
  std::int64_t sourceBytes_;
  std::optional<platform::CancellationToken> token_;
  std::optional<Lease> immediate_;
  std::shared_ptr<WaitState> state_;
};

std::shared_ptr<ImportRemuxGate> ImportRemuxGate::make(int limit, ChangeHandler onChange,
                                                       platform::Executor* resumer) {
  return std::shared_ptr<ImportRemuxGate>(
      new ImportRemuxGate(limit, std::move(onChange), resumer ? *resumer : platform::WorkerPool::shared()));
}

ImportRemuxGate::ImportRemuxGate(int limit, ChangeHandler onChange, platform::Executor& resumer)
    : limit_(std::max(limit, 1)), onChange_(std::move(onChange)), resumer_(resumer) {}

ImportRemuxGate::~ImportRemuxGate() = default;

ImportRemuxGate::Snapshot ImportRemuxGate::snapshotLocked() const {
  Snapshot s;
  s.activeCount = static_cast<std::int64_t>(activeLeases_.size());
  s.waitingCount = static_cast<std::int64_t>(waiters_.size());
  for (const auto& [id, bytes] : activeLeases_) s.activeSourceBytes += bytes;
  for (const Waiter& w : waiters_) s.waitingSourceBytes += w.sourceBytes;
  return s;
}

ImportRemuxGate::Snapshot ImportRemuxGate::snapshot() const {
  std::lock_guard lock(mutex_);
  return snapshotLocked();
}

void ImportRemuxGate::reportLocked() const {
  if (onChange_) onChange_(snapshotLocked());
}

void ImportRemuxGate::admitFirstWaiterLocked(std::vector<std::shared_ptr<WaitState>>& resumed) {
  Waiter first = std::move(waiters_.front());
  waiters_.erase(waiters_.begin());
  activeLeases_[first.id] = first.sourceBytes;
  first.state->lease = Lease{first.id};
  resumed.push_back(std::move(first.state));
}

void ImportRemuxGate::resume(std::vector<std::shared_ptr<WaitState>>& resumed) {
  for (auto& state : resumed) {
    resumer_.post([state] { state->continuation.resume(); });
  }
}

platform::Task<ImportRemuxGate::Lease> ImportRemuxGate::acquire(std::int64_t sourceBytes) {
  // The task's own token; a task run without one cannot be cancelled.
  std::optional<platform::CancellationToken> token;
  token = co_await platform::currentCancellation();
  co_return co_await AcquireAwaiter(shared_from_this(), sourceBytes, token);
}

void ImportRemuxGate::release(Lease lease) {
  std::vector<std::shared_ptr<WaitState>> resumed;
  {
    std::lock_guard lock(mutex_);
    if (activeLeases_.erase(lease.id) == 0) return;
    if (!waiters_.empty() && !destructionLeaseHeld_) admitFirstWaiterLocked(resumed);
    reportLocked();
  }
  resume(resumed);
}

void ImportRemuxGate::cancelWaiter(std::uint64_t id) {
  std::vector<std::shared_ptr<WaitState>> resumed;
  {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(waiters_.begin(), waiters_.end(), [id](const Waiter& w) { return w.id == id; });
    if (it != waiters_.end()) {
      resumed.push_back(std::move(it->state));  // resumed without a lease: cancelled
      waiters_.erase(it);
      reportLocked();
    } else if (id >= nextID_) {
      // A wait that has not begun: when it begins it fails at once. An id handed out already is
      // admitted, finished or failed (handing out and queueing happen under one lock), so its
      // late cancel is dropped instead of piling up.
      cancelledBeforeEnqueue_.insert(id);
    }
  }
  resume(resumed);
}

bool ImportRemuxGate::acquireDestructionLease() {
  std::lock_guard lock(mutex_);
  if (destructionLeaseHeld_ || !activeLeases_.empty() || !waiters_.empty()) return false;
  destructionLeaseHeld_ = true;
  return true;
}

void ImportRemuxGate::releaseDestructionLease() {
  std::vector<std::shared_ptr<WaitState>> resumed;
  {
    std::lock_guard lock(mutex_);
    if (!destructionLeaseHeld_) return;
    destructionLeaseHeld_ = false;
    while (static_cast<int>(activeLeases_.size()) < limit_ && !waiters_.empty()) admitFirstWaiterLocked(resumed);
    if (!resumed.empty()) reportLocked();
  }
  resume(resumed);
}

}  // namespace tamrin
