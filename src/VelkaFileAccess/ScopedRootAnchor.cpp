/*
 * Anchors a directory by looking at it with lstat, opening it without following links, and
 * comparing the two results before the descriptor is kept. openRelative and verifyRetainedIdentity
 * then work from that descriptor instead of the path, and both hold lock_ while they use it.
 */
#include "VelkaFileAccess/ScopedRootAnchor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "VelkaFileAccess/NoFollowOpen.h"
#include "VelkaFileAccess/ScopedFileAccessError.h"

namespace velka {

ScopedRootAnchor::ScopedRootAnchor(std::string canonicalPath)
    : canonicalPath_(std::move(canonicalPath)) {
  struct stat looked {};
  if (::lstat(canonicalPath_.c_str(), &looked) != 0) {
    throw ScopedFileAccessError::systemCall("lstat canonical root", errno);
  }
  if (!S_ISDIR(looked.st_mode)) throw ScopedFileAccessError::notDirectory(canonicalPath_);
  int fd = openNoFollow(AT_FDCWD, canonicalPath_, kDirectoryOpenFlags);
  if (fd < 0) throw ScopedFileAccessError::systemCall("open canonical root", errno);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    // close may overwrite errno, so the code is saved first. A destructor does not run for an
    // object whose constructor throws, so each failure after the open has to close fd itself.
    int code = errno;
    ::close(fd);
    throw ScopedFileAccessError::systemCall("fstat canonical root", code);
  }
  if (!S_ISDIR(opened.st_mode) || !ScopedFileIdentity::of(looked).matches(opened)) {
    ::close(fd);
    throw ScopedFileAccessError::objectChanged(canonicalPath_);
  }
  identity_ = ScopedFileIdentity::of(looked);
  descriptor_ = fd;
}

ScopedRootAnchor::~ScopedRootAnchor() {
  if (descriptor_) ::close(*descriptor_);
}

int ScopedRootAnchor::openRelative(const std::string& relative, int flags,
                                   const std::string& operation) {
  std::lock_guard guard(lock_);
  if (!descriptor_) throw ScopedFileAccessError::capabilityReleased();
  // flags has no effect for an empty path: the duplicate shares the root's open file description,
  // and F_DUPFD_CLOEXEC sets close-on-exec on it.
  int fd = relative.empty() ? ::fcntl(*descriptor_, F_DUPFD_CLOEXEC, 0)
                            : openNoFollow(*descriptor_, relative, flags);
  if (fd < 0) throw ScopedFileAccessError::systemCall(operation, errno);
  return fd;
}

void ScopedRootAnchor::verifyRetainedIdentity() {
  std::lock_guard guard(lock_);
  if (!descriptor_) throw ScopedFileAccessError::capabilityReleased();
  struct stat status {};
  if (::fstat(*descriptor_, &status) != 0) {
    throw ScopedFileAccessError::systemCall("fstat retained root", errno);
  }
  if (!S_ISDIR(status.st_mode) || !identity_.matches(status)) {
    throw ScopedFileAccessError::objectChanged(canonicalPath_);
  }
}

}  // namespace velka
