/*
 * Holds the waiting and error helpers that the writer pipeline's coroutines build on. A sleeping
 * task leaves its handle in a timed queue served by one thread, and a one-shot wait keeps its
 * handle until a result is delivered. Both hand the handle to the shared worker pool, so resumed
 * work runs neither on the timer thread nor inside the caller that delivered the result.
 */
#include "Engine/Export/VideoWriterPipelineInternal.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <map>
#include <thread>

#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/System/FileError.h"

namespace tamrin::VideoWriterPipeline::detail {

namespace {

// One thread that wakes sleeping tasks when their time has come.
class SleepTimer {
 public:
  SleepTimer() : thread_([this] { loop(); }) { thread_.detach(); }
  void add(std::chrono::steady_clock::time_point due, std::coroutine_handle<> handle) {
    {
      std::lock_guard guard(lock_);
      due_.emplace(due, handle);
    }
    // The new entry may be due before the one the loop is waiting for, so the loop wakes and reads
    // the front again.
    wake_.notify_one();
  }

 private:
  void loop() {
    std::unique_lock guard(lock_);
    for (;;) {
      if (due_.empty()) {
        wake_.wait(guard);
        continue;
      }
      const auto next = due_.begin()->first;
      if (std::chrono::steady_clock::now() < next) {
        wake_.wait_until(guard, next);
        continue;
      }
      const auto handle = due_.begin()->second;
      due_.erase(due_.begin());
      // Posted rather than resumed here because `lock_` is held: a task that sleeps again calls
      // `add`, which takes the same lock.
      platform::WorkerPool::shared().post([handle] { handle.resume(); });
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::multimap<std::chrono::steady_clock::time_point, std::coroutine_handle<>> due_;
  // Declared last so that the lock, the condition and the map exist before the thread starts using
  // them.
  std::thread thread_;
};

SleepTimer& timer() {
  static auto* instance = new SleepTimer();  // lives as long as the process: tasks may sleep at exit
  return *instance;
}

}  // namespace

const platform::Log& log() {
  static const platform::Log channel("VideoWriterPipeline");
  return channel;
}

std::shared_ptr<platform::DispatchQueue> makeQueue(std::string label) {
  return std::shared_ptr<platform::DispatchQueue>(new platform::DispatchQueue(std::move(label)),
                                                  [](platform::DispatchQueue* queue) {
                                                    if (!queue->isCurrent()) {
                                                      delete queue;
                                                      return;
                                                    }
                                                    platform::WorkerPool::shared().post([queue] { delete queue; });
                                                  });
}

std::exception_ptr fileFailure(const std::optional<platform::MediaError>& readerError) {
  if (!readerError || !readerError->cause()) return nullptr;
  try {
    std::rethrow_exception(readerError->cause());
  } catch (const platform::FileError&) {
    return readerError->cause();
  } catch (...) {
    return nullptr;
  }
}

double progressFraction(const platform::CMTime& time, double startSeconds, double totalSeconds) {
  // With start 10 and total 8, a time of 12 s gives 0.25. The floor of 0.001 keeps a zero total
  // from dividing by zero.
  const double fraction = (platform::CMTimeGetSeconds(time) - startSeconds) / std::max(totalSeconds, 0.001);
  if (std::isnan(fraction) || fraction < 0) return 0;
  return std::min(fraction, 1.0);
}

void Sleep::await_suspend(std::coroutine_handle<> handle) const {
  timer().add(std::chrono::steady_clock::now() + duration, handle);
}

void OneShot::resume(std::exception_ptr error) {
  std::coroutine_handle<> waiting;
  {
    std::lock_guard guard(lock_);
    // The first result wins; later calls change nothing.
    if (done_) return;
    done_ = true;
    error_ = std::move(error);
    waiting = waiting_;
  }
  if (waiting) platform::WorkerPool::shared().post([waiting] { waiting.resume(); });
}

bool OneShot::isDone() const {
  std::lock_guard guard(lock_);
  return done_;
}

bool OneShot::Awaiter::await_suspend(std::coroutine_handle<> handle) {
  std::lock_guard guard(shot.lock_);
  // Check and store share one lock, so a result cannot slip in between and leave the task
  // suspended. When the result is already there, false lets the task go on at once on its current
  // thread.
  if (shot.done_) return false;
  shot.waiting_ = handle;
  return true;
}

void OneShot::Awaiter::await_resume() const {
  std::lock_guard guard(shot.lock_);
  if (shot.error_) std::rethrow_exception(shot.error_);
}

}  // namespace tamrin::VideoWriterPipeline::detail
