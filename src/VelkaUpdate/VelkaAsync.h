#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

#include "Platform/Concurrency/Executor.h"
#include "Platform/Concurrency/Task.h"

// How the module's flows get back to the main thread: a network call continues on a network
// thread, and its result — value or error — is handed over on the executor the flow lives on.
// Unlike resumeOn, the hop itself never throws on cancellation: the flow decides what a
// cancelled result means (a sign-in that obtained tokens must still revoke them).

namespace velka {

struct ResumeOn {
  platform::Executor& executor;
  bool await_ready() const { return executor.isCurrent(); }
  void await_suspend(std::coroutine_handle<> handle) const { executor.post([handle] { handle.resume(); }); }
  void await_resume() const noexcept {}
};

template <class T>
platform::Task<T> returningTo(platform::Executor& executor, platform::Task<T> task) {
  std::optional<T> value;
  std::exception_ptr error;
  try {
    value.emplace(co_await std::move(task));
  } catch (...) {
    error = std::current_exception();
  }
  co_await ResumeOn{executor};
  if (error) std::rethrow_exception(error);
  co_return std::move(*value);
}

inline platform::Task<void> returningTo(platform::Executor& executor, platform::Task<void> task) {
  std::exception_ptr error;
  try {
    co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  co_await ResumeOn{executor};
  if (error) std::rethrow_exception(error);
}

// Whether the running task has been cancelled.
inline platform::Task<bool> isTaskCancelled() {
  const auto token = co_await platform::currentCancellation();
  co_return token.isCancelled();
}

}  // namespace velka
