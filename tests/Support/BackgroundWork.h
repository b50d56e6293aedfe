#pragma once

#include <chrono>

#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Concurrency/WorkerPool.h"

namespace tamrin::test {

// Lets work the code under test left running on the shared pool finish before `actor` goes away:
// a build or probe that completes later still hops back to the main actor it started on, and
// must find it alive. Runs the actor's jobs meanwhile, so those hops end their tasks. The pool
// must stay quiet for a few looks in a row, since a job may hand over to the next one.
inline void settleBackgroundWork(platform::ManualMainActor& actor,
                                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  int quietLooks = 0;
  actor.runUntil(
      [&] {
        const bool quiet = platform::WorkerPool::outstandingInEveryPool() == 0 && actor.pendingCount() == 0;
        quietLooks = quiet ? quietLooks + 1 : 0;
        return quietLooks >= 4;
      },
      limit);
}

}  // namespace tamrin::test
