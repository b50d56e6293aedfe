/*
 * Keeps earlier versions of a document as separate files in a hidden folder beside it, and lists,
 * reads back and prunes them. A capture of the saved document reads it through a path guard,
 * compares it with the newest snapshot, writes a new file and then prunes down to the cap. That
 * folder is opened one name at a time, and captures, reads and pruning then work relative to its
 * descriptor, so swapping a path afterwards does not redirect them. No state is held in memory:
 * the folder's listing is the history, ordered by the time in each file name or, failing that, by
 * the file's own date. Listing treats a folder it cannot open as empty, while capturing and
 * reading throw ProjectHistoryError.
 */
#include "Engine/History/ProjectHistoryStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "Localization/FileErrorText.h"
#include "Localization/L10n.h"
#include "Platform/System/UUID.h"
#include "Platform/System/FileDescriptor.h"
#include "Platform/System/FileError.h"
#include "Platform/System/SafeFile.h"
#include "VelkaFileAccess/PathScopeGuard.h"
#include "VelkaFileAccess/ScopedFileAccessError.h"
#include "VelkaFileAccess/ScopedReadFile.h"

namespace tamrin {

namespace {

using Path = ProjectHistoryStore::Path;
using Date = ProjectHistoryStore::Date;
using Bytes = ProjectHistoryStore::Bytes;

constexpr std::string_view kLegacySuffix = ".tamrin.json";

using UniqueFd = platform::FileDescriptor;

std::string errnoText(int code) { return systemErrorText(code); }

std::string notRegularFile() { return L10n::tr("It is not a regular file.", {}, "Project version history error"); }

// The size test comes first because the subtraction would wrap around for a text shorter than the
// suffix.
bool endsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Takes the piece out wherever it stands, not just at the end: removing ".json" from "a.json.b"
// gives "a.b".
std::string removingAll(std::string text, std::string_view piece) {
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) {
    text.erase(at, piece.size());
  }
  return text;
}

// A bare file name has an empty parent path, which open() rejects, so "." stands for the current
// folder.
Path documentFolder(const Path& projectURL) {
  Path folder = projectURL.parent_path();
  return folder.empty() ? Path(".") : folder;
}

// The history folder's names below the document's folder.
std::vector<std::string> historyComponents(const Path& projectURL) {
  // "Film.tamrin.json" gets its own folder ".Film.tamrin-history", while "Film.json" goes to
  // ".tamrin-history-by-filename/Film.json". A name that is nothing but the suffix takes the
  // second form, since it would leave an empty stem.
  const std::string name = projectURL.filename().string();
  if (endsWith(name, kLegacySuffix) && name.size() > kLegacySuffix.size()) {
    return {"." + name.substr(0, name.size() - kLegacySuffix.size()) + ".tamrin-history"};
  }
  return {".tamrin-history-by-filename", name.empty() ? std::string("Untitled") : name};
}

// Gives "Film.json" the folder ".Film.tamrin-history". The longer suffix must go first: taking
// ".json" out of "Film.tamrin.json" first would leave "Film.tamrin". For that name the result
// equals the current history folder.
Path legacyHistoryDirectory(const Path& projectURL) {
  std::string stem = removingAll(removingAll(projectURL.filename().string(), kLegacySuffix), ".json");
  if (stem.empty()) stem = "Untitled";
  return documentFolder(projectURL) / ("." + stem + ".tamrin-history");
}

// A document path must end in a file name: "/a/..", "/a/." or "/a/" would put the history folder
// on the user's own folder (or above it).
bool namesADocument(const Path& projectURL) {
  const std::string name = projectURL.filename().string();
  return !name.empty() && name != "." && name != "..";
}

// Opens the history folder from the document's folder one name at a time, never following a
// link, creating missing folders when asked. nullopt: a folder on the way does not exist.
std::optional<UniqueFd> openHistoryFolder(const Path& projectURL, bool create) {
  const Path history = ProjectHistoryStore::historyDirectory(projectURL);
  if (!namesADocument(projectURL)) throw ProjectHistoryError::unsafeHistoryPath(history.string());
  const Path folder = documentFolder(projectURL);
  // Links are allowed on the way to the document's folder itself; just the names below it must be
  // real folders.
  UniqueFd current(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) {
    // Without `create`, any failure to open the document's folder counts as having no history, not
    // just a missing folder.
    if (!create) return std::nullopt;
    throw ProjectHistoryError::fileSystem("open", folder.string(), errnoText(errno));
  }
  Path reached = folder;
  for (const auto& name : historyComponents(projectURL)) {
    reached /= name;
    // What is seen here is compared after the open below, so it has to be filled on both paths:
    // for a folder that was there and for one just made.
    struct stat looked {};
    if (::fstatat(current.get(), name.c_str(), &looked, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        throw ProjectHistoryError::fileSystem("fstatat", reached.string(), errnoText(errno));
      }
      if (!create) return std::nullopt;
      // EEXIST is no failure: another process may have made the folder since the look above. The
      // second look then records whatever stands there now, and the type check below judges it.
      if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
        throw ProjectHistoryError::fileSystem("mkdirat", reached.string(), errnoText(errno));
      }
      if (::fstatat(current.get(), name.c_str(), &looked, AT_SYMLINK_NOFOLLOW) != 0) {
        throw ProjectHistoryError::unsafeHistoryPath(history.string());
      }
    }
    if (S_ISLNK(looked.st_mode) || !S_ISDIR(looked.st_mode)) {
      throw ProjectHistoryError::unsafeHistoryPath(history.string());
    }
    UniqueFd next(
        ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      if (errno == ELOOP || errno == ENOTDIR) {
        throw ProjectHistoryError::unsafeHistoryPath(history.string());
      }
      throw ProjectHistoryError::fileSystem("openat", reached.string(), errnoText(errno));
    }
    // The name could have been pointed at another folder between the look and the open. Device and
    // inode must match, or the folder is refused.
    struct stat opened {};
    if (::fstat(next.get(), &opened) != 0 || opened.st_dev != looked.st_dev ||
        opened.st_ino != looked.st_ino) {
      throw ProjectHistoryError::unsafeHistoryPath(history.string());
    }
    // The next name is resolved from the folder just verified, so later changes to the path above
    // it have no effect.
    current = std::move(next);
  }
  return current;
}

// "1700000000000-<UUID>.tamrin.json" loses ".json", then is cut at the first hyphen, leaving
// "1700000000000", read as milliseconds since the epoch. Leading hyphens are skipped.
std::optional<Date> dateFromName(const std::string& name) {
  auto dot = name.find_last_of('.');
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  auto start = stem.find_first_not_of('-');
  if (start == std::string::npos) return std::nullopt;
  auto end = stem.find('-', start);
  std::string prefix = stem.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // Exactly 13 digits are accepted, which also keeps std::stoll within range. Callers fall back to
  // the file's own date for other lengths.
  if (prefix.size() != 13 ||
      !std::all_of(prefix.begin(), prefix.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  return Date(std::chrono::milliseconds(std::stoll(prefix)));
}

// Prefers the creation time and falls back to the modification time. A link is dated itself, not
// its target.
std::optional<Date> fileDate(int directoryFD, const char* name) {
  struct statx status {};
  if (::statx(directoryFD, name, AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &status) != 0) {
    return std::nullopt;
  }
  auto at = [](const struct statx_timestamp& t) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(t.tv_sec) +
                                                           std::chrono::nanoseconds(t.tv_nsec)));
  };
  // The mask tells which times the file system really supplied; without this test an unsupplied
  // one would read as the epoch.
  if (status.stx_mask & STATX_BTIME) return at(status.stx_btime);
  if (status.stx_mask & STATX_MTIME) return at(status.stx_mtime);
  return std::nullopt;
}

struct SnapshotEntry {
  std::string name;
  // Empty when neither the name nor the file system gave a date; sorting then treats it as the
  // epoch.
  std::optional<Date> date;
};

// Decides what may be listed and read back, and is wider than `isSnapshotName`: "notes.json" is
// listed but never pruned. The leading-dot test hides the temporary files of `writeAt`.
bool isListedName(const std::string& name) {
  if (name.empty() || name.front() == '.') return false;
  auto dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string extension = name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == "json";
}

// The form `snapshotName` writes: at least 13 digits, a hyphen, a UUID, ".tamrin.json". Pruning
// removes nothing else, whatever else a user keeps in the folder.
bool isSnapshotName(const std::string& name) {
  constexpr std::string_view kSuffix = ".tamrin.json";
  constexpr std::size_t kUUIDLength = 36;
  if (!endsWith(name, kSuffix)) return false;
  const std::string stem = name.substr(0, name.size() - kSuffix.size());
  const auto hyphen = stem.find('-');
  // The first hyphen ends the digits, and exactly 36 characters must follow it. More than 13
  // digits pass because the "%013lld" of `snapshotName` sets a minimum width, not a maximum.
  if (hyphen == std::string::npos || hyphen < 13 || stem.size() - hyphen - 1 != kUUIDLength) {
    return false;
  }
  for (std::size_t i = 0; i < hyphen; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(stem[i]))) return false;
  }
  const std::string uuid = stem.substr(hyphen + 1);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    // The hyphens of the 8-4-4-4-12 UUID layout; each other position must be a hexadecimal digit.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? uuid[i] != '-' : !std::isxdigit(static_cast<unsigned char>(uuid[i]))) return false;
  }
  return true;
}

// Regular files with a ".json" extension (any case), hidden ones left out; newest first, equal
// dates by descending name.
std::vector<SnapshotEntry> listSnapshots(int historyFD) {
  std::vector<SnapshotEntry> entries;
  // closedir() also closes the descriptor it was given, so a duplicate is handed over and the
  // caller's stays open. The two share one read position, hence the rewind: a second listing of
  // the same folder would otherwise start at the end.
  int listing = ::fcntl(historyFD, F_DUPFD_CLOEXEC, 0);
  if (listing < 0) return entries;
  DIR* directory = ::fdopendir(listing);
  if (!directory) {
    ::close(listing);
    return entries;
  }
  ::rewinddir(directory);
  while (const dirent* entry = ::readdir(directory)) {
    std::string name = entry->d_name;
    if (!isListedName(name)) continue;
    struct stat status {};
    // A file that vanished since readdir() is passed over like a link or a folder.
    if (::fstatat(historyFD, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
      continue;
    }
    auto date = dateFromName(name);
    if (!date) date = fileDate(historyFD, name.c_str());
    entries.push_back({std::move(name), date});
  }
  ::closedir(directory);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    Date left = a.date.value_or(Date{});
    Date right = b.date.value_or(Date{});
    return left != right ? left > right : a.name > b.name;
  });
  return entries;
}

// Turns the platform's error into a ProjectHistoryError, the one type that `capture` catches when
// the newest snapshot cannot be read.
Bytes readChecked(int fd, const Path& path) {
  try {
    return platform::readAll(fd, ProjectHistoryStore::kSnapshotSizeLimit, path);
  } catch (const platform::FileError& error) {
    throw ProjectHistoryError::fileSystem("read", path.string(), error.errorDescription());
  }
}

Bytes readAt(int directoryFD, const std::string& name, const Path& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO. The type is then
  // checked on the open descriptor, so the check concerns the very file that is read.
  UniqueFd fd(::openat(directoryFD, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) throw ProjectHistoryError::fileSystem("open", path.string(), errnoText(errno));
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    throw ProjectHistoryError::fileSystem("read", path.string(), notRegularFile());
  }
  return readChecked(fd.get(), path);
}

// Written under a hidden temporary name (never listed), flushed, renamed into place and the
// folder flushed, so a snapshot is either whole or absent.
// The file gets exactly `mode`'s permission bits, whatever the umask.
void writeAt(int directoryFD, const std::string& name, const Bytes& bytes, const Path& path,
             std::optional<mode_t> mode) {
  const std::string temporary = ".tmp-" + platform::makeUUIDString();
  // Always throws, so the code after a call to it never runs. The error code is an argument, read
  // before unlinkat() can change errno.
  auto fail = [&](const char* operation, int code) {
    ::unlinkat(directoryFD, temporary.c_str(), 0);
    throw ProjectHistoryError::fileSystem(operation, path.string(), errnoText(code));
  };
  // With a known mode the file starts private to its owner and is widened or narrowed before any
  // bytes go in. Without one, the umask trims 0666 as usual.
  UniqueFd fd(::openat(directoryFD, temporary.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode ? 0600 : 0666));
  // Throws directly instead of through `fail`, as there is no temporary file of this call to
  // remove yet.
  if (fd.get() < 0) throw ProjectHistoryError::fileSystem("create", path.string(), errnoText(errno));
  if (mode && ::fchmod(fd.get(), *mode & 07777) != 0) fail("fchmod", errno);
  std::size_t written = 0;
  // write() may take fewer bytes than asked or be interrupted by a signal, so it goes on from what
  // has been accepted.
  while (written < bytes.size()) {
    ssize_t count = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      fail("write", errno);
    }
    written += static_cast<std::size_t>(count);
  }
  // The data must be on disk before the rename; otherwise a crash could leave the final name on
  // incomplete contents.
  if (::fsync(fd.get()) != 0) fail("fsync", errno);
  if (::renameat(directoryFD, temporary.c_str(), directoryFD, name.c_str()) != 0) {
    fail("rename", errno);
  }
  ::fsync(directoryFD);
}

// Zero padding to 13 digits makes the order of names follow the order of times, and the UUID keeps
// two captures of the same millisecond apart.
std::string snapshotName(Date now) {
  long long milliseconds =
      std::chrono::round<std::chrono::milliseconds>(now.time_since_epoch()).count();
  char digits[32];
  std::snprintf(digits, sizeof digits, "%013lld", milliseconds);
  return std::string(digits) + "-" + platform::makeUUIDString() + ".tamrin.json";
}

// Preserved entries take their places first, then the newest fill the rest. With cap 3, entries A
// to E from newest to oldest and E preserved, E, A and B stay while C and D go.
void pruneIn(int historyFD, const Path& history, int cap, const std::vector<Path>& preserving) {
  auto entries = listSnapshots(historyFD);
  const std::size_t limit = static_cast<std::size_t>(std::max(cap, 0));
  if (entries.size() <= limit) return;
  std::set<Path> preserved;
  for (const auto& path : preserving) preserved.insert(path.lexically_normal());
  std::set<std::string> keep;
  for (const auto& entry : entries) {
    // Preserved entries count towards the cap. If there are more of them than places, the oldest
    // of them are not kept.
    if (keep.size() >= limit) break;
    if (preserved.count((history / entry.name).lexically_normal())) keep.insert(entry.name);
  }
  for (const auto& entry : entries) {
    // Adding a name already kept does not grow the set, so the cap counts distinct files.
    if (static_cast<long long>(keep.size()) >= cap) break;
    keep.insert(entry.name);
  }
  for (const auto& entry : entries) {
    // Files with other names take up places in the count but stay on disk, so the folder can hold
    // more files than the cap.
    if (!keep.count(entry.name) && isSnapshotName(entry.name)) {
      ::unlinkat(historyFD, entry.name.c_str(), 0);
    }
  }
}

// The permission bits of the document as it is now (a link is not followed), so a snapshot is
// never readable by more people than the document it keeps.
std::optional<mode_t> documentMode(const Path& projectURL) {
  struct stat status {};
  if (::lstat(projectURL.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return status.st_mode & 07777;
}

// Keeps `bytes` as a new snapshot whose permission bits are `mode` (the umask's default without one).
std::optional<Path> capture(const Bytes& bytes, const Path& projectURL, int cap, Date now,
                            std::optional<mode_t> mode) {
  // An empty document leaves no snapshot, and its history folder is not even created.
  if (bytes.empty()) return std::nullopt;
  const Path history = ProjectHistoryStore::historyDirectory(projectURL);
  auto historyFD = openHistoryFolder(projectURL, true);
  if (!historyFD) throw ProjectHistoryError::unsafeHistoryPath(history.string());
  const int fd = historyFD->get();

  // Just the newest snapshot is compared: saving A, A, B, A keeps A, B, A.
  auto existing = listSnapshots(fd);
  if (!existing.empty()) {
    bool same = false;
    try {
      same = readAt(fd, existing.front().name, history / existing.front().name) == bytes;
    } catch (const ProjectHistoryError&) {
      // An unreadable newest snapshot counts as different.
    }
    if (same) {
      // Pruning still runs when nothing new is kept, since the cap may be lower than at the last
      // capture.
      pruneIn(fd, history, cap, {});
      return std::nullopt;
    }
  }
  const std::string name = snapshotName(now);
  writeAt(fd, name, bytes, history / name, mode);
  if (cap < 1) {
    ::unlinkat(fd, name.c_str(), 0);
    return std::nullopt;
  }
  // The new snapshot is preserved by name because it need not sort first: if the clock was set
  // back, its earlier time could make it the first to be pruned.
  pruneIn(fd, history, cap, {history / name});
  // The path is returned only if the file is still there after pruning.
  struct stat status {};
  if (::fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return history / name;
}

}  // namespace

// Works on the path alone and touches no disk. A bare file name gives a relative folder without a
// leading "./".
Path ProjectHistoryStore::historyDirectory(const Path& projectURL) {
  Path folder = projectURL.parent_path();
  for (const auto& name : historyComponents(projectURL)) folder /= name;
  return folder;
}

// Both folders are normalized so that equal ones compare equal and are listed once; the current
// one comes first. "Film.json" gives two folders, "Film.tamrin.json" one.
std::vector<Path> ProjectHistoryStore::historyDirectoriesForReachability(const Path& projectURL) {
  std::vector<Path> folders = {historyDirectory(projectURL).lexically_normal()};
  Path legacy = legacyHistoryDirectory(projectURL).lexically_normal();
  if (legacy != folders.front()) folders.push_back(legacy);
  return folders;
}

std::optional<Path> ProjectHistoryStore::captureVersion(const Bytes& bytes, const Path& projectURL,
                                                        int cap, Date now) {
  // The bytes come from the caller, but the permissions are those of the document on disk at this
  // moment.
  return capture(bytes, projectURL, cap, now, documentMode(projectURL));
}

// The document is read by descriptor from its folder without following a link: a link swapped in
// at the document's name must not publish another file's bytes as a snapshot.
std::optional<Path> ProjectHistoryStore::captureExistingVersion(
    const Path& projectURL, const std::optional<Bytes>& replacement, int cap, Date now) {
  if (!namesADocument(projectURL)) {
    throw ProjectHistoryError::unsafeHistoryPath(historyDirectory(projectURL).string());
  }
  struct stat looked {};
  // A document not yet on disk has no version to keep, which is no error. A link or a folder in
  // its place is one.
  if (::lstat(projectURL.c_str(), &looked) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw ProjectHistoryError::fileSystem("open", projectURL.string(), errnoText(errno));
  }
  if (!S_ISREG(looked.st_mode)) {
    throw ProjectHistoryError::fileSystem("read", projectURL.string(), notRegularFile());
  }
  Bytes current;
  try {
    std::error_code error;
    // Links are resolved in the folder part alone. The file name is added unresolved, so a link at
    // the document's own name is not silently replaced by its target before the guard sees it.
    const Path folder = std::filesystem::canonical(documentFolder(projectURL), error);
    if (error) throw ProjectHistoryError::fileSystem("open", projectURL.string(), errnoText(error.value()));
    velka::PathScopeGuard guard(folder.string());
    auto file = guard.openReadFile((folder / projectURL.filename()).string());
    current = file->readAll(kSnapshotSizeLimit);
  } catch (const velka::ScopedFileAccessError& error) {
    throw ProjectHistoryError::fileSystem("open", projectURL.string(), error.localizedDescription());
  } catch (const velka::PathScopeGuard::Violation& violation) {
    throw ProjectHistoryError::fileSystem("open", projectURL.string(), violation.localizedDescription());
  }
  // When the replacement holds the same bytes, the current version is not being lost and needs no
  // snapshot.
  if (replacement && *replacement == current) return std::nullopt;
  return capture(current, projectURL, cap, now, looked.st_mode & 07777);
}


std::vector<Path> ProjectHistoryStore::snapshots(const Path& projectURL) {
  try {
    auto historyFD = openHistoryFolder(projectURL, false);
    if (!historyFD) return {};
    const Path history = historyDirectory(projectURL);
    std::vector<Path> paths;
    for (const auto& entry : listSnapshots(historyFD->get())) paths.push_back(history / entry.name);
    return paths;
  } catch (const ProjectHistoryError&) {
    return {};
  }
}

// The time in the name wins over the file's own dates, which copying the snapshot could change.
std::optional<ProjectHistoryStore::Date> ProjectHistoryStore::snapshotDate(const Path& snapshot) {
  if (auto date = dateFromName(snapshot.filename().string())) return date;
  return fileDate(AT_FDCWD, snapshot.c_str());
}

bool ProjectHistoryStore::ownsSnapshot(const Path& snapshot, const Path& projectURL) {
  try {
    // Opening the folder is done for its checks: a missing, linked or otherwise refused history
    // folder owns nothing.
    if (!openHistoryFolder(projectURL, false)) return false;
  } catch (const ProjectHistoryError&) {
    return false;
  }
  const Path history = historyDirectory(projectURL).lexically_normal();
  const Path normalized = snapshot.lexically_normal();
  // The snapshot must lie directly in the history folder once "." and ".." are worked out, not in
  // a folder below it.
  if (normalized.parent_path() != history) return false;
  std::error_code error;
  Path resolvedFolder = std::filesystem::weakly_canonical(normalized.parent_path(), error);
  if (error) return false;
  Path resolvedHistory = std::filesystem::weakly_canonical(history, error);
  if (error || resolvedFolder != resolvedHistory) return false;
  // Membership in the listing also applies its rules on names and file types.
  auto listed = snapshots(projectURL);
  if (std::none_of(listed.begin(), listed.end(),
                   [&](const Path& path) { return path.lexically_normal() == normalized; })) {
    return false;
  }
  // Looks at the path as the caller spelled it, since with links on the way it may lead elsewhere
  // than its normalized form.
  struct stat status {};
  return ::lstat(snapshot.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

ProjectHistoryStore::Bytes ProjectHistoryStore::readSnapshot(const Path& snapshot,
                                                             const Path& projectURL) {
  const Path history = historyDirectory(projectURL);
  const Path normalized = snapshot.lexically_normal();
  // Only the last name of the path is used for the open below, so the rest must be shown to mean
  // this history folder first.
  if (normalized.parent_path() != history.lexically_normal() ||
      !isListedName(normalized.filename().string())) {
    throw ProjectHistoryError::notASnapshot(snapshot.string());
  }
  auto historyFD = openHistoryFolder(projectURL, false);
  // A missing history folder is reported as a foreign snapshot; a missing file in an existing
  // folder comes from `readAt` as a file system error.
  if (!historyFD) throw ProjectHistoryError::notASnapshot(snapshot.string());
  return readAt(historyFD->get(), normalized.filename().string(), snapshot);
}

void ProjectHistoryStore::prune(const Path& projectURL, int cap, const std::vector<Path>& preserving) {
  // A missing folder leaves nothing to prune, but a refused one throws, unlike in `snapshots`.
  auto historyFD = openHistoryFolder(projectURL, false);
  if (!historyFD) return;
  pruneIn(historyFD->get(), historyDirectory(projectURL), cap, preserving);
}

}  // namespace tamrin
