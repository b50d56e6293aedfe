#pragma once

#include "Platform/Concurrency/Job.h"

namespace platform {

// Somewhere work runs: the main actor, a serial executor, a named queue, the worker pool.
// `post` is safe from any thread and never runs the job inline.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual void post(Job job) = 0;
  // True while the calling thread is running a job of this executor.
  virtual bool isCurrent() const = 0;
};

// Runs a job that escaped with an exception: reports it on stderr and keeps the executor alive.
// Executors call this instead of letting one bad job take the process down.
void runJobReportingFailure(Job& job, const char* where) noexcept;

}  // namespace platform
