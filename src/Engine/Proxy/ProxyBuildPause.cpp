#include "Engine/Proxy/ProxyBuildPause.h"

#include <chrono>

namespace tamrin {

namespace {
// How often a standing build asks whether it was given up (its reader cancelled, its time out).
constexpr auto kAbandonPoll = std::chrono::milliseconds(50);
}  // namespace

ProxyBuildPause::ProxyBuildPause() : state_(std::make_shared<State>()) {}

std::shared_ptr<void> ProxyBuildPause::hold() {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->holds;
  }
  // Points at the state (never empty), which it keeps until let go.
  return std::shared_ptr<void>(state_.get(), [state = state_](void*) {
    {
      std::lock_guard lock(state->mutex);
      --state->holds;
    }
    state->released.notify_all();
  });
}

bool ProxyBuildPause::isHeld() const {
  std::lock_guard lock(state_->mutex);
  return state_->holds > 0;
}

void ProxyBuildPause::waitWhileHeld(const std::function<bool()>& abandoned) const {
  std::unique_lock lock(state_->mutex);
  if (state_->holds == 0) return;
  ++state_->standing;
  while (state_->holds > 0) {
    if (state_->released.wait_for(lock, kAbandonPoll, [&] { return state_->holds == 0; })) break;
    lock.unlock();
    const bool givenUp = abandoned && abandoned();
    lock.lock();
    if (givenUp) break;
  }
  --state_->standing;
}

int ProxyBuildPause::standingBuilds() const {
  std::lock_guard lock(state_->mutex);
  return state_->standing;
}

}  // namespace tamrin
