/*
 * Builds a large file piece by piece under a temporary name and publishes it by rename. Appended
 * bytes gather in buffer_ and reach the file at end_, the highest offset written so far; large
 * writes and kernel copies go past the buffer, so they empty it first to keep the bytes in order.
 * Positions are passed to the system calls, and the descriptor's own offset is not used. commit()
 * must come last, as it closes the staging file.
 */
#include "Platform/System/StagedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Platform/System/FileError.h"
#include "Platform/System/UUID.h"

namespace platform {

namespace fs = std::filesystem;

StagedFile::StagedFile(const fs::path& destination, mode_t mode) : destination_(destination) {
  const std::string name = destination.filename().string();
  if (name.empty() || name == "." || name == "..") throw FileError(FileError::Kind::writeFailed, destination, EINVAL);
  const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  folder_ = FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_) {
    const int error = errno;
    throw FileError(error == ENOENT ? FileError::Kind::notFound : FileError::Kind::writeFailed, folder, error);
  }
  staging_ = "tmp-" + makeUUIDString();
  // Created by the last step that can fail, since the destructor does not run for a constructor
  // that throws and could not remove it.
  fd_ = FileDescriptor(::openat(folder_.get(), staging_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!fd_) {
    const int error = errno;
    throw FileError(error == EACCES || error == EPERM ? FileError::Kind::permissionDenied : FileError::Kind::writeFailed,
                    destination, error);
  }
}

// Also covers a commit() that threw: committed_ is set only once the rename is done.
StagedFile::~StagedFile() {
  if (committed_) return;
  fd_.reset();
  ::unlinkat(folder_.get(), staging_.c_str(), 0);
}

namespace {
constexpr std::size_t kBufferBytes = 1 << 20;
}

// end_ only grows. With end_ at 100, 10 bytes at 40 leave it there, and 10 bytes at 200 move it to
// 210, where the next write() appends; the gap reads as zeros.
void StagedFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  flushBuffer();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A zero return sets no errno and could repeat for ever, so it counts as EIO.
    if (n <= 0) throw FileError(FileError::Kind::writeFailed, destination_, n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  end_ = std::max<std::uint64_t>(end_, offset + bytes.size());
}

void StagedFile::flushBuffer() {
  if (buffer_.empty()) return;
  // writeAt calls back into this function, so buffer_ must be empty before it runs, or the two
  // would recurse without end.
  std::vector<std::uint8_t> pending;
  pending.swap(buffer_);
  writeAt(end_, pending);
  pending.clear();
  buffer_.swap(pending);  // keep the capacity
}

void StagedFile::write(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= kBufferBytes) {
    flushBuffer();  // first: the offset is the end once the buffer is out
    writeAt(end_, bytes);
    return;
  }
  // With 700 KiB held, 400 KiB more would pass 1 MiB, so the 700 go out first and the 400 start a
  // new buffer.
  if (buffer_.size() + bytes.size() > kBufferBytes) flushBuffer();
  if (buffer_.capacity() < kBufferBytes) buffer_.reserve(kBufferBytes);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void StagedFile::reserve(std::uint64_t size) {
  if (size == 0) return;
  while (::fallocate(fd_.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
    if (errno == EINTR) continue;
    if (errno == ENOSPC || errno == EFBIG || errno == EIO) throw FileError(FileError::Kind::writeFailed, destination_, errno);
    return;  // a file system without preallocation writes the file all the same
  }
}

void StagedFile::appendThroughBuffer(int source, std::uint64_t offset, std::uint64_t size, const fs::path& sourcePath) {
  if (buffer_.capacity() < kBufferBytes) buffer_.reserve(kBufferBytes);
  while (size > 0) {
    if (buffer_.size() == kBufferBytes) flushBuffer();
    const std::size_t held = buffer_.size();
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, kBufferBytes - held));
    buffer_.resize(held + chunk);
    const ssize_t n = ::pread(source, buffer_.data() + held, chunk, static_cast<off_t>(offset));
    const int error = errno;
    // Cut back to what arrived, so a short read or an error leaves no zero filler to be written
    // out.
    buffer_.resize(held + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && error == EINTR) continue;
    if (n < 0) throw FileError(FileError::Kind::readFailed, sourcePath, error);
    if (n == 0) throw FileError(FileError::Kind::changed, sourcePath);
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::uint64_t>(n);
  }
}

void StagedFile::copyFrom(int source, std::uint64_t offset, std::uint64_t size, const fs::path& sourcePath) {
  constexpr std::uint64_t kKernelCopyBytes = 64 << 10;  // smaller runs cost less through the buffer
  if (size < kKernelCopyBytes || !copiesInKernel_) {
    appendThroughBuffer(source, offset, size, sourcePath);
    return;
  }
  flushBuffer();
  while (size > 0) {
    auto in = static_cast<off_t>(offset);
    auto out = static_cast<off_t>(end_);
    const ssize_t n = ::copy_file_range(source, &in, fd_.get(), &out, static_cast<std::size_t>(size), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
      copiesInKernel_ = false;  // file systems that cannot copy between each other
      // What was already copied stays: offset, size and end_ have moved past it, so the buffer
      // takes over at the first byte not yet copied.
      appendThroughBuffer(source, offset, size, sourcePath);
      return;
    }
    if (n < 0) throw FileError(FileError::Kind::writeFailed, destination_, errno);
    if (n == 0) throw FileError(FileError::Kind::changed, sourcePath);
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::uint64_t>(n);
    end_ += static_cast<std::uint64_t>(n);
  }
}

void StagedFile::commit(Durability durability) {
  if (committed_) return;
  flushBuffer();
  const bool durable = durability == Durability::durable;
  // The data must be on disk before the name points at it; `published` skips both flushes and
  // keeps only the rename.
  if (durable && ::fsync(fd_.get()) != 0) throw FileError(FileError::Kind::writeFailed, destination_, errno);
  if (::close(fd_.release()) != 0) throw FileError(FileError::Kind::writeFailed, destination_, errno);
  if (::renameat(folder_.get(), staging_.c_str(), folder_.get(), destination_.filename().c_str()) != 0) {
    throw FileError(FileError::Kind::writeFailed, destination_, errno);
  }
  committed_ = true;
  if (durable) (void)::fsync(folder_.get());
}

}  // namespace platform
