#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace velka {

// A file-system object as the kernel names it: device and inode. Device numbers are kept at
// their full 64 bits.
struct ScopedFileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  static ScopedFileIdentity of(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  }
  bool matches(const struct stat& status) const { return *this == of(status); }
  bool operator==(const ScopedFileIdentity&) const = default;
};

}  // namespace velka
