#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "Platform/System/FileDescriptor.h"

namespace platform {

// A file written beside its destination and published by one rename, for outputs too large to
// hold in memory: a "tmp-<UUID>" sibling is created (never following a link), filled with
// write/writeAt, then commit() flushes it, renames it over the destination and flushes the
// folder. Dropped without a commit, the staging file is removed, so a failed or cancelled write
// leaves neither a partial destination nor a stray file. A symbolic link at the destination is
// replaced, not followed. Every failure is a FileError.
class StagedFile {
 public:
  explicit StagedFile(const std::filesystem::path& destination, mode_t mode = 0644);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  enum class Durability {
    durable,    // the file and its folder are flushed to disk around the rename
    published,  // renamed only: for outputs that can be made again (caches, artefacts)
  };

  // Sets aside room on disk for a file of `size` bytes, where the file system can, so that the
  // writes that follow need not find it piece by piece and a disk without the room fails now.
  // The file's length stays what has been written.
  void reserve(std::uint64_t size);
  // Appends, through a buffer; small writes cost no system call each.
  void write(std::span<const std::uint8_t> bytes);
  void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // Appends `size` bytes of the open file `source` from `offset`: large runs are copied by the
  // kernel, file to file, where the two file systems allow it, the rest through the buffer. A
  // source that ends before them fails with FileError(changed, sourcePath), one that cannot be
  // read with FileError(readFailed, sourcePath).
  void copyFrom(int source, std::uint64_t offset, std::uint64_t size, const std::filesystem::path& sourcePath);
  // Once the rename has happened the destination holds the new bytes; a failing flush of the
  // folder after it is not reported as a failed write (the file is in place either way).
  void commit(Durability durability = Durability::durable);

  const std::filesystem::path& destination() const { return destination_; }
  std::filesystem::path stagingPath() const { return destination_.parent_path() / staging_; }

 private:
  std::filesystem::path destination_;
  FileDescriptor folder_;
  FileDescriptor fd_;
  std::string staging_;
  void flushBuffer();
  void appendThroughBuffer(int source, std::uint64_t offset, std::uint64_t size, const std::filesystem::path& sourcePath);

  std::uint64_t end_ = 0;  // of what reached the file
  std::vector<std::uint8_t> buffer_;
  bool committed_ = false;
  bool copiesInKernel_ = true;  // until the kernel says it cannot copy between these two files
};

}  // namespace platform
