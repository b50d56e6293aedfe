#pragma once

#include "Platform/Concurrency/MainActor.h"

#include <exception>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace tamrin {

// Runs `work` on the main actor and waits for it: at once when the caller is already there (or
// no main actor is installed), else posted from the host's thread. Its exception is rethrown here.
template <class Work>
auto onMainActor(Work&& work) -> std::invoke_result_t<Work&> {
  using Result = std::invoke_result_t<Work&>;
  if (!platform::MainActor::hasShared() || platform::MainActor::shared().isMainThread()) return work();
  auto promise = std::make_shared<std::promise<Result>>();
  auto future = promise->get_future();
  platform::MainActor::shared().post([promise, &work]() {
    try {
      if constexpr (std::is_void_v<Result>) {
        work();
        promise->set_value();
      } else {
        promise->set_value(work());
      }
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  return future.get();
}

}  // namespace tamrin
