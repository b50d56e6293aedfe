// The store side of the import remux service: the folder, the bounded source read, the content
// address, readiness, the atomic publish with its per-destination lock, the orphan sweep and the
// registry of artefacts handed out.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>

#include "Engine/Remux/ImportRemuxService.h"
#include "Platform/Crypto/SHA256.h"
#include "Platform/System/FileError.h"
#include "Platform/System/Folders.h"
#include "Platform/System/SafeFile.h"
#include "Platform/System/StagedFile.h"
#include "Platform/System/UUID.h"

namespace tamrin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTmpPrefix = "tmp-";
constexpr auto kOrphanAge = std::chrono::seconds(3600);

// Publishes to one destination run one at a time, in this process; different destinations run
// in parallel. An entry lives only while someone holds or waits for its lock.
class ImportRemuxPublishCoordinator {
 public:
  static ImportRemuxPublishCoordinator& shared() {
    static ImportRemuxPublishCoordinator coordinator;
    return coordinator;
  }

  template <class Body>
  auto withDestinationLock(const fs::path& destination, Body&& body) {
    const std::string key = fs::absolute(destination).lexically_normal().string();
    std::shared_ptr<Entry> entry;
    {
      std::lock_guard lock(registryLock_);
      auto& slot = entries_[key];
      if (!slot) slot = std::make_shared<Entry>();
      entry = slot;
      ++entry->users;
    }
    struct Leave {
      ImportRemuxPublishCoordinator& self;
      const std::string& key;
      const std::shared_ptr<Entry>& entry;
      ~Leave() {
        entry->lock.unlock();
        std::lock_guard lock(self.registryLock_);
        if (--entry->users == 0) {
          const auto it = self.entries_.find(key);
          if (it != self.entries_.end() && it->second == entry) self.entries_.erase(it);
        }
      }
    };
    entry->lock.lock();
    Leave leave{*this, key, entry};
    return body();
  }

 private:
  struct Entry {
    std::mutex lock;
    int users = 0;
  };
  std::mutex registryLock_;
  std::map<std::string, std::shared_ptr<Entry>> entries_;
};

void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// A rename that fails when the destination exists, so a ready artefact placed by another
// process is never replaced. File systems without the flag get link-and-unlink, which also
// refuses an existing name.
bool moveWithoutReplacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

fs::path ImportRemuxService::defaultStoreDir() { return platform::applicationSupportDirectory() / "RemuxedMedia"; }

void ImportRemuxService::prepareStoreIfNeeded() {
  {
    std::lock_guard lock(prepareLock_);
    if (storePrepared_) return;
    storePrepared_ = true;
    try {
      // Private: the folder holds copies of the user's media.
      platform::createDirectories(dir_, 0700);
    } catch (const platform::FileError&) {
      // Not retried; later writes fail and the sources stay in use.
    }
  }
  sweepTmpOrphans(dir_);
}

void ImportRemuxService::sweepTmpOrphans(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  const auto now = fs::file_time_type::clock::now();
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.') || !name.starts_with(kTmpPrefix)) continue;
    // Only files (or links) we may have left; a folder of that name is not ours.
    std::error_code statusError;
    if (entry.symlink_status(statusError).type() == fs::file_type::directory) continue;
    std::error_code timeError;
    auto modified = fs::last_write_time(entry.path(), timeError);
    if (timeError) modified = now;
    if (now - modified >= kOrphanAge) removeQuietly(entry.path());
  }
}

std::optional<ImportRemuxService::Bytes> ImportRemuxService::boundedSourceData(const fs::path& path,
                                                                                std::int64_t maxBytes,
                                                                                ReadCall read) {
  if (!read) read = [](int fd, void* buffer, std::size_t count) -> long { return ::read(fd, buffer, count); };
  platform::FileDescriptor fd;
  try {
    fd = platform::openRegularFileForReading(path);
  } catch (const platform::FileError&) {
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const std::int64_t size = info.st_size;
  if (size < 1 || size > maxBytes) return std::nullopt;

  // Exactly the size seen now is read, also when the file grows meanwhile; a file that shrinks
  // ends the read early and gives nothing.
  Bytes bytes(static_cast<std::size_t>(size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const std::size_t want = std::min(kSourceReadChunk, bytes.size() - filled);
    const long got = read(fd.get(), bytes.data() + filled, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return std::nullopt;
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

std::string ImportRemuxService::sha256Hex(std::span<const std::uint8_t> bytes) { return platform::sha256Hex(bytes); }

bool ImportRemuxService::isReady(const fs::path& url) {
  struct stat info {};
  return ::lstat(url.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

std::optional<fs::path> ImportRemuxService::publish(std::span<const std::uint8_t> bytes, const fs::path& destination) {
  return publishAtomically(bytes, destination, {}, {});
}

std::optional<fs::path> ImportRemuxService::publishAtomically(std::span<const std::uint8_t> bytes,
                                                              const fs::path& destination,
                                                              const std::function<void()>& beforeDestinationLock,
                                                              const std::function<void()>& willRepairInvalidDestination) {
  const fs::path tmp = dir_ / (std::string(kTmpPrefix) + platform::makeUUIDString() + ".mov");
  try {
    // Not flushed to disk: an artefact can always be made again from its source, and one lost
    // in a crash comes back empty, which the readiness test refuses and the next publish repairs.
    platform::StagedFile staged(tmp);
    staged.write(bytes);
    staged.commit(platform::StagedFile::Durability::published);
  } catch (const platform::FileError&) {
    removeQuietly(tmp);
    return std::nullopt;
  }
  if (beforeDestinationLock) beforeDestinationLock();

  return ImportRemuxPublishCoordinator::shared().withDestinationLock(destination, [&]() -> std::optional<fs::path> {
    const auto discardOurs = [&] {
      removeQuietly(tmp);
      return std::optional<fs::path>(destination);
    };
    if (isReady(destination)) return discardOurs();
    if (moveWithoutReplacing(tmp, destination)) return destination;
    if (isReady(destination)) return discardOurs();  // another process placed it meanwhile
    // An unready leftover (an empty file, a link) or a move that failed for another reason.
    if (willRepairInvalidDestination) willRepairInvalidDestination();
    removeQuietly(destination);
    if (moveWithoutReplacing(tmp, destination)) return destination;
    if (isReady(destination)) return discardOurs();
    removeQuietly(tmp);
    return std::nullopt;
  });
}

void ImportRemuxService::recordIssuedArtifact(const fs::path& url) {
  recordIssuedArtifact(url, std::chrono::system_clock::now());
}

void ImportRemuxService::recordIssuedArtifact(const fs::path& url, Date date) {
  std::lock_guard lock(issuedLock_);
  issuedArtifacts_[url.filename().string()] = date;
}

std::set<std::string> ImportRemuxService::issuedArtifactNames(double within, Date now) const {
  std::set<std::string> names;
  std::lock_guard lock(issuedLock_);
  for (const auto& [name, date] : issuedArtifacts_) {
    const double age = std::chrono::duration<double>(now - date).count();
    if (age < within) names.insert(name);
  }
  return names;
}

}  // namespace tamrin
