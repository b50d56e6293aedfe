#include "Platform/System/ProcessMemory.h"

#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace platform {

namespace {

// Enough arenas that the worker pool's threads rarely wait on one another's allocations.
constexpr int kArenaLimit = 8;
// Frame buffers (a 1080p picture is 3 to 8 MiB) and decoder pools stay above this.
constexpr int kMappedBlockThreshold = 1 << 20;
// Long enough for the replaced decoders of a rebuild to wind down and free their pools.
constexpr auto kReleaseDelay = std::chrono::seconds(2);

class FreedMemoryRelease {
 public:
  void requestSoon(std::chrono::steady_clock::duration delay) {
    std::lock_guard lock(mutex_);
    deadline_ = std::chrono::steady_clock::now() + delay;
    if (!started_) {
      started_ = true;
      std::thread([this] { run(); }).detach();
    }
    wake_.notify_one();
  }

 private:
  [[noreturn]] void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return deadline_.has_value(); });
      // A request during the wait moves the deadline on.
      while (std::chrono::steady_clock::now() < *deadline_) {
        const auto until = *deadline_;
        wake_.wait_until(lock, until);
      }
      deadline_.reset();
      lock.unlock();
      malloc_trim(0);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  bool started_ = false;
};

}  // namespace

void configureAllocatorForLongSessions() {
  mallopt(M_ARENA_MAX, kArenaLimit);
  mallopt(M_MMAP_THRESHOLD, kMappedBlockThreshold);
}

void releaseFreedMemorySoon() {
  // Never destroyed: its thread outlives every caller, static destructors included.
  static auto* release = new FreedMemoryRelease;
  release->requestSoon(kReleaseDelay);
}

void releaseFreedMemoryPromptly() {
  static auto* release = new FreedMemoryRelease;  // as above, with a thread of its own
  release->requestSoon(std::chrono::steady_clock::duration::zero());
}

void releaseFreedMemoryNow() { malloc_trim(0); }

}  // namespace platform
