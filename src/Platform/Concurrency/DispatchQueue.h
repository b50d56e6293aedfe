#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "Platform/Concurrency/Executor.h"
#include "Platform/Concurrency/JobQueue.h"

namespace platform {

// A labelled serial queue with its own thread, for long or blocking work (decoding, encoding,
// writing a movie, remuxing). Jobs run in posting order. The thread starts with the first job;
// the destructor runs what is queued, then joins it. A queue released by one of its own jobs
// (the last owner let go there) cannot join itself: its thread runs what is queued and ends.
class DispatchQueue final : public Executor {
 public:
  explicit DispatchQueue(std::string label);
  ~DispatchQueue() override;
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  const std::string& label() const { return label_; }
  void post(Job job) override;
  bool isCurrent() const override;

  // Runs `job` on the queue and waits for it (inline when already on the queue); rethrows what
  // the job throws.
  void sync(Job job);

  // The label of the queue running the calling thread, or empty.
  static std::string_view currentLabel();
  // Jobs posted to any queue of the process and not yet finished (queued or running): zero when
  // no queue has work, whether or not it was destroyed while its thread ran on.
  static std::size_t outstandingInEveryQueue();

 private:
  // Touches only what it is given: the queue may be gone while its last jobs run.
  static void run(const DispatchQueue* self, std::shared_ptr<JobQueue> jobs, std::string label);

  std::string label_;
  std::shared_ptr<JobQueue> jobs_ = std::make_shared<JobQueue>();
  std::once_flag started_;
  std::thread thread_;
};

}  // namespace platform
