#pragma once

#include <coroutine>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "Platform/Concurrency/Executor.h"
#include "Platform/Concurrency/Task.h"

namespace tamrin {

// Which pending waveform extractions may decode now: at most `capacity` at a time, the rest
// waiting in arrival order, waiting visible requests overtaking waiting prefetches when a slot
// frees, and a waiting prefetch turned away on demand. It decodes nothing itself.
//
// A serialised state object: every operation runs on the gate's executor (the main actor in the
// editor), one at a time, and its caller continues there. Commands that carry an epoch older
// than the last clear are ignored.
class WaveformDecodeGate {
 public:
  explicit WaveformDecodeGate(platform::Executor& executor, std::int64_t capacity = 3);
  WaveformDecodeGate(const WaveformDecodeGate&) = delete;
  WaveformDecodeGate& operator=(const WaveformDecodeGate&) = delete;

  std::int64_t capacity() const { return capacity_; }

  // True: the caller holds a slot and must release it. False: cancelled before asking, or
  // withdrawn or displaced while waiting (a waiting call is not woken by its cancellation).
  platform::Task<bool> admit(std::string path, bool visible);
  platform::Task<void> release(std::string path);
  platform::Task<void> requestVisible(std::string path, bool displaceIfSaturated, std::uint64_t epoch);
  platform::Task<void> withdraw(std::set<std::string> paths, std::uint64_t epoch);
  platform::Task<void> clearPending(std::string path, std::uint64_t epoch);
  platform::Task<void> clear(std::uint64_t epoch);
  platform::Task<std::int64_t> pendingPromotionCount();
  // Returns once at least `count` requests wait (only visible ones with the flag).
  platform::Task<void> waitUntilWaiting(std::int64_t count, bool visibleOnly = false);

  // Read on the gate's executor only.
  std::int64_t running() const { return running_; }
  std::int64_t waitingCount(bool visibleOnly = false) const;

 private:
  struct Waiter {
    std::string path;
    bool visible = false;
    std::coroutine_handle<> continuation;
    bool* admitted = nullptr;
  };
  struct Observer {
    std::int64_t count = 0;
    bool visibleOnly = false;
    std::coroutine_handle<> continuation;
  };
  class WaitAwaiter;
  class ObserveAwaiter;

  void resume(const Waiter& waiter, bool admitted);
  void notifyObservers();

  platform::Executor& executor_;
  const std::int64_t capacity_;
  std::int64_t running_ = 0;
  std::deque<Waiter> waiters_;
  std::set<std::string> pendingPromotions_;
  std::uint64_t barrierEpoch_ = 0;
  std::vector<Observer> waitingObservers_;
};

}  // namespace tamrin
