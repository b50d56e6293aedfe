/*
 * Finds the media a project still keeps outside the managed store and copies one source file at a
 * time into it under a name made from its content digest. `plan` only looks, sorting references
 * into missing, already managed and candidates; `consolidate` takes one path and does the copying.
 * The copy goes to a temporary file in the store, is hashed as it is written, flushed, and then
 * renamed to its final name. If that name is taken, the existing file is hashed: a match is
 * reused, and a mismatch is moved aside. Store files are reached by name relative to one open
 * directory descriptor, so the steps of a call act on the same folder.
 */
#include "Engine/ManagedMedia/StoreChecks.h"
#include "Engine/ManagedMedia/ManagedMediaConsolidator.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unordered_set>

#include "Engine/ManagedMedia/ManagedMediaInventory.h"
#include "Engine/ManagedMedia/StoreFiles.h"
#include "Platform/Crypto/Hex.h"
#include "Platform/Crypto/SHA256.h"
#include "Platform/System/Bookmark.h"
#include "Platform/System/FileDescriptor.h"
#include "Platform/System/Log.h"
#include "Platform/System/UUID.h"

namespace tamrin {

namespace fs = std::filesystem;
using Error = ManagedMediaConsolidator::ConsolidateError;
using platform::FileDescriptor;

namespace {

// 4,194,304 bytes, an upper limit: smaller files get a buffer of their own size.
constexpr std::size_t kBufferBytes = 4u << 20;

const platform::Log& log() {
  static const platform::Log channel("ManagedMediaConsolidator");
  return channel;
}

[[noreturn]] void fail(Error::Kind kind) { throw Error{kind, {}}; }

// A regular file's identity and change markers as `fstat` gave them.
struct ExistingSnapshot {
  dev_t device;
  ino_t inode;
  off_t size;
  timespec modification;
  timespec statusChange;

  static std::optional<ExistingSnapshot> of(const struct stat& status) {
    if (!S_ISREG(status.st_mode) || status.st_size < 0) return std::nullopt;
    return ExistingSnapshot{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
  }
  // A rename may itself update the status-change time. Checks before a move therefore compare it,
  // and the check after a move passes false.
  bool sameFile(const struct stat& status, bool compareStatusChange) const {
    const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return S_ISREG(status.st_mode) && status.st_size >= 0 && status.st_dev == device && status.st_ino == inode &&
           status.st_size == size && same(status.st_mtim, modification) &&
           (!compareStatusChange || same(status.st_ctim, statusChange));
  }
};

// The digest of exactly the snapshot's bytes, accepted only when the file did not change while
// it was read.
std::optional<std::string> stableContentSHA(int fd, const ExistingSnapshot& expected) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(expected.size);
  // At least one byte, even for an empty file, because the end-of-file check below reads into this
  // buffer.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 1, kBufferBytes)));
  platform::SHA256 hash;
  std::uint64_t done = 0;
  while (done < size) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done));
    const auto n = ::read(fd, buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    hash.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
    done += static_cast<std::uint64_t>(n);
  }
  // One more read must report end of file; a byte here means the file grew beyond the snapshot.
  while (true) {
    const auto n = ::read(fd, buffer.data(), 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 0) return std::nullopt;
    break;
  }
  struct stat after {};
  // Catches a rewrite that kept the length: the size would still match, but the modification or
  // status-change time would not.
  if (::fstat(fd, &after) != 0 || !expected.sameFile(after, true)) return std::nullopt;
  return platform::hexEncode(hash.finalize());
}

void removeTempNoFollow(const std::string& name, int storeFD) {
  // A name that is already gone counts as removed. Other failures are only logged, so they do not
  // replace the result or error the caller is about to deliver.
  if (::unlinkat(storeFD, name.c_str(), 0) == 0 || errno == ENOENT) return;
  log().error("Consolidation temp {} not removed (errno {}) — left for the orphan sweep", name, errno);
}

bool quarantineCorruptArtifact(const std::string& name, const fs::path& storeRoot, int storeFD,
                               const ExistingSnapshot& pinned) {
  if (!ManagedMediaInventory::isManagedArtifactName(name)) return false;
  if (::mkdirat(storeFD, "Corrupt", 0700) != 0 && errno != EEXIST) return false;
  // The mkdir above accepts any existing entry of this name; this open then refuses a link or a
  // plain file.
  const FileDescriptor corrupt(::openat(storeFD, "Corrupt", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!corrupt) return false;
  struct stat status {};
  // The digest was taken through a descriptor, while the move goes by name. This confirms that the
  // name still leads to the file that was hashed.
  if (::fstatat(storeFD, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !pinned.sameFile(status, true)) {
    return false;
  }
  // The fresh UUID keeps apart several damaged files that held the same artefact name.
  const std::string kept = "corrupt-" + platform::makeUUIDString() + "-" + name;
  if (!storefiles::renameNoReplace(storeFD, name, corrupt.get(), kept)) return false;
  // The name could have changed hands between the check and the rename, so the moved file is
  // compared again. If it is a different one, it is moved back below, again without replacing
  // whatever holds the name by then.
  if (::fstatat(corrupt.get(), kept.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && pinned.sameFile(status, false)) {
    ::fsync(corrupt.get());
    ::fsync(storeFD);
    log().error("Preserved corrupt managed artifact {} under {}/Corrupt", name,
                platform::privateValue(storeRoot.string()));
    return true;
  }
  storefiles::renameNoReplace(corrupt.get(), kept, storeFD, name);
  return false;
}

bool isSameOrInside(const fs::path& path, const fs::path& root) {
  const auto p = path.string();
  const auto r = root.string();
  // The character after the prefix must be a slash: "/store/a.mov" is inside "/store", but
  // "/store2/a.mov" is not.
  return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/');
}

}  // namespace

fs::path managedStoreRoot(const fs::path& storeDirectory) {
  std::error_code error;
  // The weak form accepts a path whose last parts do not exist yet, so a store that has not been
  // created still gets a usable root.
  auto resolved = fs::weakly_canonical(storeDirectory, error);
  if (error) return storeDirectory.lexically_normal();
  return resolved.lexically_normal();
}

ManagedMediaConsolidator::ManagedMediaConsolidator(fs::path storeDirectory, PublishAttemptHooks hooks)
    : storeDirectory_(std::move(storeDirectory)), hooks_(std::move(hooks)) {}

ManagedMediaConsolidator::Plan ManagedMediaConsolidator::plan(const VideoProject& project) const {
  const auto root = managedStoreRoot(storeDirectory_);
  Plan plan;
  std::unordered_set<MediaReference> seen;
  for (const auto& reference : ManagedMediaInventory::mediaReferences(project)) {
    // A reference used by several clips is counted or listed once.
    if (!seen.insert(reference).second) continue;
    std::optional<fs::path> located;
    // The bookmark goes first, and its path counts only if something exists there; otherwise the
    // last known path gets its turn.
    if (reference.bookmark && !reference.bookmark->empty()) {
      if (const auto resolved = platform::Bookmark::resolve(*reference.bookmark); resolved && storefiles::exists(resolved->path)) {
        located = resolved->path;
      }
    }
    if (!located && !reference.lastKnownPath.empty() && storefiles::exists(reference.lastKnownPath)) {
      located = fs::path(reference.lastKnownPath);
    }
    if (!located) {
      ++plan.missing;
      continue;
    }
    // The file goes through the same resolution as the store root, so a path that reaches the
    // store through a link still counts as managed.
    if (isSameOrInside(managedStoreRoot(*located), root)) {
      ++plan.alreadyManaged;
    } else {
      plan.candidates.push_back({reference, *located});
    }
  }
  return plan;
}

ManagedMediaConsolidator::Outcome ManagedMediaConsolidator::consolidate(const fs::path& sourceURL) const {
  std::string extension = sourceURL.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  // "Clip.MOV" yields "mov", which is used for the check below and in the artefact name. The
  // unsigned parameter matters because `tolower` is undefined for negative values.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!ManagedMediaInventory::consolidatedArtifactExtensions().contains(extension)) {
    throw Error{Error::Kind::unsupportedFileType, extension};
  }

  const FileDescriptor source(ManagedMediaInventory::openRegularForReading(sourceURL));
  if (!source) fail(Error::Kind::unreadableSource);
  struct stat sourceStatus {};
  // The size comes from the open descriptor, so it belongs to the file being read. Refusing empty
  // files also keeps the buffer from having length zero, where each read would look like end of
  // file.
  if (::fstat(source.get(), &sourceStatus) != 0 || sourceStatus.st_size < 1) fail(Error::Kind::unreadableSource);
  const auto size = static_cast<std::uint64_t>(sourceStatus.st_size);

  std::error_code ignored;
  // Errors are ignored because opening the folder below decides whether the store can be used.
  fs::create_directories(storeDirectory_, ignored);
  const auto root = managedStoreRoot(storeDirectory_);
  const FileDescriptor store(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!store) fail(Error::Kind::storeUnavailable);

  // Created inside the store so that publishing is a rename within one directory and not a second
  // copy.
  const std::string temp = "tmp-" + platform::makeUUIDString() + "." + extension;
  FileDescriptor out(::openat(store.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out) fail(Error::Kind::publishFailed);
  // Closes and removes the temporary file, then throws. It never returns, and the code after each
  // call relies on that.
  const auto abandon = [&](Error::Kind kind) {
    out.reset();
    removeTempNoFollow(temp, store.get());
    fail(kind);
  };

  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, kBufferBytes)));
  platform::SHA256 hash;
  std::uint64_t copied = 0;
  // Reads until end of file instead of stopping at `size`, so both directions of change show. For
  // a size of 100, ending at 90 fails in the zero-read branch, and a 101st byte fails the sum
  // check before it is written.
  while (true) {
    const auto n = ::read(source.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      abandon(Error::Kind::unreadableSource);
    }
    if (n == 0) {
      if (copied != size) abandon(Error::Kind::sourceChangedDuringCopy);
      break;
    }
    const auto count = static_cast<std::uint64_t>(n);
    if (copied + count > size) abandon(Error::Kind::sourceChangedDuringCopy);
    copied += count;
    std::size_t written = 0;
    // A write may take only part of the buffer, so the rest is offered again from `written`
    // onwards.
    while (written < count) {
      const auto w = ::write(out.get(), buffer.data() + written, static_cast<std::size_t>(count) - written);
      if (w < 0) {
        if (errno == EINTR) continue;
        abandon(Error::Kind::publishFailed);
      }
      written += static_cast<std::size_t>(w);
    }
    // Hashes the same buffer that was just written, so the name describes the copy and not a
    // separate reading of the source.
    hash.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(count)));
  }
  // The data must reach the disk before the rename; otherwise a crash could leave a digest name on
  // incomplete content.
  if (::fsync(out.get()) != 0) abandon(Error::Kind::publishFailed);
  out.reset();

  const std::string name = platform::hexEncode(hash.finalize()) + "-c" + std::to_string(consolidatedFormatVersion) +
                           "." + extension;
  const fs::path artifact = root / name;
  const auto reuse = [&] {
    removeTempNoFollow(temp, store.get());
    return Outcome{artifact, 0, true};
  };
  const auto publishFailed = [&] { abandon(Error::Kind::publishFailed); };
  // Hands the snapshot back as well, since quarantine needs it to recognise the file. A file that
  // is not regular or cannot be read stably ends the call, being neither reused nor moved aside.
  const auto digestOfExisting = [&](const FileDescriptor& existing, std::optional<ExistingSnapshot>& snapshot) {
    struct stat status {};
    if (::fstat(existing.get(), &status) != 0) publishFailed();
    snapshot = ExistingSnapshot::of(status);
    if (!snapshot) publishFailed();
    auto digest = stableContentSHA(existing.get(), *snapshot);
    if (!digest) publishFailed();
    return *digest;
  };
  // A SHA-256 digest is 32 bytes, hence 64 hex digits at the front of the name.
  const std::string newDigest = name.substr(0, 64);

  // The second pass is for a file that appears between the check and the rename: the first
  // collision loops back to examine it, and to quarantine it if damaged. A second collision is
  // settled at once, by reuse or failure.
  for (int attempt = 0; attempt < 2; ++attempt) {
    {
      // `O_NONBLOCK` keeps the open from hanging on a FIFO with this name; the snapshot then
      // rejects it as not regular. A link fails to open with an errno other than `ENOENT`, which
      // ends the call.
      const FileDescriptor existing(::openat(store.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (existing) {
        std::optional<ExistingSnapshot> snapshot;
        const auto digest = digestOfExisting(existing, snapshot);
        if (snapshot->size > 0 && digest == newDigest) return reuse();
        // On success the name is free again, and the same attempt goes on to the rename.
        if (!quarantineCorruptArtifact(name, root, store.get(), *snapshot)) publishFailed();
      } else if (errno != ENOENT) {
        publishFailed();
      }
    }
    if (hooks_.beforePublishAttempt) hooks_.beforePublishAttempt(root, name, attempt);
    if (storefiles::renameNoReplace(store.get(), temp, store.get(), name)) {
      // The new name must survive a crash before any document is pointed at it.
      ::fsync(store.get());
      return Outcome{artifact, static_cast<std::int64_t>(size), false};
    }
    if (errno != EEXIST) publishFailed();
    if (attempt == 0) continue;
    const FileDescriptor winner(::openat(store.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!winner) publishFailed();
    std::optional<ExistingSnapshot> snapshot;
    const auto digest = digestOfExisting(winner, snapshot);
    if (snapshot->size > 0 && digest == newDigest) return reuse();
    publishFailed();
  }
  // Not reached, since the second pass returns or throws; the return below only satisfies the
  // signature.
  publishFailed();
  return {};
}

}  // namespace tamrin
