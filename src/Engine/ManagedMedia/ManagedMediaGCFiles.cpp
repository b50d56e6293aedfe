/*
 * Moves and deletes artefacts through open folder descriptors, so that a link at the artefact's
 * name is not followed and a file swapped mid-way is noticed. Each operation opens its folder,
 * pins the file by descriptor, compares device and inode, renames, and compares again at the
 * destination; a mismatch is moved back. Deleting adds a private staging folder, because unlinkat
 * works by name and not by descriptor. The path helpers and isFresh supply the checks that the
 * sweep makes around these steps.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Engine/ManagedMedia/ManagedMediaConsolidator.h"
#include "Engine/ManagedMedia/ManagedMediaGC.h"
#include "Engine/ManagedMedia/ManagedMediaInventory.h"
#include "Platform/System/FileDescriptor.h"
#include "Platform/System/UUID.h"

namespace tamrin {

namespace fs = std::filesystem;
using platform::FileDescriptor;

namespace {

// Device and inode together identify a file. While fd is open the inode number cannot pass to
// another file, so a later match means the same file.
struct PinnedChild {
  FileDescriptor fd;
  dev_t dev;
  ino_t ino;
};

// O_NOFOLLOW refuses a link only as the last part of the path; links in the parts before it are
// still followed.
FileDescriptor openFolder(const fs::path& path) {
  return FileDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

FileDescriptor openChildFolder(int parent, const char* name) {
  return FileDescriptor(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Held open for the whole operation, so each identity check is made while the file is pinned.
// A FIFO put in place never blocks the open.
std::optional<PinnedChild> pinRegularChild(const std::string& name, int directory) {
  FileDescriptor fd(::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || (status.st_mode & S_IFMT) != S_IFREG) return std::nullopt;
  return PinnedChild{std::move(fd), status.st_dev, status.st_ino};
}

// A link put at the name is compared as itself and so does not match; neither does a name that is
// gone.
bool sameIdentity(int directory, const std::string& name, const PinnedChild& pinned) {
  struct stat status {};
  return ::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_dev == pinned.dev &&
         status.st_ino == pinned.ino;
}

// Moves `name` between two open folders under the same name, checking it is still the pinned
// file before and after; moved back on a mismatch.
bool moveVerified(const std::string& name, int from, int to) {
  const auto pinned = pinRegularChild(name, from);
  if (!pinned || !sameIdentity(from, name, *pinned)) return false;
  if (!storefiles::renameNoReplace(from, name, to, name)) return false;
  // The rename goes by name, so the file could have been replaced after the check above; only this
  // look at the result tells.
  if (sameIdentity(to, name, *pinned)) return true;
  storefiles::renameNoReplace(to, name, from, name);
  return false;
}

std::optional<ManagedMediaGC::Date> newestDate(const fs::path& file) {
  struct statx status {};
  if (::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MTIME | STATX_BTIME, &status) != 0) {
    return std::nullopt;
  }
  const auto date = [](const statx_timestamp& t) {
    return ManagedMediaGC::Date(std::chrono::duration_cast<ManagedMediaGC::Date::duration>(
        std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
  };
  std::optional<ManagedMediaGC::Date> newest;
  if (status.stx_mask & STATX_MTIME) newest = date(status.stx_mtime);
  // Not every file system reports a birth time, and stx_mask tells which fields are filled. It
  // matters for a copy that kept an old modification time: created today, it counts as today's.
  if (status.stx_mask & STATX_BTIME) {
    const auto created = date(status.stx_btime);
    if (!newest || created > *newest) newest = created;
  }
  return newest;
}

}  // namespace

// A file whose dates cannot be read counts as fresh and is left alone. With the default 86400, a
// file 82800 seconds old is fresh and one exactly 86400 seconds old is not. A date after now gives
// a negative age, which is fresh too.
bool ManagedMediaGC::isFresh(const Path& file, Date now) const {
  const auto newest = newestDate(file);
  if (!newest) return true;
  return std::chrono::duration<double>(now - *newest).count() < policy_.freshFileProtection;
}

std::optional<fs::path> ManagedMediaGC::directChildURL(const std::string& name, const Path& directory) {
  if (!ManagedMediaInventory::isManagedArtifactName(name) || name.find('/') != std::string::npos ||
      fs::path(name).filename() != name) {
    return std::nullopt;
  }
  std::error_code error;
  const auto status = fs::symlink_status(directory, error);
  if (!error && fs::is_symlink(status)) return std::nullopt;
  const auto base = managedStoreRoot(directory);
  // For base /s and name n the prefix is /s/ and the result /s/n. A name such as .. would
  // normalise to / and fail the prefix test.
  const auto candidate = (base / name).lexically_normal();
  const auto prefix = base.string() + "/";
  const auto text = candidate.string();
  if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  if (text.find('/', prefix.size()) != std::string::npos) return std::nullopt;
  return candidate;
}

bool ManagedMediaGC::isRegularNonSymlinkFile(const Path& file) {
  std::error_code error;
  const auto status = fs::symlink_status(file, error);
  return !error && fs::is_regular_file(status);
}

std::int64_t ManagedMediaGC::fileSize(const Path& file) {
  struct stat status {};
  // 0 also stands for failure, which suits restore: it accepts a store copy only from 1 byte up.
  if (::lstat(file.c_str(), &status) != 0) return 0;
  return static_cast<std::int64_t>(status.st_size);
}

bool ManagedMediaGC::moveToTrash(const std::string& name, const Path& storeRoot) {
  if (!ManagedMediaInventory::isManagedArtifactName(name)) return false;
  const auto store = openFolder(storeRoot);
  if (!store) return false;
  if (::mkdirat(store.get(), "Trash", 0755) != 0 && errno != EEXIST) return false;
  // EEXIST above also covers a plain file or a link named Trash; this open refuses both.
  const auto trash = openChildFolder(store.get(), "Trash");
  if (!trash) return false;
  return moveVerified(name, store.get(), trash.get());
}

bool ManagedMediaGC::renameArtifactNoFollowExcl(const std::string& name, const Path& sourceRoot,
                                                const Path& destRoot) {
  if (!ManagedMediaInventory::isManagedArtifactName(name)) return false;
  const auto source = openFolder(sourceRoot);
  const auto dest = openFolder(destRoot);
  if (!source || !dest) return false;
  return moveVerified(name, source.get(), dest.get());
}

bool ManagedMediaGC::unlinkArtifactNoFollow(const std::string& name, const Path& folderURL) const {
  if (!ManagedMediaInventory::isManagedArtifactName(name)) return false;
  const auto folder = openFolder(folderURL);
  if (!folder) return false;
  constexpr const char* staging = ".PurgeStaging";
  if (::mkdirat(folder.get(), staging, 0700) != 0 && errno != EEXIST) return false;
  auto stage = openChildFolder(folder.get(), staging);
  if (!stage) return false;
  std::optional<PinnedChild> pinned;
  // The staging folder is removed only if it is empty, so a file still inside keeps it in place.
  const auto cleanUp = [&](bool result) {
    pinned.reset();
    stage.reset();
    ::unlinkat(folder.get(), staging, AT_REMOVEDIR);
    return result;
  };
  pinned = pinRegularChild(name, folder.get());
  if (!pinned || !sameIdentity(folder.get(), name, *pinned)) return cleanUp(false);
  if (hooks_.beforePurgeStaging) hooks_.beforePurgeStaging(folderURL, name);
  const std::string staged = "purge-" + platform::makeUUIDString() + "-" + name;
  if (!storefiles::renameNoReplace(folder.get(), name, stage.get(), staged)) return cleanUp(false);
  // Catches a swap made since the pin, even while the hook ran; the other file goes back under its
  // old name.
  if (!sameIdentity(stage.get(), staged, *pinned)) {
    storefiles::renameNoReplace(stage.get(), staged, folder.get(), name);
    return cleanUp(false);
  }
  if (!sameIdentity(stage.get(), staged, *pinned)) return cleanUp(false);
  if (::unlinkat(stage.get(), staged.c_str(), 0) == 0) return cleanUp(true);
  // The delete failed, so the file returns to its folder, where its quarantine record can find it
  // again.
  storefiles::renameNoReplace(stage.get(), staged, folder.get(), name);
  return cleanUp(false);
}

}  // namespace tamrin
