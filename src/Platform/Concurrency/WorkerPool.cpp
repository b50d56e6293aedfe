#include "Platform/Concurrency/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "Platform/Concurrency/CpuAllowance.h"
#include "Platform/Concurrency/ThreadName.h"

namespace platform {

namespace {
thread_local const WorkerPool* currentPool = nullptr;
std::atomic<std::size_t> everyPoolOutstanding{0};
}  // namespace

WorkerPool::WorkerPool(std::size_t threadCount, std::string label) : label_(std::move(label)) {
  threadCount = std::max<std::size_t>(threadCount, 1);
  threads_.reserve(threadCount);
  for (std::size_t i = 0; i < threadCount; ++i) threads_.emplace_back([this] { workerLoop(); });
}

WorkerPool::~WorkerPool() {
  jobs_.close();
  for (auto& thread : threads_) thread.join();
  // Jobs the closed queue dropped never ran: they no longer count anywhere.
  everyPoolOutstanding.fetch_sub(outstanding_.load(std::memory_order_acquire), std::memory_order_acq_rel);
}

WorkerPool& WorkerPool::shared() {
  // Never destroyed: jobs may still be posted while static objects are torn down at exit.
  static auto* pool = new WorkerPool();
  return *pool;
}

std::size_t WorkerPool::defaultThreadCount() {
  // TAMRIN_WORKER_THREADS (1…256) overrides the size, for comparing runs on fewer workers.
  if (const char* forced = std::getenv("TAMRIN_WORKER_THREADS")) {
    char* end = nullptr;
    const long count = std::strtol(forced, &end, 10);
    if (end != forced && *end == '\0' && count >= 1 && count <= 256) return static_cast<std::size_t>(count);
  }
  return std::max<std::size_t>(allowedCpuCount(), 2);
}

std::size_t WorkerPool::outstandingInEveryPool() { return everyPoolOutstanding.load(std::memory_order_acquire); }

void WorkerPool::post(Job job) {
  everyPoolOutstanding.fetch_add(1, std::memory_order_acq_rel);
  outstanding_.fetch_add(1, std::memory_order_acq_rel);
  jobs_.push(std::move(job));
}

bool WorkerPool::isCurrent() const { return currentPool == this; }

void WorkerPool::workerLoop() {
  currentPool = this;
  if (!label_.empty()) nameCurrentThread(label_);
  while (auto job = jobs_.take()) {
    runJobReportingFailure(*job, label_.empty() ? "the worker pool" : label_.c_str());
    job.reset();
    outstanding_.fetch_sub(1, std::memory_order_acq_rel);
    everyPoolOutstanding.fetch_sub(1, std::memory_order_acq_rel);
  }
}

void WorkerPool::parallelFor(std::size_t begin, std::size_t end, std::size_t minimumChunk,
                             const std::function<void(std::size_t, std::size_t)>& body) {
  if (end <= begin) return;
  const std::size_t length = end - begin;
  minimumChunk = std::max<std::size_t>(minimumChunk, 1);
  // A few chunks per thread balance uneven rows without making chunks tiny.
  const std::size_t wanted = threadCount() * 4;
  const std::size_t chunk = std::max(minimumChunk, (length + wanted - 1) / wanted);
  const std::size_t chunkCount = (length + chunk - 1) / chunk;
  if (chunkCount == 1) {
    body(begin, end);
    return;
  }

  // Helpers may start after the call has returned (all chunks taken by others), so the state
  // they touch is shared, and `body` is reached only through a chunk claimed before completion.
  struct Shared {
    std::atomic<std::size_t> nextChunk{0};
    std::size_t finished = 0;
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable done;
  };
  auto shared = std::make_shared<Shared>();
  auto work = [shared, begin, end, chunk, chunkCount, &body] {
    for (;;) {
      const std::size_t index = shared->nextChunk.fetch_add(1);
      if (index >= chunkCount) return;
      const std::size_t from = begin + index * chunk;
      std::exception_ptr failure;
      try {
        body(from, std::min(end, from + chunk));
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard lock(shared->mutex);
      if (failure && !shared->failure) shared->failure = failure;
      if (++shared->finished == chunkCount) shared->done.notify_all();
    }
  };

  const std::size_t helpers = std::min(threadCount(), chunkCount - 1);
  for (std::size_t i = 0; i < helpers; ++i) {
    post([shared, chunkCount, work] {
      if (shared->nextChunk.load() < chunkCount) work();
    });
  }
  work();
  std::unique_lock lock(shared->mutex);
  shared->done.wait(lock, [&] { return shared->finished == chunkCount; });
  if (shared->failure) std::rethrow_exception(shared->failure);
}

}  // namespace platform
