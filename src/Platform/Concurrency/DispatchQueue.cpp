/*
 * Runs jobs one after another on a thread that shares ownership of the job list, so the thread can
 * outlive the queue object. A thread-local pointer marks which queue the thread serves; isCurrent,
 * sync and currentLabel depend on it.
 */
#include "Platform/Concurrency/DispatchQueue.h"

#include <atomic>
#include <exception>
#include <future>

#include "Platform/Concurrency/ThreadName.h"

namespace platform {

namespace {
thread_local const DispatchQueue* currentQueue = nullptr;
std::atomic<std::size_t> everyQueueOutstanding{0};
}  // namespace

DispatchQueue::DispatchQueue(std::string label) : label_(std::move(label)) {}

DispatchQueue::~DispatchQueue() {
  jobs_->close();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Jobs still queued run after this object is gone, so currentLabel must no longer reach its
    // label through the pointer.
    currentQueue = nullptr;
    thread_.detach();
    return;
  }
  thread_.join();
}

void DispatchQueue::post(Job job) {
  // The thread exists before its first job: once a job has run, whoever it signals may destroy
  // the queue, which then joins a fully made thread.
  std::call_once(started_, [this] { thread_ = std::thread(run, this, jobs_, label_); });
  // Counted before the push, or a fast job could be subtracted first and wrap the unsigned total.
  everyQueueOutstanding.fetch_add(1, std::memory_order_acq_rel);
  jobs_->push(std::move(job));
}

bool DispatchQueue::isCurrent() const { return currentQueue == this; }

void DispatchQueue::sync(Job job) {
  // Posting and waiting from the queue's own thread would deadlock.
  if (isCurrent()) {
    job();
    return;
  }
  std::promise<void> finished;
  auto future = finished.get_future();
  post([&] {
    try {
      job();
      finished.set_value();
    } catch (...) {
      finished.set_exception(std::current_exception());
    }
  });
  future.get();
}

std::size_t DispatchQueue::outstandingInEveryQueue() {
  return everyQueueOutstanding.load(std::memory_order_acquire);
}

std::string_view DispatchQueue::currentLabel() {
  return currentQueue ? std::string_view(currentQueue->label_) : std::string_view();
}

void DispatchQueue::run(const DispatchQueue* self, std::shared_ptr<JobQueue> jobs, std::string label) {
  currentQueue = self;
  nameCurrentThread(label);
  while (auto job = jobs->take()) {
    runJobReportingFailure(*job, label.c_str());
    // Destroys what the job captured before it counts as finished.
    job.reset();
    everyQueueOutstanding.fetch_sub(1, std::memory_order_acq_rel);
  }
}

}  // namespace platform
