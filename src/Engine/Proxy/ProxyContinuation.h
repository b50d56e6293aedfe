#pragma once

#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Platform/Concurrency/WorkerPool.h"

namespace tamrin {

// One value handed from a callback on any thread to one suspended coroutine, which resumes on
// the worker pool (never on the thread that delivers: that is often a queue the coroutine goes
// on to destroy). Only the first delivery counts.
template <class T>
class ProxyContinuation {
  struct State {
    std::mutex mutex;
    std::optional<T> value;
    std::coroutine_handle<> waiter;
  };

 public:
  ProxyContinuation() : state_(std::make_shared<State>()) {}

  // Returns false when a value was delivered before.
  bool deliver(T value) const {
    std::coroutine_handle<> waiter;
    {
      std::lock_guard hold(state_->mutex);
      if (state_->value) return false;
      state_->value.emplace(std::move(value));
      waiter = std::exchange(state_->waiter, {});
    }
    if (waiter) platform::WorkerPool::shared().post([waiter] { waiter.resume(); });
    return true;
  }

  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const {
      std::lock_guard hold(state->mutex);
      return state->value.has_value();
    }
    bool await_suspend(std::coroutine_handle<> waiter) {
      std::lock_guard hold(state->mutex);
      if (state->value) return false;
      state->waiter = waiter;
      return true;
    }
    T await_resume() {
      std::lock_guard hold(state->mutex);
      return *state->value;
    }
  };
  Awaiter operator co_await() const { return Awaiter{state_}; }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tamrin
