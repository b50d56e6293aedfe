#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "Platform/Concurrency/Job.h"

namespace platform {

// The blocking FIFO behind executors that own threads. After `close`, `take` still hands out
// what is queued and then returns nothing, so closing drains rather than drops.
class JobQueue {
 public:
  // Notifies under the lock: once a job has run, its executor may be destroyed, and a late
  // notify would touch a dead condition variable.
  void push(Job job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    wake_.notify_one();
  }

  std::optional<Job> take() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
    if (jobs_.empty()) return std::nullopt;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    wake_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool closed_ = false;
};

}  // namespace platform
