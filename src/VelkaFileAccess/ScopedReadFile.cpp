/*
 * Reads a whole file through a held descriptor, never reopening it by path; the path serves error
 * messages. readAll and close() share one mutex, so the descriptor cannot be closed and its number
 * reused in the middle of a read.
 */
#include "VelkaFileAccess/ScopedReadFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "VelkaFileAccess/ScopedFileAccessError.h"
#include "VelkaFileAccess/ScopedRootAnchor.h"

namespace velka {

namespace {

// Positional reads from offset 0, so the descriptor's own offset never moves and a second read
// starts from the beginning again.
std::vector<std::uint8_t> readWholeDescriptor(int fd, std::uint64_t sizeLimit,
                                              const std::string& path) {
  constexpr std::size_t kChunk = 65536;
  struct stat status {};
  // An early refusal that saves reading a file already known to be too large. A failed fstat or a
  // reported size of 0 is no error here, because the loop below counts the bytes itself.
  if (::fstat(fd, &status) == 0 && status.st_size > 0 &&
      static_cast<std::uint64_t>(status.st_size) > sizeLimit) {
    throw ScopedFileAccessError::fileTooLarge(path, sizeLimit);
  }
  std::vector<std::uint8_t> result;
  std::vector<std::uint8_t> buffer(kChunk, 0);
  std::uint64_t offset = 0;
  while (true) {
    ssize_t count = ::pread(fd, buffer.data(), kChunk, static_cast<off_t>(offset));
    if (count < 0) {
      // An interrupted read delivered nothing, so it is repeated at the same offset.
      if (errno == EINTR) continue;
      throw ScopedFileAccessError::systemCall("pread", errno);
    }
    if (count == 0) return result;
    offset += static_cast<std::uint64_t>(count);
    // Checked before the chunk is stored, so the result never exceeds the limit. With a limit of
    // 100, exactly 100 bytes pass and 101 are refused.
    if (offset > sizeLimit) throw ScopedFileAccessError::fileTooLarge(path, sizeLimit);
    result.insert(result.end(), buffer.begin(), buffer.begin() + count);
  }
}

}  // namespace

ScopedReadFile::ScopedReadFile(std::shared_ptr<ScopedRootAnchor> rootAnchor, int descriptor,
                               ScopedFileIdentity identity, std::string path)
    : identity_(identity),
      rootAnchor_(std::move(rootAnchor)),
      path_(std::move(path)),
      descriptor_(descriptor) {}

ScopedReadFile::~ScopedReadFile() { close(); }

std::vector<std::uint8_t> ScopedReadFile::readAll(std::uint64_t sizeLimit) {
  std::lock_guard guard(lock_);
  if (!descriptor_) throw ScopedFileAccessError::capabilityReleased();
  return readWholeDescriptor(*descriptor_, sizeLimit, path_);
}

void ScopedReadFile::close() {
  std::optional<int> fd;
  {
    std::lock_guard guard(lock_);
    fd.swap(descriptor_);
  }
  if (fd) ::close(*fd);
}

}  // namespace velka
