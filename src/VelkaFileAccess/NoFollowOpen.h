#pragma once

#include <fcntl.h>

#include <string>

namespace velka {

// Open flags of the module: directories (the root, an output parent, a staging folder) and files
// (writer output, read files). A FIFO opens without blocking.
inline constexpr int kDirectoryOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
inline constexpr int kFileOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW;

enum class NoFollowResolution {
  // openat2 with RESOLVE_NO_SYMLINKS (and RESOLVE_BENEATH for a relative path); the walk below
  // when the kernel or a sandbox refuses openat2.
  automatic,
  // One openat per component, each with O_NOFOLLOW.
  componentWalk,
};

// Opens `path` relative to `directoryFD` (or absolute, from "/") so that a symbolic link in any
// component makes the open fail, and a relative path cannot leave `directoryFD`. Returns the
// descriptor, or -1 with errno set (ELOOP for a link, EXDEV for an escape).
int openNoFollow(int directoryFD, const std::string& path, int flags,
                 NoFollowResolution resolution = NoFollowResolution::automatic);

}  // namespace velka
