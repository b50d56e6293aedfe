#include "Platform/Concurrency/ManualMainActor.h"

namespace platform {

ManualMainActor::ManualMainActor() : clock_(&ownClock_), mainThread_(std::this_thread::get_id()) {}

ManualMainActor::ManualMainActor(ManualClock& clock)
    : clock_(&clock), mainThread_(std::this_thread::get_id()) {}

// Notifying under the lock keeps a poster from touching the actor after the main thread has
// run the job and destroyed the actor.
void ManualMainActor::post(Job job) {
  std::lock_guard lock(mutex_);
  ready_.push_back(std::move(job));
  arrived_.notify_all();
}

bool ManualMainActor::isCurrent() const { return std::this_thread::get_id() == mainThread_; }

void ManualMainActor::schedule(Clock::Duration delay, Job job) {
  std::lock_guard lock(mutex_);
  const auto due = clock_->now() + std::max(delay, Clock::Duration::zero());
  delayed_.emplace(std::make_pair(due, nextSequence_++), std::move(job));
  arrived_.notify_all();
}

// Moves due delayed jobs onto the ready queue, then runs the first ready job.
bool ManualMainActor::runOneReady() {
  Job job;
  {
    std::lock_guard lock(mutex_);
    const auto now = clock_->now();
    while (!delayed_.empty() && delayed_.begin()->first.first <= now) {
      ready_.push_back(std::move(delayed_.begin()->second));
      delayed_.erase(delayed_.begin());
    }
    if (ready_.empty()) return false;
    job = std::move(ready_.front());
    ready_.pop_front();
  }
  runJobReportingFailure(job, "the main actor");
  return true;
}

std::size_t ManualMainActor::runUntilIdle() {
  std::size_t count = 0;
  while (runOneReady()) ++count;
  return count;
}

std::size_t ManualMainActor::advance(Clock::Duration step) {
  const auto target = clock_->now() + step;
  std::size_t count = runUntilIdle();
  for (;;) {
    Clock::TimePoint due;
    {
      std::lock_guard lock(mutex_);
      if (delayed_.empty() || delayed_.begin()->first.first > target) break;
      due = delayed_.begin()->first.first;
    }
    clock_->advanceTo(due);
    count += runUntilIdle();
  }
  clock_->advanceTo(target);
  return count + runUntilIdle();
}

bool ManualMainActor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    runUntilIdle();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // `done` may turn true without a job arriving (another thread sets a flag), so look again
    // every few milliseconds as well as whenever a job arrives.
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !ready_.empty(); });
  }
}

std::size_t ManualMainActor::pendingCount() const {
  std::lock_guard lock(mutex_);
  return ready_.size();
}

std::size_t ManualMainActor::delayedCount() const {
  std::lock_guard lock(mutex_);
  return delayed_.size();
}

}  // namespace platform
