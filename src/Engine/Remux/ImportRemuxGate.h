#pragma once

// Admits import conversions by lease: at most `limit` jobs hold one at once, later jobs wait in
// arrival order (a new job never overtakes a waiting one), a waiting job can be cancelled, and one
// destruction lease lets the media store's collector delete files only while nothing is admitted
// or waiting. Admission is by count alone; source sizes are only summed for the snapshot.
//
// Operations run one at a time (a lock serialises them). `onChange` is called synchronously, with
// the gate busy: it must not call back into the gate. A waiting acquire is resumed on the
// executor given at construction, never inside the operation that admitted it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Concurrency/Executor.h"
#include "Platform/Concurrency/Task.h"

namespace tamrin {

class ImportRemuxGate : public std::enable_shared_from_this<ImportRemuxGate> {
 public:
  struct Lease {
    std::uint64_t id = 0;
    bool operator==(const Lease&) const = default;
  };

  struct Snapshot {
    std::int64_t activeCount = 0;
    std::int64_t waitingCount = 0;
    std::int64_t activeSourceBytes = 0;
    std::int64_t waitingSourceBytes = 0;

    static Snapshot idle() { return {}; }
    bool isIdle() const noexcept { return activeCount == 0 && waitingCount == 0; }
    bool operator==(const Snapshot&) const = default;
  };

  using ChangeHandler = std::function<void(const Snapshot&)>;

  // A limit below 1 becomes 1. `resumer` runs the continuations of waiting acquires.
  static std::shared_ptr<ImportRemuxGate> make(int limit, ChangeHandler onChange = {},
                                               platform::Executor* resumer = nullptr);
  ~ImportRemuxGate();

  int limit() const noexcept { return limit_; }
  Snapshot snapshot() const;

  // A lease, or platform::CancellationError when the task is cancelled before admission. Every
  // lease must be released exactly once.
  platform::Task<Lease> acquire(std::int64_t sourceBytes);
  void release(Lease lease);
  void cancelWaiter(std::uint64_t id);

  bool acquireDestructionLease();
  void releaseDestructionLease();

 private:
  struct WaitState;
  struct Waiter {
    std::uint64_t id;
    std::int64_t sourceBytes;
    std::shared_ptr<WaitState> state;
  };
  class AcquireAwaiter;

  ImportRemuxGate(int limit, ChangeHandler onChange, platform::Executor& resumer);

  // With the lock held.
  Snapshot snapshotLocked() const;
  void reportLocked() const;
  void admitFirstWaiterLocked(std::vector<std::shared_ptr<WaitState>>& resumed);
  void resume(std::vector<std::shared_ptr<WaitState>>& resumed);

  const int limit_;
  const ChangeHandler onChange_;
  platform::Executor& resumer_;

  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::int64_t> activeLeases_;
  std::vector<Waiter> waiters_;
  std::uint64_t nextID_ = 0;
  std::set<std::uint64_t> cancelledBeforeEnqueue_;
  bool destructionLeaseHeld_ = false;
};

}  // namespace tamrin
