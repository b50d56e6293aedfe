#include "Engine/Analysis/ReaderCancellationHandle.h"

#include <utility>

#include "Platform/Concurrency/CancellationToken.h"

namespace tamrin::StabilizationAnalyzer {

void ReaderCancellationHandle::install(Action action) {
  std::unique_lock guard(lock_);
  if (isCanceled_) {
    guard.unlock();
    if (action) action();
    return;
  }
  cancelAction_ = std::move(action);
}

void ReaderCancellationHandle::cancel() {
  std::unique_lock guard(lock_);
  if (isCanceled_) return;
  isCanceled_ = true;
  Action action = cancelAction_;  // stays stored: clear() is what drops it
  guard.unlock();
  if (action) action();
}

void ReaderCancellationHandle::clear() {
  Action dropped;
  {
    std::lock_guard guard(lock_);
    dropped = std::exchange(cancelAction_, nullptr);
  }
  // `dropped` is destroyed here, outside the lock: its captures may do work of their own.
}

bool ReaderCancellationHandle::isCanceled() const {
  std::lock_guard guard(lock_);
  return isCanceled_;
}

void throwIfReaderTaskCancelled(bool taskIsCancelled, ReaderCancellationHandle& cancellation) {
  if (!taskIsCancelled) return;
  cancellation.cancel();
  throw platform::CancellationError();
}

}  // namespace tamrin::StabilizationAnalyzer
