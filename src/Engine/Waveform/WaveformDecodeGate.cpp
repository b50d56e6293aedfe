/*
 * Hands out a fixed number of decode slots. admit either takes a free slot or parks its coroutine
 * in waiters_; release passes its slot straight to a waiter, while requestVisible and withdraw can
 * wake waiters without one. Every asynchronous operation first hops to the executor, which is what
 * protects the unlocked state. running_ falls only when nobody waits, so a free slot and a waiting
 * call do not exist together.
 */
#include "Engine/Waveform/WaveformDecodeGate.h"

#include <algorithm>

namespace tamrin {

// Parks one admit call. The queued Waiter points at admitted_ inside this object, which lives in
// the suspended coroutine's frame, so the answer must be written before the coroutine resumes.
class WaveformDecodeGate::WaitAwaiter {
 public:
  WaitAwaiter(WaveformDecodeGate& gate, std::string path, bool visible)
      : gate_(gate), path_(std::move(path)), visible_(visible) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> awaiting) {
    gate_.waiters_.push_back(Waiter{std::move(path_), visible_, awaiting, &admitted_});
    gate_.notifyObservers();
  }
  bool await_resume() const noexcept { return admitted_; }

 private:
  WaveformDecodeGate& gate_;
  std::string path_;
  bool visible_;
  bool admitted_ = false;
};

class WaveformDecodeGate::ObserveAwaiter {
 public:
  ObserveAwaiter(WaveformDecodeGate& gate, std::int64_t count, bool visibleOnly)
      : gate_(gate), count_(count), visibleOnly_(visibleOnly) {}
  bool await_ready() const noexcept { return gate_.waitingCount(visibleOnly_) >= count_; }
  void await_suspend(std::coroutine_handle<> awaiting) {
    gate_.waitingObservers_.push_back(Observer{count_, visibleOnly_, awaiting});
  }
  void await_resume() const noexcept {}

 private:
  WaveformDecodeGate& gate_;
  std::int64_t count_;
  bool visibleOnly_;
};

WaveformDecodeGate::WaveformDecodeGate(platform::Executor& executor, std::int64_t capacity)
    : executor_(executor), capacity_(capacity) {}

std::int64_t WaveformDecodeGate::waitingCount(bool visibleOnly) const {
  if (!visibleOnly) return static_cast<std::int64_t>(waiters_.size());
  return std::count_if(waiters_.begin(), waiters_.end(), [](const Waiter& waiter) { return waiter.visible; });
}

// Resumed later on the gate's executor, never inside the operation that decided it.
void WaveformDecodeGate::resume(const Waiter& waiter, bool admitted) {
  *waiter.admitted = admitted;
  // The handle is copied because waiter may refer to a queue entry that is gone by the time the
  // posted job runs.
  const auto continuation = waiter.continuation;
  executor_.post([continuation] { continuation.resume(); });
}

// Called after waiters_ grows or an entry turns visible, the two changes that can raise a count;
// release and withdraw only lower it.
void WaveformDecodeGate::notifyObservers() {
  std::vector<Observer> remaining;
  for (const auto& observer : waitingObservers_) {
    if (waitingCount(observer.visibleOnly) >= observer.count) {
      const auto continuation = observer.continuation;
      executor_.post([continuation] { continuation.resume(); });
    } else {
      remaining.push_back(observer);
    }
  }
  waitingObservers_ = std::move(remaining);
}

platform::Task<bool> WaveformDecodeGate::admit(std::string path, bool visible) {
  co_await platform::continueOn(executor_);
  // A promotion that arrived before this call counts once: it is used up here even if the call is
  // then admitted at once or found cancelled.
  const bool promoted = pendingPromotions_.erase(path) > 0;
  const auto cancellation = co_await platform::currentCancellation();
  if (cancellation.isCancelled()) co_return false;
  if (running_ < capacity_) {
    ++running_;
    co_return true;
  }
  WaitAwaiter waiting(*this, std::move(path), visible || promoted);
  co_return co_await waiting;
}

platform::Task<void> WaveformDecodeGate::release(std::string path) {
  co_await platform::continueOn(executor_);
  pendingPromotions_.erase(path);
  if (waiters_.empty()) {
    running_ = std::max<std::int64_t>(0, running_ - 1);
    co_return;
  }
  auto chosen = std::find_if(waiters_.begin(), waiters_.end(), [](const Waiter& waiter) { return waiter.visible; });
  if (chosen == waiters_.end()) chosen = waiters_.begin();
  const Waiter admitted = *chosen;
  waiters_.erase(chosen);
  resume(admitted, true);  // the slot passes on; running is unchanged
}

// Marks waiting calls for path as visible. With displacement off and nothing waiting, path is
// remembered so that a later admit starts out visible. With it on, the most recently queued
// prefetch is turned away. Marking comes first, so the path's own entry can't be the one
// displaced.
platform::Task<void> WaveformDecodeGate::requestVisible(std::string path, bool displaceIfSaturated, std::uint64_t epoch) {
  co_await platform::continueOn(executor_);
  if (epoch < barrierEpoch_) co_return;
  bool found = false;
  for (auto& waiter : waiters_) {
    if (waiter.path == path) {
      waiter.visible = true;
      found = true;
    }
  }
  if (!found && !displaceIfSaturated) pendingPromotions_.insert(path);
  if (displaceIfSaturated) {
    const auto newestPrefetch =
        std::find_if(waiters_.rbegin(), waiters_.rend(), [](const Waiter& waiter) { return !waiter.visible; });
    if (newestPrefetch != waiters_.rend()) {
      const Waiter displaced = *newestPrefetch;
      // A reverse iterator's base lies one element further on, so it is advanced once to name the
      // same entry.
      waiters_.erase(std::next(newestPrefetch).base());
      pendingPromotions_.erase(displaced.path);
      resume(displaced, false);
    }
  }
  notifyObservers();
}

// Wakes the matching waiters with false and keeps the others in order; calls that already hold a
// slot are unaffected.
platform::Task<void> WaveformDecodeGate::withdraw(std::set<std::string> paths, std::uint64_t epoch) {
  co_await platform::continueOn(executor_);
  if (epoch < barrierEpoch_ || paths.empty()) co_return;
  for (const auto& path : paths) pendingPromotions_.erase(path);
  std::deque<Waiter> kept;
  for (const auto& waiter : waiters_) {
    if (paths.contains(waiter.path)) {
      resume(waiter, false);
    } else {
      kept.push_back(waiter);
    }
  }
  waiters_ = std::move(kept);
}

platform::Task<void> WaveformDecodeGate::clearPending(std::string path, std::uint64_t epoch) {
  co_await platform::continueOn(executor_);
  if (epoch >= barrierEpoch_) pendingPromotions_.erase(path);
}

// The barrier does not move back, so a late clear with an older epoch can't let older commands
// through again. Waiting calls and running_ are untouched.
platform::Task<void> WaveformDecodeGate::clear(std::uint64_t epoch) {
  co_await platform::continueOn(executor_);
  barrierEpoch_ = std::max(barrierEpoch_, epoch);
  pendingPromotions_.clear();
}

platform::Task<std::int64_t> WaveformDecodeGate::pendingPromotionCount() {
  co_await platform::continueOn(executor_);
  co_return static_cast<std::int64_t>(pendingPromotions_.size());
}

platform::Task<void> WaveformDecodeGate::waitUntilWaiting(std::int64_t count, bool visibleOnly) {
  co_await platform::continueOn(executor_);
  ObserveAwaiter observing(*this, count, visibleOnly);
  co_await observing;
}

}  // namespace tamrin
