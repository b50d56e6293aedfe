#include "Platform/Concurrency/CancellationToken.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

struct CancellationToken::State {
  std::atomic<bool> cancelled{false};
  std::mutex mutex;
  std::condition_variable callbackFinished;
  std::map<std::uint64_t, std::function<void()>> callbacks;
  std::uint64_t nextID = 1;
  // The callback being run by the cancelling thread, so unregistering can wait for it.
  std::uint64_t runningID = 0;
  std::thread::id cancellingThread;
  // A child keeps its registration on the parent alive for as long as it lives.
  CancellationRegistration parentRegistration;
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
  std::unique_lock lock(state_->mutex);
  if (state_->cancelled.exchange(true)) return;
  state_->cancellingThread = std::this_thread::get_id();
  // A callback that throws does not stop the others, and leaves the token as usable as one that
  // returns; the first such error is rethrown once every callback has run.
  std::exception_ptr firstFailure;
  while (!state_->callbacks.empty()) {
    auto node = state_->callbacks.extract(state_->callbacks.begin());
    state_->runningID = node.key();
    lock.unlock();
    try {
      node.mapped()();
    } catch (...) {
      if (!firstFailure) firstFailure = std::current_exception();
    }
    lock.lock();
    state_->runningID = 0;
    state_->callbackFinished.notify_all();
  }
  lock.unlock();
  if (firstFailure) std::rethrow_exception(firstFailure);
}

bool CancellationToken::isCancelled() const { return state_->cancelled.load(); }

void CancellationToken::throwIfCancelled() const {
  if (isCancelled()) throw CancellationError();
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->cancelled.load()) {
      const auto id = state_->nextID++;
      state_->callbacks.emplace(id, std::move(callback));
      return CancellationRegistration(state_, id);
    }
  }
  callback();
  return {};
}

CancellationToken CancellationToken::child() const {
  CancellationToken child;
  std::weak_ptr<State> weakChild = child.state_;
  auto registration = onCancel([weakChild] {
    if (auto state = weakChild.lock()) {
      CancellationToken token;
      token.state_ = std::move(state);
      token.cancel();
    }
  });
  std::lock_guard lock(child.state_->mutex);
  child.state_->parentRegistration = std::move(registration);
  return child;
}

CancellationRegistration::~CancellationRegistration() { reset(); }

CancellationRegistration::CancellationRegistration(CancellationRegistration&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_) {
  other.id_ = 0;
}

CancellationRegistration& CancellationRegistration::operator=(
    CancellationRegistration&& other) noexcept {
  if (this != &other) {
    reset();
    state_ = std::move(other.state_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void CancellationRegistration::reset() {
  auto state = state_.lock();
  state_.reset();
  const auto id = std::exchange(id_, 0);
  if (!state || id == 0) return;
  std::unique_lock lock(state->mutex);
  state->callbacks.erase(id);
  // A callback may drop its own registration; only other threads wait for it to finish.
  if (state->cancellingThread != std::this_thread::get_id()) {
    state->callbackFinished.wait(lock, [&] { return state->runningID != id; });
  }
}

bool isCancellation(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const CancellationError&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace platform
