/*
 * Small file helpers and two flock-based locks for a store folder. StoreLock goes through a
 * process-wide table with one descriptor and a count per lock file, since flock belongs to the
 * open file and a second open in the same process would block against the first. StoreUse keeps
 * its own descriptor with a shared lock and converts it to exclusive for one step. Both locks end
 * when their descriptor is closed.
 */
#include "Engine/ManagedMedia/StoreChecks.h"
#include "Engine/ManagedMedia/StoreFiles.h"

#include <fcntl.h>
#include <stdio.h>

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <condition_variable>
#include <map>

#include "Platform/System/SafeFile.h"

namespace tamrin::storefiles {

// The kernel checks the target and renames in one step, so nothing can take the name in between.
bool renameNoReplace(int fromFD, const std::string& fromName, int toFD, const std::string& toName) {
  return ::renameat2(fromFD, fromName.c_str(), toFD, toName.c_str(), RENAME_NOREPLACE) == 0;
}

bool exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

bool isFolder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

const platform::Log& collectorLog() {
  static const platform::Log channel("ManagedMediaGC");
  return channel;
}

std::string iso8601(Date date) {
  // floor rounds towards the past on both sides of 1970: half a second before the epoch becomes -1
  // and prints as 1969-12-31T23:59:59Z, where truncation would give 1970.
  const std::time_t seconds =
      std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

std::optional<Date> parseISO8601(std::string_view text) {
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  const auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  std::tm parts{};
  parts.tm_year = *year - 1900;
  parts.tm_mon = *month - 1;
  parts.tm_mday = *day;
  parts.tm_hour = *hour;
  parts.tm_min = *minute;
  parts.tm_sec = *second;
  // timegm reads the parts as UTC, so the machine's time zone has no effect; a second of 60 passes
  // the check above and is carried into the next minute.
  const std::time_t seconds = ::timegm(&parts);
  return Date(std::chrono::seconds(seconds));
}

bool writeAtomically(const std::filesystem::path& path, std::string_view bytes) {
  try {
    platform::writeFileAtomically(path, bytes);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<std::filesystem::path> visibleEntries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    if (!name.empty() && name.front() != '.') entries.push_back(entry.path());
  }
  return entries;
}

namespace {

// One lock file's state in this process. The fd is meaningful only while count, the number of
// living StoreLock objects that hold it, is above zero.
struct HeldLock {
  int fd = -1;
  int count = 0;
  bool taking = false;  // a thread waits for the file lock; others of this folder wait for it
};
// Guards the table only: the wait for another process's lock happens outside it, so no store
// call of this process waits on a folder it does not ask for.
std::mutex& locksMutex() {
  static std::mutex mutex;
  return mutex;
}
std::condition_variable& locksChanged() {
  static std::condition_variable changed;
  return changed;
}
std::map<std::string, HeldLock>& heldLocks() {
  static std::map<std::string, HeldLock> locks;
  return locks;
}

int openLockFile(const std::filesystem::path& file) {
  // O_CLOEXEC keeps the descriptor out of programs this process starts, where a copy would hold
  // the lock after the close here. O_NOFOLLOW refuses a link at the lock's name.
  return ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
}

int flockRetrying(int fd, int operation) {
  while (true) {
    if (::flock(fd, operation) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

StoreLock::StoreLock(const std::filesystem::path& storeDirectory) : key_((storeDirectory / ".gc.lock").string()) {
  std::unique_lock guard(locksMutex());
  locksChanged().wait(guard, [&] { return !heldLocks()[key_].taking; });
  // A count above zero means this process already has the file lock, so a nested StoreLock only
  // adds to the count.
  if (heldLocks()[key_].count == 0) {
    // Set before the mutex is released, so a second thread asking for this folder waits above
    // instead of opening the file again.
    heldLocks()[key_].taking = true;
    guard.unlock();
    int fd = openLockFile(key_);
    if (fd >= 0 && flockRetrying(fd, LOCK_EX) != 0) {
      ::close(fd);
      fd = -1;
    }
    guard.lock();
    auto& held = heldLocks()[key_];
    held.taking = false;
    locksChanged().notify_all();
    if (fd < 0) {
      // Dropping the entry leaves no trace of the failed attempt; a woken waiter creates it anew
      // and tries for itself.
      if (held.count == 0) heldLocks().erase(key_);
      return;
    }
    held.fd = fd;
  }
  ++heldLocks()[key_].count;
  held_ = true;
}

StoreLock::~StoreLock() {
  if (!held_) return;
  const std::lock_guard guard(locksMutex());
  auto& held = heldLocks()[key_];
  if (--held.count == 0) {
    ::close(held.fd);  // closing the only descriptor releases the lock
    heldLocks().erase(key_);
  }
}

StoreUse::StoreUse(const std::filesystem::path& storeDirectory) : lockFile_(storeDirectory / ".store-users.lock") {
  join();
}

void StoreUse::join() {
  if (fd_ >= 0) return;
  fd_ = openLockFile(lockFile_);
  if (fd_ >= 0 && flockRetrying(fd_, LOCK_SH) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

StoreUse::~StoreUse() {
  if (fd_ >= 0) ::close(fd_);
}

// None means the step never ran, while false is the step's own answer.
std::optional<bool> StoreUse::exclusively(const std::function<bool()>& step) {
  // Held across the step, so threads sharing this object convert the one descriptor in turn.
  const std::lock_guard guard(lock_);
  join();
  if (fd_ < 0) return std::nullopt;
  // A conversion gives up the shared lock first; it is taken back either way.
  if (flockRetrying(fd_, LOCK_EX | LOCK_NB) != 0) {
    flockRetrying(fd_, LOCK_SH);
    return std::nullopt;
  }
  const bool result = step();
  flockRetrying(fd_, LOCK_SH);
  return result;
}

}  // namespace tamrin::storefiles
