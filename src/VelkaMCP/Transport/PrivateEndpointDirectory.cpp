/*
 * Opens paths without following symbolic links, makes the parent directory of an endpoint private,
 * and finds out whether a socket file still has a listener. prepare checks the path as text first,
 * then does its work on the parent through one descriptor and finally compares that descriptor
 * with the name. inspect returns the identity of the file it probed, and unlinkStale takes that
 * identity and checks it again before removing anything. Failed checks and system calls surface as
 * exceptions, except in the open helpers, which return -1 with errno set.
 */
#include "VelkaMCP/Transport/PrivateEndpointDirectory.h"

#include "Platform/System/SafeFile.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace velka {

namespace {

// Walks down from the root holding one directory descriptor at a time. For "/a/b/c" it opens "/",
// then a, then b, and opens c with the caller's flags. A relative or empty path fails with EINVAL.
int openWalking(const std::string& path, int flags, mode_t mode) {
  if (path.empty() || path[0] != '/') {
    errno = EINVAL;
    return -1;
  }
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    // Empty pieces are skipped, so "/a//b" yields just a and b.
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  // The root has no last component to open relative to a directory, so it is opened by name.
  if (parts.empty()) {
    ::close(dir);
    return ::open("/", flags, mode);
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    int next = ::openat(dir, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved before close, which may overwrite errno.
    int saved = errno;
    ::close(dir);
    if (next < 0) {
      // With these flags a symbolic link is reported as ENOTDIR. It becomes ELOOP, the error
      // openat2 gives for a refused link; a plain file in the middle of the path is reported the
      // same way.
      errno = saved == ENOTDIR ? ELOOP : saved;
      return -1;
    }
    dir = next;
  }
  int fd = ::openat(dir, parts.back().c_str(), flags | O_NOFOLLOW, mode);
  int saved = errno;
  ::close(dir);
  errno = saved;
  return fd;
}

// Accepts "/a/b" but rejects "/a//b", "/a/./b", "/a/b/" and also "/a", whose parent would be the
// root that prepare would then try to chmod.
void requireCanonical(const std::string& path) {
  auto invalid = [&] { return UnixSocketSetupError(UnixSocketSetupError::Case::invalidPath, path); };
  // System calls stop at a NUL byte, so a path containing one would be checked in full but opened
  // only in part.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) throw invalid();
  std::size_t start = 1;
  for (;;) {
    auto slash = path.find('/', start);
    std::string piece = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (piece.empty() || piece == "." || piece == "..") throw invalid();
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string parent = parentPath(path);
  std::string leaf = leafName(path);
  if (parent.empty() || parent == "/" || parent == "." || leaf.empty() || leaf == "." || leaf == "..") throw invalid();
  if (parent + "/" + leaf != path) throw invalid();
}

}  // namespace

int openNoFollowAny(const std::string& path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_NO_SYMLINKS;
  long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  // ENOSYS means the kernel has no openat2, and EPERM is what a system-call filter may answer.
  // Other errors are final, so a link refused with ELOOP is not tried again by the walk.
  if (errno == ENOSYS || errno == EPERM) return openWalking(path, flags, mode);
  return -1;
}

// "/a" gives "/", and a path without a slash gives an empty string.
std::string parentPath(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string leafName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The steps depend on their order: the text check comes before anything is created, and the mode
// is set and read back on the descriptor, so both concern the same directory even if its name is
// moved meanwhile.
void PrivateEndpointDirectory::prepare(const std::string& path) {
  requireCanonical(path);
  const std::string parent = parentPath(path);
  platform::createDirectories(parent, 0700);
  int fd = openNoFollowAny(parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw UnixSocketError::errnoFailure("open parent", errno);
  // Closes the descriptor before throwing. The auto parameter keeps the concrete exception type,
  // so callers can still catch each kind separately.
  auto fail = [&](auto error) {
    ::close(fd);
    throw error;
  };
  struct stat info {};
  if (::fstat(fd, &info) != 0) fail(UnixSocketError::errnoFailure("fstat parent", errno));
  if (!S_ISDIR(info.st_mode)) fail(UnixSocketSetupError(UnixSocketSetupError::Case::unexpectedEndpointType, parent));
  if (::fchmod(fd, 0700) != 0) fail(UnixSocketError::errnoFailure("fchmod parent", errno));
  if (::fstat(fd, &info) != 0) fail(UnixSocketError::errnoFailure("fstat parent", errno));
  if (!S_ISDIR(info.st_mode)) fail(UnixSocketSetupError(UnixSocketSetupError::Case::unexpectedEndpointType, parent));
  // Reads the result back instead of relying on fchmod's return value, and compares only the nine
  // permission bits.
  if ((info.st_mode & 0777) != 0700)
    fail(UnixSocketSetupError(UnixSocketSetupError::Case::unexpectedPermissions, parent, 0700));
  // Device and inode must agree with the open descriptor; otherwise the name now leads to another
  // directory than the one just secured.
  struct stat named {};
  if (::lstat(parent.c_str(), &named) != 0) fail(UnixSocketError::errnoFailure("lstat parent", errno));
  if (!S_ISDIR(named.st_mode) || named.st_dev != info.st_dev || named.st_ino != info.st_ino)
    fail(UnixSocketSetupError(UnixSocketSetupError::Case::endpointChanged, parent));
  ::close(fd);
}

namespace {

// Run before each use of the file's identity: it must be a socket, owned by the effective user,
// with exactly one name.
void validateStructure(const struct stat& info, const std::string& path) {
  using C = UnixSocketSetupError::Case;
  if (!S_ISSOCK(info.st_mode)) throw UnixSocketSetupError(C::unexpectedEndpointType, path);
  if (info.st_uid != ::geteuid()) throw UnixSocketSetupError(C::unexpectedEndpointOwner, path);
  if (info.st_nlink != 1) throw UnixSocketSetupError(C::unexpectedLinkCount, path);
}

}  // namespace

UnixSocketEndpointState UnixSocketEndpointProbe::inspect(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    throw UnixSocketError::errnoFailure("lstat socket", errno);
  }
  validateStructure(info, path);
  auto identity = UnixSocketEndpointIdentity::of(info);
  // 103 bytes plus the terminating NUL need 104, which fits in sun_path, so the memcpy below stays
  // within the array.
  if (path.size() > 103) throw UnixSocketError::pathTooLong(path, 103);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw UnixSocketError::errnoFailure("socket probe", errno);
  // Nonblocking, so a listener with a full queue answers EAGAIN at once instead of holding up the
  // probe.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    int saved = errno;
    ::close(fd);
    throw UnixSocketError::errnoFailure("make socket probe nonblocking", saved);
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int saved = errno;
  ::close(fd);
  if (rc == 0) return {UnixSocketEndpointState::Kind::live, identity};
  // Nobody accepted the connection, or the file vanished before connect. A second lstat separates
  // the cases: gone means absent, the same file means stale, and a different file is an error
  // because the probe's answer may not apply to it.
  if (saved == ENOENT || saved == ECONNREFUSED) {
    struct stat again {};
    if (::lstat(path.c_str(), &again) != 0) {
      if (errno == ENOENT) return {};
      throw UnixSocketError::errnoFailure("re-lstat socket", errno);
    }
    validateStructure(again, path);
    if (!identity.matches(again)) throw UnixSocketSetupError(UnixSocketSetupError::Case::endpointChanged, path);
    return {UnixSocketEndpointState::Kind::stale, identity};
  }
  // A full queue still means that a listener exists, so the endpoint counts as live and must not
  // be removed.
  if (saved == EAGAIN || saved == EINPROGRESS || saved == EALREADY) return {UnixSocketEndpointState::Kind::live, identity};
  throw UnixSocketError::errnoFailure("connect socket probe", saved);
}

// A file that is already gone counts as success. One that now has another identity is left in
// place and reported, since it may belong to a newer listener.
void UnixSocketEndpointProbe::unlinkStale(const std::string& path, const UnixSocketEndpointIdentity& identity) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return;
    throw UnixSocketError::errnoFailure("re-lstat stale socket", errno);
  }
  validateStructure(info, path);
  if (!identity.matches(info)) throw UnixSocketSetupError(UnixSocketSetupError::Case::endpointChanged, path);
  if (::unlink(path.c_str()) != 0) throw UnixSocketError::errnoFailure("unlink stale socket", errno);
}

}  // namespace velka
