/*
 * Keeps the process-wide main actor pointer and builds cancellable delayed jobs on top of the
 * subclass's schedule.
 */
#include "Platform/Concurrency/MainActor.h"

#include <atomic>
#include <stdexcept>

namespace platform {

namespace {
std::atomic<MainActor*> sharedActor{nullptr};
}

CancellationToken MainActor::postAfter(Clock::Duration delay, Job job) {
  CancellationToken token;
  schedule(delay, [token, job = std::move(job)]() mutable {
    // Cancelling leaves this wrapper scheduled; the token is read only when the delay is up.
    if (!token.isCancelled()) job();
  });
  return token;
}

MainActor& MainActor::shared() {
  auto* actor = sharedActor.load();
  if (!actor) throw std::logic_error("no main actor is installed");
  return *actor;
}

bool MainActor::hasShared() { return sharedActor.load() != nullptr; }

void MainActor::setShared(MainActor* actor) { sharedActor.store(actor); }

}  // namespace platform
