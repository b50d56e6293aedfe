/*
 * Runs jobs one at a time on top of another executor. Posting queues a job and, if no drain is
 * pending, asks the target for one; the drain takes jobs in order until the queue or its batch
 * runs out. The mutex guards both the queue and the draining flag.
 */
#include "Platform/Concurrency/SerialExecutor.h"

#include <deque>
#include <utility>
#include <mutex>

#include "Platform/Concurrency/WorkerPool.h"

namespace platform {

namespace {
thread_local const void* currentSerialState = nullptr;
}

struct SerialExecutor::State : std::enable_shared_from_this<State> {
  explicit State(Executor& target) : target(target) {}

  Executor& target;
  std::mutex mutex;
  std::deque<Job> jobs;
  bool draining = false;

  // One turn on the target runs a bounded batch, then yields the thread back to the pool so a
  // busy actor cannot monopolise a worker.
  void drain() {
    constexpr int kBatch = 64;
    const void* previous = currentSerialState;
    currentSerialState = this;
    for (int i = 0; i < kBatch; ++i) {
      Job job;
      {
        std::lock_guard lock(mutex);
        if (jobs.empty()) {
          // Cleared under the same lock that found the queue empty, so a later post sees false and
          // starts a new drain.
          draining = false;
          currentSerialState = previous;
          return;
        }
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      runJobReportingFailure(job, "a serial executor");
    }
    currentSerialState = previous;
    // With 65 jobs queued, the last waits for this second turn. The flag stays true meanwhile, so
    // a post only queues.
    target.post([self = shared_from_this()] { self->drain(); });
  }
};

SerialExecutor::SerialExecutor() : SerialExecutor(WorkerPool::shared()) {}

SerialExecutor::SerialExecutor(Executor& target) : state_(std::make_shared<State>(target)) {}

SerialExecutor::~SerialExecutor() = default;

void SerialExecutor::post(Job job) {
  bool start = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    start = !std::exchange(state_->draining, true);
  }
  if (start) state_->target.post([state = state_] { state->drain(); });
}

bool SerialExecutor::isCurrent() const { return currentSerialState == state_.get(); }

}  // namespace platform
