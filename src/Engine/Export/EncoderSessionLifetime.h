#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Media/FormatDescription.h"

namespace tamrin {

// Decides which thread invalidates a compression session, so that it is invalidated exactly once
// and never while a flush of it is still inside the encoder. The pipeline (the caller) owns the
// duty until a flush it walks away from takes it over; that flush's worker then invalidates when
// (if ever) the flush returns. `invalidate` always runs outside the lock.
class EncoderSessionLifetime {
 public:
  // One flush attempt, compared by identity; its status is absent until the flush returned.
  class Flush {
   private:
    friend class EncoderSessionLifetime;
    std::optional<platform::OSStatus> status_;  // guarded by the lifetime's lock
  };

  explicit EncoderSessionLifetime(std::function<void()> invalidate) : invalidate_(std::move(invalidate)) {}

  // A new active flush, or nullptr while one runs or once the duty has left the caller.
  std::shared_ptr<Flush> beginFlush();
  // Records the status of the active flush; invalidates when the duty was handed to its worker.
  void completeFlush(const std::shared_ptr<Flush>& flush, platform::OSStatus status);
  std::optional<platform::OSStatus> status(const std::shared_ptr<Flush>& flush) const;
  // Hands the duty to the flush's worker while that flush still runs.
  bool transferInvalidationToWorkerIfPending(const std::shared_ptr<Flush>& flush);
  // Invalidates now (true), or leaves it to the running flush's worker (false).
  bool invalidateFromCaller();

 private:
  enum class InvalidationOwner { caller, worker, invalidated };

  const std::function<void()> invalidate_;
  mutable std::mutex lock_;
  InvalidationOwner owner_ = InvalidationOwner::caller;
  std::shared_ptr<Flush> activeFlush_;
};

}  // namespace tamrin
