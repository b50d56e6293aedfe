/*
 * Tracks one running flush and who must invalidate the session. Each path that invalidates first
 * marks the owner as invalidated under the lock, then calls out after releasing it, so a second
 * path finds the duty gone.
 */
#include "Engine/Export/EncoderSessionLifetime.h"

namespace tamrin {

std::shared_ptr<EncoderSessionLifetime::Flush> EncoderSessionLifetime::beginFlush() {
  std::lock_guard guard(lock_);
  if (owner_ != InvalidationOwner::caller || activeFlush_) return nullptr;
  activeFlush_ = std::make_shared<Flush>();
  return activeFlush_;
}

void EncoderSessionLifetime::completeFlush(const std::shared_ptr<Flush>& flush, platform::OSStatus status) {
  {
    std::lock_guard guard(lock_);
    // A null, stale or already completed flush is ignored.
    if (!flush || flush != activeFlush_ || flush->status_) return;
    flush->status_ = status;
    // Clearing the active flush lets the caller begin another if it still holds the duty; the
    // finished one keeps its status for whoever holds it.
    activeFlush_.reset();
    if (owner_ != InvalidationOwner::worker) return;
    owner_ = InvalidationOwner::invalidated;
  }
  invalidate_();
}

std::optional<platform::OSStatus> EncoderSessionLifetime::status(const std::shared_ptr<Flush>& flush) const {
  std::lock_guard guard(lock_);
  return flush ? flush->status_ : std::nullopt;
}

bool EncoderSessionLifetime::transferInvalidationToWorkerIfPending(const std::shared_ptr<Flush>& flush) {
  std::lock_guard guard(lock_);
  if (owner_ != InvalidationOwner::caller || !flush || flush != activeFlush_ || flush->status_) return false;
  owner_ = InvalidationOwner::worker;
  return true;
}

bool EncoderSessionLifetime::invalidateFromCaller() {
  {
    std::lock_guard guard(lock_);
    if (owner_ != InvalidationOwner::caller) return false;
    if (activeFlush_) {
      // The running flush's completeFlush will now invalidate.
      owner_ = InvalidationOwner::worker;
      return false;
    }
    owner_ = InvalidationOwner::invalidated;
  }
  invalidate_();
  return true;
}

}  // namespace tamrin
