#pragma once

#include <memory>

#include "Platform/Concurrency/Executor.h"

namespace platform {

class WorkerPool;

// An actor's executor: jobs run one at a time, in posting order, on threads borrowed from a
// worker pool (never two at once, though not always on the same thread). State touched only
// from its jobs needs no lock. Jobs still queued when the executor is destroyed still run.
class SerialExecutor final : public Executor {
 public:
  SerialExecutor();  // on the shared worker pool
  explicit SerialExecutor(Executor& target);
  ~SerialExecutor() override;
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  void post(Job job) override;
  bool isCurrent() const override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform
