#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "Platform/Concurrency/MainActor.h"

namespace platform {

// A main actor driven by hand, for tests: nothing runs until the test says so, and time moves
// only through `advance`. The thread that creates it is its main thread. `post` and `postAfter`
// are safe from any thread; the run methods belong to the main thread.
class ManualMainActor final : public MainActor {
 public:
  ManualMainActor();
  explicit ManualMainActor(ManualClock& clock);

  void post(Job job) override;
  bool isCurrent() const override;
  const Clock& clock() const override { return *clock_; }
  ManualClock& manualClock() { return *clock_; }

  // Runs the first ready job, once due delayed jobs are ready; false when none is.
  bool runOneReady();
  // Runs ready jobs, including those they post, until none is ready. Returns how many ran.
  std::size_t runUntilIdle();
  // Moves virtual time forward by `step`, running every job that falls due on the way at its
  // due time, then runs until idle.
  std::size_t advance(Clock::Duration step);
  // Runs jobs as they arrive (other threads post them) until `done` holds. Gives up after
  // `limit` of real time, a safety net for a hung test rather than a timing assumption.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(60));

  std::size_t pendingCount() const;
  std::size_t delayedCount() const;

 protected:
  void schedule(Clock::Duration delay, Job job) override;

 private:

  ManualClock ownClock_;
  ManualClock* clock_;
  std::thread::id mainThread_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Job> ready_;
  std::map<std::pair<Clock::TimePoint, std::uint64_t>, Job> delayed_;
  std::uint64_t nextSequence_ = 0;
};

}  // namespace platform
