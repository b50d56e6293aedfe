#include "Engine/Proxy/ProxyBuildPause.h"

#include <algorithm>
#include <chrono>

namespace tamrin {

namespace {
// How often a standing build asks whether it was given up (its reader cancelled, its time out).
constexpr auto kAbandonPoll = std::chrono::milliseconds(50);
}  // namespace

ProxyBuildPause::ProxyBuildPause(const platform::Clock& clock) : state_(std::make_shared<State>()) {
  state_->clock = &clock;
}

std::shared_ptr<void> ProxyBuildPause::hold() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->holds++ == 0) state_->heldSince = state_->clock->now();
  }
  // Points at the state (never empty), which it keeps until let go.
  return std::shared_ptr<void>(state_.get(), [state = state_](void*) {
    {
      std::lock_guard lock(state->mutex);
      if (--state->holds == 0) state->heldBefore += state->clock->now() - state->heldSince;
    }
    state->released.notify_all();
  });
}

bool ProxyBuildPause::isHeld() const {
  std::lock_guard lock(state_->mutex);
  return state_->holds > 0;
}

platform::Clock::Duration ProxyBuildPause::heldTime() const {
  std::lock_guard lock(state_->mutex);
  if (state_->holds == 0) return state_->heldBefore;
  return state_->heldBefore + (state_->clock->now() - state_->heldSince);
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

ProxyTimeLimit::ProxyTimeLimit(double seconds, const ProxyBuildPause* pause)
    : pause_(pause),
      clock_(pause ? pause->clock() : platform::Clock::system()),
      limit_(std::chrono::duration_cast<platform::Clock::Duration>(
          std::chrono::duration<double>(std::max(0.0, seconds)))),
      start_(clock_.now()),
      heldAtStart_(pause ? pause->heldTime() : platform::Clock::Duration{0}) {}

platform::Clock::Duration ProxyTimeLimit::elapsed() const {
  // The held time is read first: a hold under way between the two readings counts as work, so
  // the pause never takes more off than it stood.
  const auto held = pause_ ? pause_->heldTime() - heldAtStart_ : platform::Clock::Duration{0};
  return clock_.now() - start_ - held;
}

bool ProxyTimeLimit::hasPassed() const { return elapsed() >= limit_; }

platform::Clock::Duration ProxyTimeLimit::remaining() const {
  return std::max(limit_ - elapsed(), platform::Clock::Duration{0});
}

}  // namespace tamrin
