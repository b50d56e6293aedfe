#include "VelkaFileAccess/ScopedFileSystemCalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace velka {

ScopedFileSystemCalls::StatDescriptor ScopedFileSystemCalls::liveStat() {
  return [](int fd, struct stat* status) { return ::fstat(fd, status); };
}

ScopedFileSystemCalls::StatLeaf ScopedFileSystemCalls::liveStatLeaf() {
  return [](int directoryFD, const char* leaf, struct stat* status, int flags) {
    return ::fstatat(directoryFD, leaf, status, flags);
  };
}

ScopedFileSystemCalls::Sync ScopedFileSystemCalls::liveSync() {
  return [](int fd) { return ::fsync(fd); };
}

ScopedFileSystemCalls::Rename ScopedFileSystemCalls::liveRename() {
  // renameat2 never follows a link in either leaf; the leaves are single names, so nothing can
  // lead the rename out of the two folders. Where the file system cannot honour RENAME_NOREPLACE
  // the call fails (EINVAL) and so does the publication: there is no unsafe fallback.
  return [](int fromDirectoryFD, const char* fromLeaf, int toDirectoryFD, const char* toLeaf,
            unsigned int flags) {
    return ::renameat2(fromDirectoryFD, fromLeaf, toDirectoryFD, toLeaf, flags);
  };
}

ScopedFileSystemCalls::UnlinkLeaf ScopedFileSystemCalls::liveUnlinkLeaf() {
  return [](int directoryFD, const char* leaf, int flags) {
    return ::unlinkat(directoryFD, leaf, flags);
  };
}

}  // namespace velka
