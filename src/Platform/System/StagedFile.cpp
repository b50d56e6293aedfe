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
  fd_ = FileDescriptor(::openat(folder_.get(), staging_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!fd_) {
    const int error = errno;
    throw FileError(error == EACCES || error == EPERM ? FileError::Kind::permissionDenied : FileError::Kind::writeFailed,
                    destination, error);
  }
}

StagedFile::~StagedFile() {
  if (committed_) return;
  fd_.reset();
  ::unlinkat(folder_.get(), staging_.c_str(), 0);
}

namespace {
constexpr std::size_t kBufferBytes = 1 << 20;
}

void StagedFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  flushBuffer();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw FileError(FileError::Kind::writeFailed, destination_, n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  end_ = std::max<std::uint64_t>(end_, offset + bytes.size());
}

void StagedFile::flushBuffer() {
  if (buffer_.empty()) return;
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
  if (buffer_.size() + bytes.size() > kBufferBytes) flushBuffer();
  if (buffer_.capacity() < kBufferBytes) buffer_.reserve(kBufferBytes);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void StagedFile::commit(Durability durability) {
  if (committed_) return;
  flushBuffer();
  const bool durable = durability == Durability::durable;
  if (durable && ::fsync(fd_.get()) != 0) throw FileError(FileError::Kind::writeFailed, destination_, errno);
  if (::close(fd_.release()) != 0) throw FileError(FileError::Kind::writeFailed, destination_, errno);
  if (::renameat(folder_.get(), staging_.c_str(), folder_.get(), destination_.filename().c_str()) != 0) {
    throw FileError(FileError::Kind::writeFailed, destination_, errno);
  }
  committed_ = true;
  if (durable) (void)::fsync(folder_.get());
}

}  // namespace platform
