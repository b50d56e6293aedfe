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

  // Writes the text a person reads. The string tables sit above this layer, so the localisation
  // layer installs its describer when it is linked in; until then the text is the English one.
  using Describer = std::string (*)(Kind kind, const std::filesystem::path& path, int systemError);
  static void setDescriber(Describer describer);

  FileError(Kind kind, std::filesystem::path path, int systemError = 0);

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  int systemError() const { return systemError_; }
  // In the person's language; what() stays the English text, for logs.
  std::string errorDescription() const;

  static std::string englishDescription(Kind kind, const std::filesystem::path& path, int systemError);

 private:
  Kind kind_;
  std::filesystem::path path_;
  int systemError_;
};

}  // namespace platform
