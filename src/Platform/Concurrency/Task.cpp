/*
 * Holds each thread's slot for the running task's local values and prints detached tasks' failures
 * to stderr.
 */
#include "Platform/Concurrency/Task.h"

#include <cstdio>

namespace platform::detail {

const TaskLocalValues::Pointer*& runningTaskLocals() noexcept {
  thread_local const TaskLocalValues::Pointer* running = nullptr;
  return running;
}

void reportDetachedFailure(const std::exception_ptr& error) noexcept {
  try {
    // An exception_ptr cannot be inspected directly, so it is rethrown to reach its message.
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "tamrin: a detached task failed: %s\n", failure.what());
  } catch (...) {
    std::fprintf(stderr, "tamrin: a detached task failed with an unknown exception\n");
  }
}

}  // namespace platform::detail
