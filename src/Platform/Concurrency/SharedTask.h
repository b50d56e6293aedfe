#pragma once

#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Concurrency/Executor.h"
#include "Platform/Concurrency/Outcome.h"
#include "Platform/Concurrency/Task.h"

namespace platform {

// A task that is already running and that any number of others may wait for: a renewal that
// every caller joins, a revocation whose handle may be kept or dropped. It runs under a token of
// its own, so a waiter that is cancelled does not stop it; only `cancel` does, and without the
// task-local values of whoever starts it. Waiters receive the outcome on the executor they name.
// Dropping every handle does not stop the task.
template <class T>
class SharedTask {
  struct State;

 public:
  // Starts `task` on the calling thread (up to its first hop).
  static SharedTask start(Task<T> task) {
    SharedTask shared;
    auto state = shared.state_;
    detach(std::move(task).withCancellation(state->token), state);
    return shared;
  }

  void cancel() const { state_->token.cancel(); }
  bool isDone() const {
    std::lock_guard lock(state_->mutex);
    return state_->outcome.has_value();
  }
  bool operator==(const SharedTask& other) const { return state_ == other.state_; }

  class Awaiter {
   public:
    Awaiter(std::shared_ptr<typename SharedTask::State> state, Executor& executor)
        : state_(std::move(state)), executor_(executor) {}
    bool await_ready() const {
      std::lock_guard lock(state_->mutex);
      return state_->outcome.has_value();
    }
    bool await_suspend(std::coroutine_handle<> awaiting) {
      std::lock_guard lock(state_->mutex);
      if (state_->outcome) return false;
      state_->waiters.push_back({&executor_, awaiting});
      return true;
    }
    T await_resume() {
      std::lock_guard lock(state_->mutex);
      if constexpr (std::is_void_v<T>) {
        state_->outcome->value();
      } else {
        return state_->outcome->value();
      }
    }

   private:
    std::shared_ptr<typename SharedTask::State> state_;
    Executor& executor_;
  };

  // Waits for the outcome and continues on `executor`; rethrows the task's error.
  Awaiter wait(Executor& executor) const { return Awaiter(state_, executor); }

 private:
  struct State {
    std::mutex mutex;
    CancellationToken token;
    std::optional<Outcome<T>> outcome;
    std::vector<std::pair<Executor*, std::coroutine_handle<>>> waiters;
  };

  SharedTask() : state_(std::make_shared<State>()) {}

  static void detach(Task<T> task, std::shared_ptr<State> state) {
    detail::runDetached(std::move(task), [state](Outcome<T> outcome) {
      std::vector<std::pair<Executor*, std::coroutine_handle<>>> waiters;
      {
        std::lock_guard lock(state->mutex);
        state->outcome = std::move(outcome);
        waiters.swap(state->waiters);
      }
      for (auto& waiter : waiters) {
        waiter.first->post([handle = waiter.second] { handle.resume(); });
      }
    });
  }

  std::shared_ptr<State> state_;
};

}  // namespace platform
