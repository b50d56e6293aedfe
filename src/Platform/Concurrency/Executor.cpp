/*
 * Calls a job and catches whatever it throws, because an exception leaving this noexcept function
 * would terminate the process.
 */
#include "Platform/Concurrency/Executor.h"

#include <cstdio>
#include <exception>

namespace platform {

void runJobReportingFailure(Job& job, const char* where) noexcept {
  try {
    job();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tamrin: a job on %s failed: %s\n", where, error.what());
  } catch (...) {
    std::fprintf(stderr, "tamrin: a job on %s failed with an unknown exception\n", where);
  }
}

}  // namespace platform
