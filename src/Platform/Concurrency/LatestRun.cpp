#include "Platform/Concurrency/LatestRun.h"

namespace platform {

LatestRun::Started LatestRun::start() {
  const std::uint64_t generation = advance();
  CancellationToken token;
  task_ = token;
  return {generation, token};
}

std::uint64_t LatestRun::advance() {
  ++generation_;
  cancelTask();
  return generation_;
}

bool LatestRun::end(std::uint64_t generation) {
  if (!isCurrent(generation)) return false;
  task_.reset();
  return true;
}

void LatestRun::cancelTask() {
  // Taken out first: a cancellation callback may start the next run.
  if (auto task = std::move(task_)) {
    task_.reset();
    task->cancel();
  }
}

}  // namespace platform
