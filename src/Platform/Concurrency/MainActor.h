#pragma once

#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Concurrency/Clock.h"
#include "Platform/Concurrency/Executor.h"

namespace platform {

// The main thread's executor: the editor state, the controllers and the views live on it.
// In the application it is the Qt event loop; in tests a manual loop with virtual time.
// Jobs run in the order they were posted; delayed jobs run once their delay has passed on
// `clock()`, in order of due time (ties in posting order).
class MainActor : public Executor {
 public:
  // Runs `job` after `delay`. Cancelling the returned token before then drops the job; a debounce
  // is a postAfter whose previous token is cancelled.
  CancellationToken postAfter(Clock::Duration delay, Job job);

  bool isMainThread() const { return isCurrent(); }
  virtual const Clock& clock() const = 0;

  // The process's main actor, installed once at start-up (the application, or a test fixture).
  static MainActor& shared();
  static bool hasShared();
  // Installs (or, with nullptr, removes) the shared main actor. The caller keeps ownership.
  static void setShared(MainActor* actor);

 protected:
  virtual void schedule(Clock::Duration delay, Job job) = 0;
};

}  // namespace platform
