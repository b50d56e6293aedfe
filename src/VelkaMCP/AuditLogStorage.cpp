/*
 * Stores the audit log as a chain of private files: an active file that grows by synced appends,
 * and numbered archives in which 1 is the newest. open takes the lock file, clears leftovers,
 * repairs and renumbers the files, and loads their entries; append then writes one line at a time
 * and rotates when a limit would be passed. Whole-file changes go through a temporary file and a
 * rename, so a reader of the name finds the old or the new content. The counters and lists in
 * memory mirror the files and are updated after the disk step succeeds. A throw can leave the two
 * apart, which is why AuditLog stops using the storage after a failure.
 */
#include "VelkaMCP/AuditLogStorage.h"

#include "Platform/System/UUID.h"
#include "VelkaMCP/Transport/PrivateEndpointDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace velka {

namespace {

using Case = AuditPersistenceError::Case;
[[noreturn]] void fail(Case c) { throw AuditPersistenceError(c); }

// Has to be at least the clamp in AuditRetentionPolicy. Clean-up, temporary names and reserved
// export names all count up to it.
constexpr int kMaximumArchives = 16;

std::string archivePath(const std::string& base, int k) { return base + "." + std::to_string(k); }
std::string lockPath(const std::string& base) { return parentPath(base) + "/." + leafName(base) + ".lock"; }

// The link count must be exactly 1: a file that also has a second hard link is refused, since it
// could be changed through the other name.
bool isPrivateRegular(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
}

// Returns what the last fstat saw.
struct stat validateAndTighten(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !isPrivateRegular(info)) fail(Case::unsafeStorage);
  // The mask includes the setuid, setgid and sticky bits. A file at 0644 is set to 0600, and the
  // second fstat confirms that the change took hold.
  if ((info.st_mode & 07777) != 0600) {
    if (::fchmod(fd, 0600) != 0 || ::fstat(fd, &info) != 0 || (info.st_mode & 07777) != 0600) fail(Case::unsafeStorage);
  }
  return info;
}

// lstat makes a dangling link count as existing. An error other than ENOENT throws, so "cannot
// tell" is not mistaken for "absent".
bool exists(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return true;
  if (errno == ENOENT) return false;
  fail(Case::ioFailure);
}

void writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A short write just continues the loop. Zero bytes written counts as failure, as retrying it
    // might not end.
    if (n <= 0) fail(Case::ioFailure);
    done += static_cast<std::size_t>(n);
  }
}

// Syncing a file does not make its directory entry durable, so creations, renames and deletions
// need this extra sync of the parent.
void flushParentDirectory(const std::string& path) {
  int fd = openNoFollowAny(parentPath(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail(Case::ioFailure);
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) fail(Case::ioFailure);
}

// The temporary sits beside the target because rename cannot cross file systems. For "audit.log"
// the leaf is ".audit.log.", a UUID and ".tmp", a form isRewriteTemporaryLeaf must keep
// recognising.
std::string temporaryFor(const std::string& target) {
  return parentPath(target) + "/." + leafName(target) + "." + platform::makeUUIDString() + ".tmp";
}

// Replaces target with just these entries and returns the new size in bytes. The data is synced
// before the rename, so after a crash the target's name should not refer to unwritten content.
long long rewrite(const std::vector<AuditEntry>& entries, const std::string& target) {
  std::string bytes;
  for (const auto& entry : entries) bytes += entry.encodedLine();
  const std::string temporary = temporaryFor(target);
  int fd = openNoFollowAny(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) fail(Case::ioFailure);
  try {
    validateAndTighten(fd);
    writeAll(fd, bytes);
    if (::fsync(fd) != 0) fail(Case::ioFailure);
    int closed = ::close(fd);
    // Marks the descriptor as gone even if close failed. Closing the number again in the handler
    // could hit a file another thread has opened meanwhile.
    fd = -1;
    if (closed != 0) fail(Case::ioFailure);
    if (::rename(temporary.c_str(), target.c_str()) != 0) fail(Case::ioFailure);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  // Runs outside the try block because the temporary no longer exists. A failure here throws
  // although target already has the new content.
  flushParentDirectory(target);
  return static_cast<long long>(bytes.size());
}

std::string readPrivateRegularFile(const std::string& path, long long maximumBytes) {
  int fd = openNoFollowAny(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(Case::ioFailure);
  std::string bytes;
  try {
    validateAndTighten(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail(Case::ioFailure);
    // readAndRepairSegment relies on this case to tell an oversized file from a read error.
    if (info.st_size > maximumBytes) fail(Case::entryTooLarge);
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // Reaching the end early means the file shrank after fstat; that is an error rather than a
      // shorter result.
      if (n <= 0) fail(Case::ioFailure);
      done += static_cast<std::size_t>(n);
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return bytes;
}

struct Segment {
  std::vector<AuditEntry> entries;
  long long byteCount = 0;
};

// Loads one file and rewrites it if anything in it is not a valid line. A missing file gives an
// empty segment and is not created here.
Segment readAndRepairSegment(const std::string& path, const AuditRetentionPolicy& retention) {
  if (!exists(path)) return {};
  std::string bytes;
  try {
    bytes = readPrivateRegularFile(path, retention.maximumFileBytes());
  } catch (const AuditPersistenceError& error) {
    if (error.errorCase() != Case::entryTooLarge) throw;
    // A file above the byte limit is not parsed at all: it is replaced by an empty one and its
    // entries are lost.
    rewrite({}, path);
    return {};
  }
  if (bytes.empty()) return {};
  // Without a final line feed the next append would join the last line. If that last line still
  // parses, its entry is kept and the rewrite adds the line feed.
  bool repair = bytes.back() != '\n';
  Segment segment;
  std::size_t start = 0;
  while (start < bytes.size()) {
    auto newline = bytes.find('\n', start);
    std::size_t end = newline == std::string::npos ? bytes.size() : newline;
    std::string_view piece(bytes.data() + start, end - start);
    std::optional<AuditEntry> entry;
    if (!piece.empty()) {
      try {
        entry = AuditEntry::fromJSON(platform::mcpParseBounded(piece));
      } catch (...) {
      }
    }
    // An empty line or one that does not parse is left out, and repair makes the file match the
    // list.
    if (entry) segment.entries.push_back(*entry);
    else repair = true;
    start = end + 1;
  }
  auto limit = static_cast<std::size_t>(retention.maximumEntriesPerFile());
  if (segment.entries.size() > limit) {
    // The oldest entries go first: with a limit of 100 and 103 entries, the first 3 are erased.
    segment.entries.erase(segment.entries.begin(), segment.entries.end() - static_cast<std::ptrdiff_t>(limit));
    repair = true;
  }
  // A rewrite may change line lengths through normalising, so its own size is used rather than the
  // size that was read.
  segment.byteCount = repair ? rewrite(segment.entries, path) : static_cast<long long>(bytes.size());
  return segment;
}

// There is no O_CREAT, so the file must already exist; open and rotate see to that.
void appendAndFlush(const std::string& line, const std::string& path) {
  int fd = openNoFollowAny(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) fail(Case::ioFailure);
  try {
    // The size before the write, from the check's own look at the file.
    const struct stat info = validateAndTighten(fd);
    try {
      writeAll(fd, line);
      if (::fsync(fd) != 0) fail(Case::ioFailure);
    } catch (...) {
      // Removes a partly written line: if 60 of 200 bytes reached a file of 900, it is cut back to
      // 900. The result is not checked, as the first error is rethrown either way.
      [[maybe_unused]] int t = ::ftruncate(fd, info.st_size);
      ::fsync(fd);
      throw;
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) fail(Case::ioFailure);
}

std::vector<std::string> directoryLeaves(const std::string& directory, Case failure) {
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) fail(failure);
  std::vector<std::string> leaves;
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") leaves.push_back(name);
    // readdir returns null both at the end and on error, and errno alone tells them apart. It is
    // cleared before each call because the code in between may set it.
    errno = 0;
  }
  // Taken before closedir, which may change errno.
  bool listed = errno == 0;
  ::closedir(dir);
  if (!listed) fail(failure);
  return leaves;
}

// Unicode case folding for comparing names, so "Audit.LOG" and "audit.log" become equal.
std::string folded(const std::string& text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  u.foldCase();
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool volumeSupportsCaseSensitiveNames(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  // When the flag cannot be read, names are compared without regard to case, which reserves more
  // export names rather than fewer.
  if (!known) return false;
#ifdef FS_CASEFOLD_FL
  return (flags & FS_CASEFOLD_FL) == 0;
#else
  return true;
#endif
}

// Resolves links in the parent directory so that two spellings of one directory compare equal. If
// that fails, the parent is taken from the path as written.
std::string resolvedDirectory(const std::string& path) {
  std::error_code ec;
  auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(path).parent_path(), ec);
  return ec ? parentPath(path) : resolved.string();
}

}  // namespace

// Holds an exclusive flock on the lock file for as long as a shared_ptr to it exists. The lock is
// advisory, so it keeps out just those who also ask for it.
class AuditLogStorage::Ownership {
 public:
  explicit Ownership(int fd) : fd_(fd) {}
  ~Ownership() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }

  static std::shared_ptr<Ownership> acquire(const std::string& path) {
    int fd = openNoFollowAny(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) fail(Case::unsafeStorage);
    try {
      validateAndTighten(fd);
      struct stat info {};
      // The lock file carries no data; one with content is taken for some other file and refused.
      if (::fstat(fd, &info) != 0 || info.st_size != 0) fail(Case::unsafeStorage);
      int rc;
      do rc = ::flock(fd, LOCK_EX | LOCK_NB);
      while (rc != 0 && errno == EINTR);
      // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting for the other
      // owner.
      if (rc != 0) fail(errno == EWOULDBLOCK ? Case::storageInUse : Case::ioFailure);
      // The lock belongs to the inode, not the name. Had the file been replaced between open and
      // flock, another process could lock the new one, and both would believe they own the log.
      struct stat named {};
      if (::lstat(path.c_str(), &named) != 0 || !isPrivateRegular(named) || named.st_dev != info.st_dev ||
          named.st_ino != info.st_ino)
        fail(Case::unsafeStorage);
    } catch (...) {
      ::flock(fd, LOCK_UN);
      ::close(fd);
      throw;
    }
    return std::make_shared<Ownership>(fd);
  }

 private:
  int fd_;
};

// Recognises the names temporaryFor makes for the active file and for archives 1 to 16, such as
// ".audit.log.3.", a UUID and ".tmp" for base "audit.log".
bool AuditLogStorage::isRewriteTemporaryLeaf(const std::string& leafIn, const std::string& baseLeafIn, bool caseSensitive) {
  std::string leaf = caseSensitive ? leafIn : folded(leafIn);
  std::string baseLeaf = caseSensitive ? baseLeafIn : folded(baseLeafIn);
  std::string prefix = "." + baseLeaf + ".";
  const std::string suffix = ".tmp";
  // The length check stops prefix and suffix from sharing a dot. ".audit.log.tmp" has 14
  // characters but needs at least 15; without the check the length of middle would wrap below
  // zero.
  if (leaf.size() < prefix.size() + suffix.size() || leaf.compare(0, prefix.size(), prefix) != 0 ||
      leaf.compare(leaf.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  std::string middle = leaf.substr(prefix.size(), leaf.size() - prefix.size() - suffix.size());
  auto isUUID = [](const std::string& text) { return platform::UUID::parse(text).has_value(); };
  auto dot = middle.find('.');
  if (dot == std::string::npos) return isUUID(middle);
  std::string number = middle.substr(0, dot);
  std::string rest = middle.substr(dot + 1);
  // At most two characters, checked to be digits before stoi, so the conversion cannot throw. "07"
  // is refused because archive numbers are written without leading zeros.
  if (rest.find('.') != std::string::npos || number.empty() || number.size() > 2 || number[0] == '0') return false;
  if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  int k = std::stoi(number);
  return k >= 1 && k <= kMaximumArchives && isUUID(rest);
}

AuditLogStorage::Opened AuditLogStorage::open(const std::string& base, const AuditRetentionPolicy& retention) {
  try {
    PrivateEndpointDirectory::prepare(base);
  } catch (...) {
    fail(Case::unsafeStorage);
  }
  // Taken before any log file is read or changed, so the clean-up below cannot remove a temporary
  // that another owner is still writing.
  auto ownership = Ownership::acquire(lockPath(base));
  const std::string directory = parentPath(base);
  const std::string baseLeaf = leafName(base);

  bool removed = false;
  // Temporaries left by an interrupted rewrite are deleted. One that is not a private regular file
  // stops the opening instead.
  for (const auto& leaf : directoryLeaves(directory, Case::ioFailure)) {
    if (!isRewriteTemporaryLeaf(leaf, baseLeaf, true)) continue;
    std::string path = directory + "/" + leaf;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) continue;
      fail(Case::ioFailure);
    }
    if (!isPrivateRegular(info)) fail(Case::unsafeStorage);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail(Case::ioFailure);
    removed = true;
  }
  // Removes archives beyond the current retention: with 2 kept, numbers 3 to 16 go.
  for (int k = retention.rotatedFileCount() + 1; k <= kMaximumArchives; ++k) {
    std::string path = archivePath(base, k);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) continue;
      fail(Case::ioFailure);
    }
    if (!isPrivateRegular(info)) fail(Case::unsafeStorage);
    if (::unlink(path.c_str()) != 0) fail(Case::ioFailure);
    removed = true;
  }
  if (removed) flushParentDirectory(base);

  std::vector<std::vector<AuditEntry>> archives;
  std::vector<int> present;
  // The highest number is the oldest, so counting down fills archives oldest first.
  // retainedEntries and rotate depend on that order.
  for (int k = retention.rotatedFileCount(); k >= 1; --k) {
    std::string path = archivePath(base, k);
    if (!exists(path)) continue;
    present.push_back(k);
    archives.push_back(readAndRepairSegment(path, retention).entries);
  }
  auto active = readAndRepairSegment(base, retention);

  // Closes gaps in the numbering: files 1 and 3 become 1 and 2. Ascending order means each target
  // is free or already in place, and the age order in archives does not change.
  std::sort(present.begin(), present.end());
  bool renamed = false;
  for (std::size_t i = 0; i < present.size(); ++i) {
    int target = static_cast<int>(i) + 1;
    if (present[i] == target) continue;
    // rename would silently overwrite an existing target, so a surprise there is an error.
    if (!exists(archivePath(base, present[i])) || exists(archivePath(base, target))) fail(Case::ioFailure);
    if (::rename(archivePath(base, present[i]).c_str(), archivePath(base, target).c_str()) != 0) fail(Case::ioFailure);
    renamed = true;
  }
  if (renamed) flushParentDirectory(base);

  AuditLogStorage storage(base, retention, ownership);
  storage.currentEntryCount_ = static_cast<long long>(active.entries.size());
  storage.currentByteCount_ = active.byteCount;
  storage.archives_ = std::move(archives);
  storage.active_ = std::move(active.entries);
  // The active file has to exist because appendAndFlush does not create it.
  if (!exists(base)) {
    rewrite({}, base);
    storage.currentEntryCount_ = storage.currentByteCount_ = 0;
  }
  // Built before storage is moved into the result.
  auto entries = storage.retainedEntries();
  return {std::move(storage), std::move(entries)};
}

// Joins the archives and the active list, oldest first, and trims from the front to the policy's
// total.
std::vector<AuditEntry> AuditLogStorage::retainedEntries() const {
  std::vector<AuditEntry> entries;
  for (const auto& archive : archives_) entries.insert(entries.end(), archive.begin(), archive.end());
  entries.insert(entries.end(), active_.begin(), active_.end());
  long long keep = retention_.maximumRetainedEntries();
  if (keep != LLONG_MAX && static_cast<long long>(entries.size()) > keep)
    entries.erase(entries.begin(), entries.end() - keep);
  return entries;
}

// Needs at least one archive slot; append handles a count of zero itself. With 3 slots, 2 moves
// onto 3 and replaces it, 1 moves to 2, and the active file becomes 1. Going from high to low
// keeps a file from being overwritten before it has moved.
void AuditLogStorage::rotate() {
  for (int i = retention_.rotatedFileCount() - 1; i >= 1; --i) {
    if (exists(archivePath(basePath_, i))) {
      if (::rename(archivePath(basePath_, i).c_str(), archivePath(basePath_, i + 1).c_str()) != 0) fail(Case::ioFailure);
    } else if (::unlink(archivePath(basePath_, i + 1).c_str()) != 0 && errno != ENOENT) {
      fail(Case::ioFailure);
    }
  }
  if (exists(basePath_)) {
    if (::rename(basePath_.c_str(), archivePath(basePath_, 1).c_str()) != 0) fail(Case::ioFailure);
  } else if (::unlink(archivePath(basePath_, 1).c_str()) != 0 && errno != ENOENT) {
    fail(Case::ioFailure);
  }
  // Creates the new active file, and its directory sync also covers the renames above, which are
  // in the same directory.
  rewrite({}, basePath_);
  currentEntryCount_ = currentByteCount_ = 0;
  archives_.push_back(std::move(active_));
  active_.clear();
  // The front is the oldest list and matches the file that was replaced in the last slot.
  if (static_cast<long long>(archives_.size()) > retention_.rotatedFileCount()) archives_.erase(archives_.begin());
}

// Writes one entry and tells the caller how to update its list: nullopt means add the entry, a
// list means replace everything with it.
std::optional<std::vector<AuditEntry>> AuditLogStorage::append(const AuditEntry& entry) {
  const std::string line = entry.encodedLine();
  const auto length = static_cast<long long>(line.size());
  // A line longer than a whole file could not fit even after a rotation, so it is refused before
  // anything is touched.
  if (length > retention_.maximumFileBytes()) fail(Case::entryTooLarge);
  // Both limits must hold after the write. At 16000 of 16384 bytes, a line of 400 would reach
  // 16400, so it starts a new file.
  if (currentEntryCount_ < retention_.maximumEntriesPerFile() &&
      currentByteCount_ + length <= retention_.maximumFileBytes()) {
    appendAndFlush(line, basePath_);
    currentEntryCount_ += 1;
    currentByteCount_ += length;
    active_.push_back(entry);
    return std::nullopt;
  }
  // Without archives the old entries are dropped: a single rewrite replaces the file with the new
  // entry alone.
  if (retention_.rotatedFileCount() == 0) {
    currentByteCount_ = rewrite({entry}, basePath_);
    currentEntryCount_ = 1;
    active_ = {entry};
    return active_;
  }
  rotate();
  appendAndFlush(line, basePath_);
  currentEntryCount_ = 1;
  currentByteCount_ = length;
  active_ = {entry};
  return retainedEntries();
}

// Compares first by name, which also catches log files that do not exist yet, and then by device
// and inode, which catches other paths to the same file.
bool AuditLogStorage::isReservedExportDestination(const std::string& destination) const {
  const std::string baseDirectory = resolvedDirectory(basePath_);
  const bool caseSensitive = volumeSupportsCaseSensitiveNames(baseDirectory);
  const std::string baseLeaf = leafName(basePath_);
  if (resolvedDirectory(destination) == baseDirectory) {
    auto norm = [&](const std::string& s) { return caseSensitive ? s : folded(s); };
    std::string leaf = norm(leafName(destination));
    std::vector<std::string> names = {baseLeaf, "." + baseLeaf + ".lock"};
    // All 16 numbers are reserved whatever the retention is, since open deletes or loads files
    // with these names.
    for (int k = 1; k <= kMaximumArchives; ++k) names.push_back(baseLeaf + "." + std::to_string(k));
    for (const auto& name : names)
      if (leaf == norm(name)) return true;
    if (isRewriteTemporaryLeaf(leafName(destination), baseLeaf, caseSensitive)) return true;
  }
  struct stat target {};
  // stat follows links, so a destination that links to a log file is judged by the file it leads
  // to. If nothing exists there, the name check was enough.
  if (::stat(destination.c_str(), &target) != 0) {
    if (errno == ENOENT) return false;
    fail(Case::exportFailed);
  }
  std::vector<std::string> own = {basePath_, lockPath(basePath_)};
  for (int k = 1; k <= kMaximumArchives; ++k) own.push_back(archivePath(basePath_, k));
  for (const auto& path : own) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) continue;
      fail(Case::exportFailed);
    }
    if (info.st_dev == target.st_dev && info.st_ino == target.st_ino) return true;
  }
  for (const auto& leaf : directoryLeaves(parentPath(basePath_), Case::exportFailed)) {
    if (!isRewriteTemporaryLeaf(leaf, baseLeaf, caseSensitive)) continue;
    struct stat info {};
    if (::lstat((parentPath(basePath_) + "/" + leaf).c_str(), &info) != 0) {
      if (errno == ENOENT) continue;
      fail(Case::exportFailed);
    }
    // An entry that has a temporary's name but is not a regular file of this user fails the export
    // instead of being skipped.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) fail(Case::exportFailed);
    if (info.st_dev == target.st_dev && info.st_ino == target.st_ino) return true;
  }
  return false;
}

// Works like rewrite but reports failures as exportFailed. An existing destination is replaced by
// the rename; if it is a link, the link itself is replaced and its target stays untouched.
void AuditLogStorage::writePrivateExport(const std::string& bytes, const std::string& destination) {
  const std::string temporary = temporaryFor(destination);
  int fd = openNoFollowAny(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) fail(Case::exportFailed);
  try {
    try {
      validateAndTighten(fd);
      writeAll(fd, bytes);
    } catch (...) {
      // The helpers throw unsafeStorage or ioFailure, which describe the log's own files, so they
      // are translated here.
      fail(Case::exportFailed);
    }
    if (::fsync(fd) != 0) fail(Case::exportFailed);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) fail(Case::exportFailed);
    if (::rename(temporary.c_str(), destination.c_str()) != 0) fail(Case::exportFailed);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  int dir = ::open(parentPath(destination).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) fail(Case::exportFailed);
  bool ok = ::fsync(dir) == 0;
  ::close(dir);
  // By now the export has its final name, so this error means its durability is unconfirmed, not
  // that the file is absent.
  if (!ok) fail(Case::exportFailed);
}

}  // namespace velka
