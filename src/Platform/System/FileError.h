#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace platform {

// Why a file or folder operation failed. `systemError` is the errno behind it, or 0.
class FileError : public std::runtime_error {
 public:
  enum class Kind {
    notFound,
    permissionDenied,
    symbolicLink,    // refused: the path names a symbolic link
    notRegularFile,  // a folder, FIFO, device or socket where a file was expected
    tooLarge,        // over the caller's size cap
    unsafeFolder,    // a private folder that is not ours or is open to others
    readFailed,
    changed,  // the file was cut short or rewritten while it was being read
    writeFailed,
    publishedUnflushed,  // the file was replaced, but its folder could not be flushed to disk
  };

  FileError(Kind kind, std::filesystem::path path, int systemError = 0);

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  int systemError() const { return systemError_; }
  std::string errorDescription() const { return what(); }

 private:
  Kind kind_;
  std::filesystem::path path_;
  int systemError_;
};

}  // namespace platform
