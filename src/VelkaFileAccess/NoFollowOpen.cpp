#include "VelkaFileAccess/NoFollowOpen.h"

#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "VelkaFileAccess/PathText.h"

namespace velka {

namespace {

int openWithOpenat2(int directoryFD, const std::string& path, int flags) {
  struct open_how how {};
  how.flags = static_cast<unsigned long long>(flags);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  if (path.empty() || path.front() != '/') {
    how.resolve |= RESOLVE_BENEATH;
  }
  long result;
  do {
    result = ::syscall(SYS_openat2, directoryFD, path.c_str(), &how, sizeof how);
  } while (result < 0 && errno == EINTR);
  return static_cast<int>(result);
}

int closePreservingErrno(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
  return -1;
}

int openByWalk(int directoryFD, const std::string& path, int flags) {
  const bool absolute = !path.empty() && path.front() == '/';
  auto parts = path_text::components(path);
  for (const auto& part : parts) {
    if (part == "." || part == "..") {
      errno = EXDEV;
      return -1;
    }
  }
  int current = absolute ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                         : ::fcntl(directoryFD, F_DUPFD_CLOEXEC, 0);
  if (current < 0) return -1;
  if (parts.empty()) {
    // The starting folder itself: reopen it with the caller's flags.
    int fd = ::openat(current, ".", flags);
    if (fd < 0) return closePreservingErrno(current);
    ::close(current);
    return fd;
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    int next = ::openat(current, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      // A link met on the way reads as ENOTDIR here; report it as openat2 does.
      struct stat status {};
      if (errno == ENOTDIR && ::fstatat(current, parts[i].c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(status.st_mode)) {
        errno = ELOOP;
      }
      return closePreservingErrno(current);
    }
    ::close(current);
    current = next;
  }
  int fd = ::openat(current, parts.back().c_str(), flags | O_NOFOLLOW);
  if (fd < 0) return closePreservingErrno(current);
  ::close(current);
  return fd;
}

}  // namespace

int openNoFollow(int directoryFD, const std::string& path, int flags,
                 NoFollowResolution resolution) {
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  if (resolution == NoFollowResolution::automatic) {
    int fd = openWithOpenat2(directoryFD, path.empty() ? std::string(".") : path, flags);
    if (fd >= 0) return fd;
    // Only a refusal of the call itself falls back; the walk is just as strict. EAGAIN is either a
    // rename racing the lookup or the open's own answer (a lease held elsewhere, with O_NONBLOCK):
    // one walk settles both without spinning, and reports the open's error if that is what it was.
    if (errno != ENOSYS && errno != EPERM && errno != E2BIG && errno != EAGAIN) return -1;
  }
  return openByWalk(directoryFD, path, flags);
}

}  // namespace velka
