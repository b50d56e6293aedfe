#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VelkaFileAccess/ScopedFileIdentity.h"

namespace velka {

class ScopedRootAnchor;

// One regular file inside a scope, open by descriptor. Reads are positional, so the descriptor's
// offset never moves and every readAll starts from the beginning. Keeps the root anchor alive.
class ScopedReadFile {
 public:
  // The size limit LUT readers pass to readAll; documents take velka::kDocumentSizeLimit.
  static constexpr std::uint64_t kLUTSizeLimit = 64ull << 20;

  ScopedReadFile(std::shared_ptr<ScopedRootAnchor> rootAnchor, int descriptor,
                 ScopedFileIdentity identity, std::string path);
  ~ScopedReadFile();
  ScopedReadFile(const ScopedReadFile&) = delete;
  ScopedReadFile& operator=(const ScopedReadFile&) = delete;

  const ScopedFileIdentity& identity() const { return identity_; }
  const std::string& path() const { return path_; }

  // The whole file. A file that holds more than `sizeLimit` bytes is refused (fileTooLarge)
  // rather than read into memory, also when it grows while being read.
  std::vector<std::uint8_t> readAll(std::uint64_t sizeLimit);
  // Safe to call more than once; waits for a running read.
  void close();

 private:
  ScopedFileIdentity identity_;
  std::shared_ptr<ScopedRootAnchor> rootAnchor_;
  std::string path_;
  std::mutex lock_;
  std::optional<int> descriptor_;
};

}  // namespace velka
