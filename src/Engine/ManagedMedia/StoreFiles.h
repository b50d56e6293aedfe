#pragma once

// Directory-relative file steps the store's writers share.

#include <chrono>
#include <functional>
#include <mutex>
#include <filesystem>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

namespace tamrin::storefiles {

// Renames without following links and without replacing anything at the target; false with
// errno set (EEXIST when the target is taken).
bool renameNoReplace(int fromFD, const std::string& fromName, int toFD, const std::string& toName);

// The store's bookkeeping dates: "2026-01-02T03:04:05Z", UTC, whole seconds.
using Date = std::chrono::system_clock::time_point;
std::string iso8601(Date date);
// Only that exact form; anything else is none.
std::optional<Date> parseISO8601(std::string_view text);

// Writes through a "tmp-" sibling, flushes the file and the folder, and renames over `path`.
bool writeAtomically(const std::filesystem::path& path, std::string_view bytes);

// The folder's direct entries, hidden names skipped; throws std::filesystem::filesystem_error.
std::vector<std::filesystem::path> visibleEntries(const std::filesystem::path& folder);

// Serialises register updates and sweeps across processes through the hidden ".gc.lock" in the
// store folder. Re-entrant within a process (one lock per folder, counted), so a sweep that
// waits while the collector registers a project does not lock itself out. Blocks while another
// process holds it; `held` is false when the lock file cannot be made.
class StoreLock {
 public:
  explicit StoreLock(const std::filesystem::path& storeDirectory);
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool held() const { return held_; }

 private:
  std::string key_;
  bool held_ = false;
};

// Marks the store as in use by this process for the object's life (a shared lock on the hidden
// ".store-users.lock"). `exclusively` runs a step only while no other process uses the store.
class StoreUse {
 public:
  explicit StoreUse(const std::filesystem::path& storeDirectory);
  ~StoreUse();
  StoreUse(const StoreUse&) = delete;
  StoreUse& operator=(const StoreUse&) = delete;
  // None when another process holds the store (or the lock cannot be taken); else the step's answer.
  std::optional<bool> exclusively(const std::function<bool()>& step);

 private:
  void join();
  std::filesystem::path lockFile_;
  int fd_ = -1;
  std::mutex lock_;
};

}  // namespace tamrin::storefiles
