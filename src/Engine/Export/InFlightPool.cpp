/*
 * Counts permits under a mutex: signal adds one and wakes a waiter, wait takes one or gives up at
 * its timeout.
 */
#include "Engine/Export/InFlightPool.h"

namespace tamrin {

void InFlightPool::signal() {
  {
    std::lock_guard guard(lock_);
    ++count_;
  }
  freed_.notify_one();
}

bool InFlightPool::wait(platform::Clock::Duration timeout) {
  std::unique_lock guard(lock_);
  // The predicate is tested before any sleep, so a zero timeout still takes a free permit.
  if (!freed_.wait_for(guard, timeout, [this] { return count_ > 0; })) return false;
  --count_;
  return true;
}

int InFlightPool::count() const {
  std::lock_guard guard(lock_);
  return count_;
}

}  // namespace tamrin
