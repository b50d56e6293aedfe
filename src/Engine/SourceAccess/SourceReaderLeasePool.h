#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "Engine/SourceAccess/SourceCollision.h"
#include "Platform/Concurrency/Executor.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// The seam through which readers get the lease pool: the composition builder, stabilization and
// title tracking take one and are handed SourceReaderLeasePool::shared() unless a caller injects
// another.
class SourceReaderLeasing {
 public:
  virtual ~SourceReaderLeasing() = default;

  // Runs `operation` while the calling task holds the exclusive lease of the file `url` names,
  // and returns its result or rethrows its error.
  template <class T>
  platform::Task<T> withLease(std::filesystem::path url, std::string purpose, platform::Task<T> operation) {
    if constexpr (std::is_void_v<T>) {
      co_await leased(std::move(url), std::move(purpose), std::move(operation));
    } else {
      std::optional<T> result;
      co_await leased(std::move(url), std::move(purpose), storing(std::move(operation), result));
      co_return std::move(*result);
    }
  }

 protected:
  virtual platform::Task<void> leased(std::filesystem::path url, std::string purpose,
                                      platform::Task<void> operation) = 0;

 private:
  template <class T>
  static platform::Task<void> storing(platform::Task<T> operation, std::optional<T>& result) {
    result.emplace(co_await std::move(operation));
  }
};

// One lease per source file, waiters served first come first served. An existing file is keyed
// by device and inode (a hard link, a symbolic link and another spelling of the path share one
// lease); a missing one by its canonical path. A task that asks again for a file it holds (also
// from a child task it awaits or detaches inside the leased operation) is refused at once with
// sameKeyReentrancy instead of waiting for itself.
//
// The bookkeeping lives on one serial executor; the operation never runs there. A waiting task
// costs no thread. Callers continue on `resumeExecutor` (the shared worker pool by default)
// after a wait.
class SourceReaderLeasePool final : public SourceReaderLeasing {
 public:
  class LeaseError : public std::exception {
   public:
    enum class Case { sameKeyReentrancy };
    static LeaseError sameKeyReentrancy(std::string path) { return LeaseError(Case::sameKeyReentrancy, std::move(path)); }
    Case kind() const { return kind_; }
    const std::string& path() const { return path_; }
    const char* what() const noexcept override { return what_.c_str(); }
    bool operator==(const LeaseError& other) const { return kind_ == other.kind_ && path_ == other.path_; }

   private:
    LeaseError(Case kind, std::string path);
    Case kind_;
    std::string path_;
    std::string what_;
  };

  struct DiagnosticSnapshot {
    struct ActiveLease {
      std::string purpose;
      std::string fileName;
      platform::UUID token;
      std::chrono::steady_clock::duration waitDuration{};
      std::int64_t queuedWaiters = 0;
      bool operator==(const ActiveLease&) const = default;
    };
    std::vector<ActiveLease> active;
    std::int64_t canceledWaiterCount = 0;
    std::int64_t rejectedReentrancyCount = 0;
    std::int64_t ownershipMismatchCount = 0;
    bool operator==(const DiagnosticSnapshot&) const = default;
  };

  explicit SourceReaderLeasePool(bool assertOnReentrancy = true);
  SourceReaderLeasePool(bool assertOnReentrancy, platform::Executor& resumeExecutor);
  ~SourceReaderLeasePool() override;
  SourceReaderLeasePool(const SourceReaderLeasePool&) = delete;
  SourceReaderLeasePool& operator=(const SourceReaderLeasePool&) = delete;

  // The process-wide pool, made on first use and never destroyed.
  static SourceReaderLeasePool& shared();

  bool assertOnReentrancy() const { return assertOnReentrancy_; }

  // A consistent picture of the pool, taken on its state object; for diagnostics only.
  platform::Task<DiagnosticSnapshot> diagnostics();

  struct State;

 protected:
  platform::Task<void> leased(std::filesystem::path url, std::string purpose, platform::Task<void> operation) override;

 private:
  std::shared_ptr<State> state_;
  bool assertOnReentrancy_;
};

}  // namespace tamrin
