/*
 * Sees to it that a recognition run ends once, whether by result, cancellation or timeout, and
 * that late arrivals find it closed. State changes under a lock, while callbacks and task
 * cancellations run after it is let go, so they may call back in. `start` arms an idle and a hard
 * timer, progress renews the idle one, and each way of ending passes through `close`, which admits
 * only the first.
 */
#include "Engine/Analysis/TranscriptionRunGuard.h"

#include <chrono>
#include <cmath>
#include <utility>

#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Json/SaturatingCast.h"

namespace tamrin {

namespace {
// Calling an empty `std::function` throws, so an unset callback is skipped.
void call(const std::function<void()>& f) {
  if (f) f();
}
}  // namespace

void RecognitionTaskHolder::setTask(std::shared_ptr<SpeechRecognitionTaskHandle> task) {
  {
    std::lock_guard hold(lock_);
    if (!cancelled_ && !released_) {
      task_ = std::move(task);
      return;
    }
  }
  // The run was cancelled or released before its task arrived, so the newcomer is stopped at once.
  if (task) task->cancel();
}

void RecognitionTaskHolder::cancel() {
  std::shared_ptr<SpeechRecognitionTaskHandle> task;
  {
    std::lock_guard hold(lock_);
    cancelled_ = true;
    // Taking the handle out means a second `cancel` finds nothing to stop.
    task = std::exchange(task_, nullptr);
  }
  if (task) task->cancel();
}

void RecognitionTaskHolder::release() {
  // Declared before the lock because locals are destroyed in reverse order: the handle is dropped
  // after unlocking. Unlike `cancel`, this does not stop the task.
  std::shared_ptr<SpeechRecognitionTaskHandle> task;
  std::lock_guard hold(lock_);
  released_ = true;
  task = std::exchange(task_, nullptr);
}

bool RecognitionTaskHolder::isCancelled() const {
  std::lock_guard hold(lock_);
  return cancelled_;
}

bool RecognitionTaskHolder::isReleased() const {
  std::lock_guard hold(lock_);
  return released_;
}

bool RecognitionTaskHolder::retainsTask() const {
  std::lock_guard hold(lock_);
  return task_ != nullptr;
}

// Before firing, a new action replaces the old one, which is not run; after firing, the action
// runs at once on the caller's thread.
void LatchedCancel::set(std::function<void()> action) {
  {
    std::lock_guard hold(lock_);
    if (!fired_) {
      action_ = std::move(action);
      return;
    }
  }
  call(action);
}

void LatchedCancel::fire() {
  std::function<void()> action;
  {
    std::lock_guard hold(lock_);
    if (fired_) return;
    fired_ = true;
    action = std::exchange(action_, nullptr);
  }
  call(action);
}

std::shared_ptr<TranscriptionRunGuard> TranscriptionRunGuard::make(double idleTimeout, double maxTimeout,
                                                                   Schedule schedule,
                                                                   std::function<void()> onCancelRecognition,
                                                                   std::function<void()> onArmed,
                                                                   std::function<void(Result)> onFinish) {
  // `arm` uses `weak_from_this`, which needs an object already owned by a `shared_ptr`.
  std::shared_ptr<TranscriptionRunGuard> guard(new TranscriptionRunGuard());
  guard->idleTimeout_ = idleTimeout;
  guard->maxTimeout_ = maxTimeout;
  guard->schedule_ = schedule ? std::move(schedule) : Schedule(defaultSchedule);
  guard->onCancelRecognition_ = std::move(onCancelRecognition);
  guard->onArmed_ = std::move(onArmed);
  guard->onFinish_ = std::move(onFinish);
  return guard;
}

TranscriptionRunGuard::Cancel TranscriptionRunGuard::arm(double delay, TranscribeError::Case kind) {
  // A pending timer does not keep the guard alive, and does nothing if the guard is gone.
  std::weak_ptr<TranscriptionRunGuard> weak = weak_from_this();
  return schedule_(delay, [weak, kind] {
    if (const auto guard = weak.lock()) guard->fireTimeout(kind);
  });
}

// A repeated call replaces both timers. Arming happens unlocked, so the run may finish meanwhile;
// the second check then leads to cancelling the new timers instead of storing them.
void TranscriptionRunGuard::start() {
  Cancel oldIdle, oldHard;
  {
    std::lock_guard hold(lock_);
    if (finished_) return;
    oldIdle = std::exchange(idleCancel_, nullptr);
    oldHard = std::exchange(hardCancel_, nullptr);
  }
  call(oldIdle);
  call(oldHard);
  Cancel idle = arm(idleTimeout_, TranscribeError::Case::idleTimeout);
  Cancel hard = arm(maxTimeout_, TranscribeError::Case::hardTimeout);
  {
    std::unique_lock hold(lock_);
    if (!finished_) {
      idleCancel_ = std::move(idle);
      hardCancel_ = std::move(hard);
      started_ = true;
      hold.unlock();
      call(onArmed_);
      return;
    }
  }
  call(idle);
  call(hard);
}

// Only the idle timer is renewed; the hard limit keeps counting from `start`.
void TranscriptionRunGuard::noteProgress() {
  Cancel old;
  {
    std::lock_guard hold(lock_);
    if (!started_ || finished_) return;
    old = std::exchange(idleCancel_, nullptr);
  }
  call(old);
  Cancel idle = arm(idleTimeout_, TranscribeError::Case::idleTimeout);
  {
    std::lock_guard hold(lock_);
    if (!finished_) {
      // A second partial may have armed its own timer meanwhile: the later one stands.
      std::swap(idleCancel_, idle);
    }
  }
  // After the swap, `idle` holds a timer stored meanwhile, or nothing. If the run has finished, it
  // still holds the new timer. Either way it has to be cancelled.
  call(idle);
}

// The first caller receives the timers and `true`. Later ones get `false`, so `onFinish_` runs at
// most once.
bool TranscriptionRunGuard::close(Cancel& idle, Cancel& hard) {
  std::lock_guard hold(lock_);
  if (finished_) return false;
  finished_ = true;
  idle = std::exchange(idleCancel_, nullptr);
  hard = std::exchange(hardCancel_, nullptr);
  return true;
}

void TranscriptionRunGuard::finish(Result result) {
  Cancel idle, hard;
  if (!close(idle, hard)) return;
  call(idle);
  call(hard);
  // `onFinish_` is called without a check for empty, so `make` must be given one.
  onFinish_(std::move(result));
}

void TranscriptionRunGuard::requestCancel() {
  Cancel idle, hard;
  if (!close(idle, hard)) return;
  call(idle);
  call(hard);
  // Recognition is stopped before the outcome is reported.
  call(onCancelRecognition_);
  onFinish_(Result(std::make_exception_ptr(platform::CancellationError())));
}

void TranscriptionRunGuard::fireTimeout(TranscribeError::Case kind) {
  Cancel idle, hard;
  // A timer that fires too late to be cancelled ends here without effect.
  if (!close(idle, hard)) return;
  call(idle);
  call(hard);
  call(onCancelRecognition_);
  onFinish_(Result(std::make_exception_ptr(TranscribeError(kind))));
}

TranscriptionRunGuard::Cancel TranscriptionRunGuard::defaultSchedule(double delay, std::function<void()> action) {
  // Seconds to nanoseconds: 30 becomes 30,000,000,000. Huge delays saturate and negative ones
  // become 0.
  const auto nanoseconds = platform::saturatingInt64(std::round(delay * 1e9));
  const auto token = platform::MainActor::shared().postAfter(
      std::chrono::nanoseconds(nanoseconds < 0 ? 0 : nanoseconds),
      [action = std::move(action)] { platform::WorkerPool::shared().post(action); });
  return [token] { token.cancel(); };
}

}  // namespace tamrin
