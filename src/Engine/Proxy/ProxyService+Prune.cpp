#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <vector>

#include "Engine/Proxy/ProxyService.h"
#include "Platform/Concurrency/DispatchQueue.h"
#include "Platform/Concurrency/WorkerPool.h"

namespace tamrin {

namespace {

struct Entry {
  std::filesystem::path url;
  std::int64_t size = 0;
  std::chrono::system_clock::time_point mtime;
};

std::chrono::system_clock::time_point modificationTime(const struct stat& info) {
  const auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

void removeIgnoringFailure(const std::filesystem::path& url) {
  std::error_code ignored;
  std::filesystem::remove(url, ignored);
}

}  // namespace

void ProxyService::schedulePrune() {
  std::weak_ptr<ProxyService> weak = weak_from_this();
  pruneQueue_->post([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->pruneCache(defaultMaxTotalBytes, defaultMaxAge, defaultTmpSafetyAge);
    // The last owner must not end the service on its own prune queue, which joins its thread.
    if (self.use_count() == 1) platform::WorkerPool::shared().post([last = std::move(self)] {});
  });
}

void ProxyService::waitForPendingPrunes() { pruneQueue_->sync([] {}); }

void ProxyService::pruneCache(std::int64_t maxTotalBytes, double maxAge, double tmpSafetyAge,
                              std::optional<std::chrono::system_clock::time_point> now) {
  std::error_code error;
  std::filesystem::directory_iterator listing(cacheDir_, error);
  if (error) return;
  const auto protectedKeys = inFlightKeys();
  const auto reference = now.value_or(std::chrono::system_clock::now());
  std::vector<Entry> entries;
  std::int64_t protectedBytes = 0;

  for (const auto& item : listing) {
    const auto name = item.path().filename().string();
    // The movie writer stages a temporary proxy under a hidden name of its own
    // (".tmp-….mov.….partial"); one left by a build that never ended (the editor quit during it)
    // is a temporary file too. Other hidden files are never touched.
    const bool staged = name.rfind(".tmp-", 0) == 0 && name.size() > 8 && name.ends_with(".partial");
    if (name.empty() || (name.front() == '.' && !staged)) continue;
    // Entries are judged by what the name itself is; a link is never followed.
    struct stat info {};
    if (::lstat(item.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const std::int64_t size = info.st_size;
    const auto mtime = modificationTime(info);
    const double age = std::chrono::duration<double>(reference - mtime).count();
    if (staged || name.rfind("tmp-", 0) == 0) {
      if (age >= tmpSafetyAge) removeIgnoringFailure(item.path());
      continue;
    }
    if (protectedKeys.count(item.path().stem().string())) {
      protectedBytes += size;
      continue;
    }
    if (age >= maxAge) {
      removeIgnoringFailure(item.path());
      continue;
    }
    entries.push_back({item.path(), size, mtime});
  }

  std::int64_t total = protectedBytes;
  for (const auto& entry : entries) total += entry.size;
  if (total <= maxTotalBytes) return;
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.mtime < b.mtime; });
  for (const auto& entry : entries) {
    if (total <= maxTotalBytes) break;
    removeIgnoringFailure(entry.url);
    total -= entry.size;
  }
}

}  // namespace tamrin
