#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Concurrency/Executor.h"
#include "Platform/Concurrency/JobQueue.h"

namespace platform {

// A fixed set of threads for short, CPU-bound jobs: actor turns, frame rendering bands,
// analysis steps. Long blocking work belongs on a DispatchQueue instead, so it cannot starve
// the pool. Jobs start in posting order; the destructor runs every queued job, then joins.
class WorkerPool final : public Executor {
 public:
  // A labelled pool names its threads after the label.
  explicit WorkerPool(std::size_t threadCount = defaultThreadCount(), std::string label = {});
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The process-wide pool, sized to the CPUs the process may use.
  static WorkerPool& shared();
  static std::size_t defaultThreadCount();

  void post(Job job) override;
  bool isCurrent() const override;
  std::size_t threadCount() const { return threads_.size(); }
  // Jobs posted and not yet finished (queued or running): zero when the pool is quiet.
  std::size_t outstanding() const { return outstanding_.load(std::memory_order_acquire); }
  // The same over every pool of the process (the shared one and the private ones, such as the
  // audio decoders'): zero when no background job is queued or running anywhere.
  static std::size_t outstandingInEveryPool();
  const std::string& label() const { return label_; }

  // Calls `body(begin, end)` for consecutive sub-ranges covering [begin, end), each at least
  // `minimumChunk` long (the last may be shorter), spread over the pool; returns when all are
  // done and rethrows the first exception of any chunk. The calling thread works too, so a call
  // from inside a pool job (or with every worker busy) still finishes.
  void parallelFor(std::size_t begin, std::size_t end, std::size_t minimumChunk,
                   const std::function<void(std::size_t, std::size_t)>& body);

 private:
  void workerLoop();

  const std::string label_;
  JobQueue jobs_;
  std::atomic<std::size_t> outstanding_{0};
  std::vector<std::thread> threads_;
};

}  // namespace platform
