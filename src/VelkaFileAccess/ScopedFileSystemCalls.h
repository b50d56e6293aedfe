#pragma once

#include <sys/stat.h>

#include <functional>

namespace velka {

// The calls through which a staged output touches the file system once it exists. Each returns
// what the system call returns (0, or -1 with errno set). Tests replace single entries to drive
// races (an object swapped between two looks) and failures that a real disk will not produce.
struct ScopedFileSystemCalls {
  using StatDescriptor = std::function<int(int fd, struct stat* status)>;
  using StatLeaf = std::function<int(int directoryFD, const char* leaf, struct stat* status, int flags)>;
  using Sync = std::function<int(int fd)>;
  // Flags are renameat2's: 0 replaces, RENAME_NOREPLACE refuses an existing target.
  using Rename = std::function<int(int fromDirectoryFD, const char* fromLeaf, int toDirectoryFD,
                                   const char* toLeaf, unsigned int flags)>;
  using UnlinkLeaf = std::function<int(int directoryFD, const char* leaf, int flags)>;

  StatDescriptor statTemporary = liveStat();
  StatDescriptor statDirectory = liveStat();
  StatLeaf statLeaf = liveStatLeaf();
  // Flushes the adopted file and, after publication, the parent folder.
  Sync sync = liveSync();
  Rename rename = liveRename();
  StatLeaf cleanupStatLeaf = liveStatLeaf();
  UnlinkLeaf unlinkLeaf = liveUnlinkLeaf();

  static ScopedFileSystemCalls live() { return {}; }

  static StatDescriptor liveStat();
  static StatLeaf liveStatLeaf();
  static Sync liveSync();
  static Rename liveRename();
  static UnlinkLeaf liveUnlinkLeaf();
};

}  // namespace velka
