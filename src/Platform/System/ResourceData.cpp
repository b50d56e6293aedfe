#include "Platform/System/ResourceData.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string describe(ResourceDataError::Code code, const std::filesystem::path& path) {
  switch (code) {
    case ResourceDataError::Code::notFound:
      return "cannot open " + path.string();
    case ResourceDataError::Code::notRegularFile:
      return path.string() + " is not a regular file";
    case ResourceDataError::Code::tooLarge:
      return path.string() + " is too large";
    case ResourceDataError::Code::readFailed:
      return "cannot read " + path.string();
  }
  return path.string();
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

ResourceDataError::ResourceDataError(Code code, std::filesystem::path path)
    : std::runtime_error(describe(code, path)), code_(code), path_(std::move(path)) {}

std::string readResourceData(const std::filesystem::path& path, std::size_t maxBytes) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) throw ResourceDataError(ResourceDataError::Code::notFound, path);

  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw ResourceDataError(ResourceDataError::Code::readFailed, path);
  if (!S_ISREG(info.st_mode)) throw ResourceDataError(ResourceDataError::Code::notRegularFile, path);
  if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
    throw ResourceDataError(ResourceDataError::Code::tooLarge, path);
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

  std::string data;
  data.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw ResourceDataError(ResourceDataError::Code::readFailed, path);
    }
    if (got == 0) break;
    // The file may grow between fstat and read; the cap holds for what we actually read.
    if (data.size() + static_cast<std::size_t>(got) > maxBytes) {
      throw ResourceDataError(ResourceDataError::Code::tooLarge, path);
    }
    data.append(buffer, static_cast<std::size_t>(got));
  }
  return data;
}

}  // namespace platform
