/*
 * Reads a regular file in full into anonymous memory that the FileBytes object owns. read() opens
 * the file, checks its size against the cap, maps whole 2 MiB units and fills them in a loop; the
 * destructor and the moves release that mapping or hand it on. An empty file gets no mapping, so a
 * null data_ means there is nothing to unmap.
 */
#include "Platform/System/FileBytes.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "Platform/System/FileError.h"
#include "Platform/System/SafeFile.h"

namespace platform {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kChunk = std::size_t{8} << 20;
}  // namespace

FileBytes FileBytes::read(const std::filesystem::path& path, std::size_t maxBytes) {
  FileDescriptor fd = openRegularFileForReading(path);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw FileError(FileError::Kind::readFailed, path, errno);
  const auto size = static_cast<std::size_t>(info.st_size);
  if (info.st_size < 0 || size > maxBytes) throw FileError(FileError::Kind::tooLarge, path);
  FileBytes result;
  if (size == 0) return result;
  // Rounded up to whole units: 3 MiB of content maps 4 MiB. munmap needs this length, not size_.
  result.mapped_ = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* memory = ::mmap(nullptr, result.mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (memory == MAP_FAILED) {
    result.mapped_ = 0;
    throw FileError(FileError::Kind::readFailed, path, errno);
  }
  result.data_ = static_cast<std::uint8_t*>(memory);

  // Exactly the size seen above, even if the file grows meanwhile; a shrinking file is a failure.
  while (result.size_ < size) {
    const ssize_t n = ::read(fd.get(), result.data_ + result.size_, std::min(kChunk, size - result.size_));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended early; errno is not set then, so EIO stands in. Throwing destroys
    // result, which unmaps the memory.
    if (n <= 0) throw FileError(FileError::Kind::readFailed, path, n < 0 ? errno : EIO);
    result.size_ += static_cast<std::size_t>(n);
  }
  return result;
}

FileBytes::~FileBytes() {
  if (data_) ::munmap(data_, mapped_);
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    // The old mapping has to go before its address is overwritten.
    if (data_) ::munmap(data_, mapped_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

}  // namespace platform
