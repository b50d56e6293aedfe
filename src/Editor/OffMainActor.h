#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Concurrency/WorkerPool.h"

namespace tamrin {

// Runs blocking `work` (a probe, an open) on the shared pool and resumes on the main actor with
// its result or its exception. Never throws cancellation itself: the caller decides at its own
// check point what a cancellation means.
template <class Work>
platform::Task<std::invoke_result_t<Work&>> offMainActor(Work work) {
  using Result = std::invoke_result_t<Work&>;
  co_await platform::continueOn(platform::WorkerPool::shared());
  std::exception_ptr failure;
  if constexpr (std::is_void_v<Result>) {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    co_await platform::continueOn(platform::MainActor::shared());
    if (failure) std::rethrow_exception(failure);
  } else {
    std::optional<Result> value;
    try {
      value.emplace(work());
    } catch (...) {
      failure = std::current_exception();
    }
    co_await platform::continueOn(platform::MainActor::shared());
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*value);
  }
}

}  // namespace tamrin
