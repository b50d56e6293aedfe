/*
 * Reads a descriptor to its end in chunks, refusing content above a limit both up front and while
 * reading.
 */
#include "VelkaFileAccess/DescriptorRead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "VelkaFileAccess/ScopedFileAccessError.h"

namespace velka {

std::vector<std::uint8_t> readWholeDescriptor(int fd, std::uint64_t sizeLimit,
                                              const std::string& path) {
  constexpr std::size_t kChunk = 65536;
  struct stat status {};
  // Only an early refusal: a failed `fstat` or a reported size of 0 falls through to the loop,
  // which counts real bytes.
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
      if (errno == EINTR) continue;
      throw ScopedFileAccessError::systemCall("pread", errno);
    }
    if (count == 0) return result;
    offset += static_cast<std::uint64_t>(count);
    // Checked before the chunk is appended, so `result` never exceeds the limit; exactly
    // `sizeLimit` bytes still pass.
    if (offset > sizeLimit) throw ScopedFileAccessError::fileTooLarge(path, sizeLimit);
    result.insert(result.end(), buffer.begin(), buffer.begin() + count);
  }
}

}  // namespace velka
