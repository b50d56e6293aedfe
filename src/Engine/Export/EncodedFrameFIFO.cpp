/*
 * Passes samples between threads through a locked queue, with a condition variable to wake waiting
 * consumers. Samples queued before finish are still handed out, and the end is reported only once
 * the queue is empty. A recorded error wakes nobody, so consumers must ask for it through
 * firstError.
 */
#include "Engine/Export/EncodedFrameFIFO.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Platform/Json/SaturatingCast.h"

namespace tamrin {

platform::Clock::Duration pipelineDuration(double seconds) {
  // Written as a negation so that NaN also gives zero.
  if (!(seconds > 0)) return platform::Clock::Duration::zero();
  constexpr double century = 100.0 * 365 * 24 * 3600;
  // A century is about 3.2e18 ns, which still fits in int64.
  return platform::Clock::Duration(platform::saturatingInt64(std::min(seconds, century) * 1e9));
}

void EncodedFrameFIFO::push(std::shared_ptr<platform::SampleBuffer> sample) {
  {
    std::lock_guard guard(lock_);
    queue_.push_back(std::move(sample));
  }
  // Notified after the lock is released, so the woken consumer need not wait for it.
  cond_.notify_one();
}

void EncodedFrameFIFO::finish() {
  {
    std::lock_guard guard(lock_);
    finished_ = true;
  }
  cond_.notify_all();
}

void EncodedFrameFIFO::recordError(platform::OSStatus status) {
  std::lock_guard guard(lock_);
  if (!error_) error_ = status;
}

std::optional<platform::OSStatus> EncodedFrameFIFO::firstError() const {
  std::lock_guard guard(lock_);
  return error_;
}

std::size_t EncodedFrameFIFO::count() const {
  std::lock_guard guard(lock_);
  return queue_.size();
}

std::shared_ptr<const platform::FormatDescription> EncodedFrameFIFO::peekFormatDescription() const {
  std::lock_guard guard(lock_);
  if (queue_.empty() || !queue_.front()) return nullptr;
  return queue_.front()->formatDescription();
}

EncodedFrameFIFO::Dequeue EncodedFrameFIFO::dequeue(double timeoutSeconds) {
  std::unique_lock guard(lock_);
  // Monotonic: setting the wall clock back must not stretch the wait.
  const auto deadline = clock_.now() + pipelineDuration(timeoutSeconds);
  // The condition is tested again after each wake, as wakes can be spurious or another consumer
  // may have taken the sample. A zero timeout returns at once.
  while (queue_.empty() && !finished_) {
    const auto now = clock_.now();
    if (now >= deadline) return {Dequeue::Kind::timedOut, nullptr};
    // In slices, so that the injected clock (not the thread's own) decides when time is up.
    cond_.wait_for(guard, std::min<platform::Clock::Duration>(deadline - now, std::chrono::milliseconds(50)));
  }
  if (queue_.empty()) return {Dequeue::Kind::endOfStream, nullptr};
  auto sample = std::move(queue_.front());
  queue_.pop_front();
  return {Dequeue::Kind::sample, std::move(sample)};
}

}  // namespace tamrin
