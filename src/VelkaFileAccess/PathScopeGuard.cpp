/*
 * Confines file access to one root folder. A location is first resolved to a canonical path and
 * compared with the root as text; `openParent` and `openReadFile` then repeat that resolution,
 * turn the path into one relative to the root and open it through a root anchor. The open object
 * is compared with what was looked at just before, so a path that changes between the steps ends
 * in an error. Callers pass the open methods a path that `resolve` returned.
 */
#include "VelkaFileAccess/PathScopeGuard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "Platform/System/PathName.h"
#include "VelkaFileAccess/PathText.h"

#include "VelkaFileAccess/NoFollowOpen.h"
#include "VelkaFileAccess/ScopedFileAccessError.h"
#include "VelkaFileAccess/ScopedFileIdentity.h"
#include "VelkaFileAccess/ScopedParent.h"
#include "VelkaFileAccess/ScopedReadFile.h"
#include "VelkaFileAccess/ScopedRootAnchor.h"

namespace velka {

namespace {

// Thrown by `canonical` for a location it cannot resolve. It stays in this file: the constructor
// turns it into a missing root, `resolve` into an `outsideRoot` violation.
struct UnsafePath {};

// The state of the walk in `canonical`, which decides what may follow: after a directory any
// component, after another object none, after a missing name only further plain names.
enum class PathKind { existingDirectory, existingNonDirectory, missing };

struct CanonicalPath {
  std::string path;
  PathKind kind;
};

// Every existing component is looked at as itself (lstat); a link is resolved through realpath, so
// the result names what the kernel would reach now; a missing tail is appended as written. What
// is walked so far is canonical, so a component that is no link keeps the path canonical as it is.
CanonicalPath canonical(const std::string& location) {
  // A relative location has no defined base here, and an embedded NUL would cut the path short in
  // the system calls.
  if (location.empty() || location.front() != '/' || location.find('\0') != std::string::npos) {
    throw UnsafePath{};
  }
  CanonicalPath current{"/", PathKind::existingDirectory};
  for (const auto& name : path_text::components(location)) {
    if (name == ".") {
      if (current.kind != PathKind::existingDirectory) throw UnsafePath{};
      continue;
    }
    // Links are already resolved at this point, so the textual parent is the real one: if
    // `/a/link` leads to `/b/c`, then `/a/link/..` gives `/b`. After a missing name there is no
    // folder to step out of, so it is refused.
    if (name == "..") {
      if (current.kind != PathKind::existingDirectory) throw UnsafePath{};
      current.path = path_text::parent(current.path);
      continue;
    }
    if (current.kind == PathKind::existingNonDirectory) throw UnsafePath{};
    current.path = path_text::append(current.path, name);
    // Nothing can exist below a missing folder, so the rest of the names are appended without a
    // lookup.
    if (current.kind == PathKind::missing) continue;
    struct stat status {};
    if (::lstat(current.path.c_str(), &status) != 0) {
      // Only a name that does not exist counts as missing. Other errors, such as a denied search
      // permission, leave the object unknown and refuse the location.
      if (errno != ENOENT) throw UnsafePath{};
      current.kind = PathKind::missing;
      continue;
    }
    if (S_ISLNK(status.st_mode)) {
      // A dangling link fails here and is refused, not treated as a missing name. The returned
      // buffer is allocated by `realpath` and must be freed.
      char* resolved = ::realpath(current.path.c_str(), nullptr);
      if (!resolved) throw UnsafePath{};
      current.path = resolved;
      std::free(resolved);
      // `status` still describes the link itself; this replaces it with the target's, from which
      // the kind is taken below.
      if (::stat(current.path.c_str(), &status) != 0) throw UnsafePath{};
    }
    current.kind = S_ISDIR(status.st_mode) ? PathKind::existingDirectory
                                           : PathKind::existingNonDirectory;
  }
  // A trailing slash demands a folder, so `/r/file.txt/` is refused when `file.txt` is a regular
  // file. A missing name with a slash passes.
  if (location.back() == '/' && current.kind == PathKind::existingNonDirectory) {
    throw UnsafePath{};
  }
  return current;
}

// What differs between opening a folder and a file, so that `openLookedAt` can run the same steps
// for both.
struct ExpectedObject {
  const char* name;  // "output parent", "read file": the tail of the operation texts
  bool (*hasType)(mode_t mode);
  ScopedFileAccessError (*wrongType)(std::string path);
};

const ExpectedObject kOutputParent{
    "output parent", [](mode_t mode) { return S_ISDIR(mode); }, &ScopedFileAccessError::notDirectory};
const ExpectedObject kReadFile{
    "read file", [](mode_t mode) { return S_ISREG(mode); }, &ScopedFileAccessError::notRegularFile};

// Looks at `path`, lets `beforeOpen` run, opens the same location below the root without
// following any link and proves by device and inode that the open reached what was looked at.
struct OpenedObject {
  int fd;
  ScopedFileIdentity identity;
};

// `path` and `relative` must name the same location: the first is used for the look, the second
// for the open below the anchor. On success the caller owns the descriptor; each failure after the
// open closes it first.
OpenedObject openLookedAt(ScopedRootAnchor& anchor, const std::string& path, const std::string& relative,
                 int flags, const ExpectedObject& expected, const std::function<void()>& beforeOpen) {
  const std::string name = expected.name;
  struct stat looked {};
  if (::lstat(path.c_str(), &looked) != 0) {
    throw ScopedFileAccessError::systemCall("lstat " + name, errno);
  }
  if (!expected.hasType(looked.st_mode)) throw expected.wrongType(path);
  if (beforeOpen) beforeOpen();

  int fd = anchor.openRelative(relative, flags, "openat " + name);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    // Saved first because `close` may overwrite `errno`.
    int code = errno;
    ::close(fd);
    throw ScopedFileAccessError::systemCall("fstat " + name, code);
  }
  // The object may have been replaced since the look. A folder put in place of a file is reported
  // as the wrong type here; another regular file gets past this and fails the identity check
  // below.
  if (!expected.hasType(opened.st_mode)) {
    ::close(fd);
    throw expected.wrongType(path);
  }
  if (!ScopedFileIdentity::of(looked).matches(opened)) {
    ::close(fd);
    throw ScopedFileAccessError::objectChanged(path);
  }
  return {fd, ScopedFileIdentity::of(opened)};
}

}  // namespace

// Never reports a bad root: one that is absent, unresolvable or no existing folder leaves
// `canonicalRoot_` empty, and later calls throw `rootUnavailable`. The root is resolved only once,
// here.
PathScopeGuard::PathScopeGuard(std::optional<std::string> root) {
  if (!root) return;
  try {
    auto resolved = canonical(*root);
    if (resolved.kind == PathKind::existingDirectory) canonicalRoot_ = resolved.path;
  } catch (const UnsafePath&) {
  }
}

std::string PathScopeGuard::resolve(const std::string& location) const {
  if (!canonicalRoot_) throw Violation(Violation::Kind::rootUnavailable);
  CanonicalPath resolved;
  try {
    resolved = canonical(location);
  } catch (const UnsafePath&) {
    throw Violation(Violation::Kind::outsideRoot);
  }
  const std::string& root = *canonicalRoot_;
  // The character after the prefix must be a slash: for root `/r/proj`, `/r/project/a` shares the
  // prefix but has `e` there and is outside. Root `/` needs its own case, as its slash is already
  // part of the prefix. A path that does not exist yet can be inside.
  const bool inside = root == "/" || resolved.path == root ||
                      (resolved.path.size() > root.size() &&
                       resolved.path.compare(0, root.size(), root) == 0 &&
                       resolved.path[root.size()] == '/');
  if (!inside) throw Violation(Violation::Kind::outsideRoot);
  return resolved.path;
}

// Also false when there is no root, so a false result does not prove the location is elsewhere.
bool PathScopeGuard::contains(const std::string& location) const {
  try {
    resolve(location);
    return true;
  } catch (const Violation&) {
    return false;
  }
}

// Accepts only a path that resolves to itself. It fails if a component has become a link since the
// first resolution, and also for an uncanonical spelling such as `/r/a/../b`.
std::string PathScopeGuard::exactCurrentResolution(const std::string& location) const {
  std::string now = resolve(location);
  if (now != location) throw ScopedFileAccessError::resolvedAddressChanged(location, now);
  return now;
}

// A leaf is one plain name within its parent folder, so separators and the dot names are refused.
bool PathScopeGuard::validLeaf(std::string_view leaf) {
  return !leaf.empty() && leaf != "/" && leaf != "." && leaf != ".." &&
         leaf.find('/') == std::string_view::npos && leaf.find('\0') == std::string_view::npos;
}

// Works on text alone, without touching the file system. With root `/r`, `/r/a/b` gives `a/b`,
// `/r` gives an empty string, and `/r/` or `/rx/a` throws.
std::string PathScopeGuard::descriptorRelativePath(const std::string& canonicalPath,
                                                   const std::string& root) {
  std::string relative;
  if (canonicalPath == root) {
    relative.clear();
  } else if (root == "/" && !canonicalPath.empty() && canonicalPath.front() == '/') {
    relative = canonicalPath.substr(1);
  } else if (canonicalPath.size() > root.size() + 1 &&
             canonicalPath.compare(0, root.size(), root) == 0 && canonicalPath[root.size()] == '/') {
    relative = canonicalPath.substr(root.size() + 1);
  } else {
    throw ScopedFileAccessError::invalidCapabilityAddress(canonicalPath);
  }
  if (relative.find('\0') != std::string::npos) {
    throw ScopedFileAccessError::invalidCapabilityAddress(canonicalPath);
  }
  if (!relative.empty()) {
    // Empty components are kept on purpose: "a//b" is refused, not collapsed.
    std::string::size_type start = 0;
    while (true) {
      auto end = relative.find('/', start);
      auto part = relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (part.empty() || part == "." || part == "..") {
        throw ScopedFileAccessError::invalidCapabilityAddress(canonicalPath);
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return relative;
}

// Opens the folder that will hold the output, not the output itself: `/r/out/a.mov` under `/r`
// opens `out` and keeps `a.mov` as the leaf. The leaf may be missing, but the folder must exist,
// because it is looked at with `lstat`.
std::unique_ptr<ScopedParent> PathScopeGuard::openParent(
    const std::string& resolvedOutput, const std::function<void()>& beforeOpen) const {
  if (!canonicalRoot_) throw Violation(Violation::Kind::rootUnavailable);
  std::string resolved = exactCurrentResolution(resolvedOutput);
  // The root's own parent lies outside the scope, so it cannot be opened as an output folder.
  if (resolved == *canonicalRoot_) {
    throw ScopedFileAccessError::invalidCapabilityAddress(
        "an output destination cannot be the scope root: " + resolved);
  }
  auto anchor = std::make_shared<ScopedRootAnchor>(*canonicalRoot_);
  std::string parentPath = path_text::parent(resolved);
  std::string leaf = platform::lastPathComponent(resolved);
  if (!validLeaf(leaf)) throw ScopedFileAccessError::invalidCapabilityAddress(resolved);
  std::string relative = descriptorRelativePath(parentPath, *canonicalRoot_);

  auto opened =
      openLookedAt(*anchor, parentPath, relative, kDirectoryOpenFlags, kOutputParent, beforeOpen);
  return std::make_unique<ScopedParent>(std::move(anchor), opened.fd, std::move(parentPath),
                                        std::move(leaf), opened.identity);
}

std::unique_ptr<ScopedReadFile> PathScopeGuard::openReadFile(
    const std::string& resolvedInput, const std::function<void()>& beforeOpen) const {
  return openReadFile(resolvedInput, ScopedReadConsumerSupport::descriptorBacked(), beforeOpen);
}

std::unique_ptr<ScopedReadFile> PathScopeGuard::openReadFile(
    const std::string& resolvedInput, const ScopedReadConsumerSupport& consumer,
    const std::function<void()>& beforeOpen) const {
  // Refused before any path is resolved or opened.
  if (consumer.kind == ScopedReadConsumerSupport::Kind::urlOnly) {
    throw ScopedFileAccessError::unsupportedURLOnlyConsumer(consumer.reason);
  }
  if (!canonicalRoot_) throw Violation(Violation::Kind::rootUnavailable);
  std::string resolved = exactCurrentResolution(resolvedInput);
  auto anchor = std::make_shared<ScopedRootAnchor>(*canonicalRoot_);
  std::string relative = descriptorRelativePath(resolved, *canonicalRoot_);

  // A folder or FIFO is turned away by the look before the open. Should a FIFO appear in between,
  // `O_NONBLOCK` keeps the open from waiting for a writer, and the second type check refuses it.
  auto opened = openLookedAt(*anchor, resolved, relative, kFileOpenFlags, kReadFile, beforeOpen);
  return std::make_unique<ScopedReadFile>(std::move(anchor), opened.fd, opened.identity,
                                          std::move(resolved));
}

}  // namespace velka
