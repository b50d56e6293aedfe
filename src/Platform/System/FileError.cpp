#include "Platform/System/FileError.h"

#include <cstring>

namespace platform {

namespace {

std::string describe(FileError::Kind kind, const std::filesystem::path& path, int systemError) {
  const std::string name = "“" + path.string() + "”";
  std::string text;
  switch (kind) {
    case FileError::Kind::notFound: text = "There is no file at " + name + "."; break;
    case FileError::Kind::permissionDenied: text = "Permission to access " + name + " was denied."; break;
    case FileError::Kind::symbolicLink: text = name + " is a symbolic link, which is not followed here."; break;
    case FileError::Kind::notRegularFile: text = name + " is not a regular file."; break;
    case FileError::Kind::tooLarge: text = name + " is larger than allowed."; break;
    case FileError::Kind::unsafeFolder: text = "The folder " + name + " is not private to this user."; break;
    case FileError::Kind::readFailed: text = name + " could not be read."; break;
    case FileError::Kind::changed: text = name + " changed while it was being read."; break;
    case FileError::Kind::writeFailed: text = name + " could not be written."; break;
    case FileError::Kind::publishedUnflushed:
      text = "publication succeeded: " + name + " was replaced, but its folder could not be flushed to disk.";
      break;
  }
  if (systemError != 0) text += std::string(" (") + std::strerror(systemError) + ")";
  return text;
}

}  // namespace

FileError::FileError(Kind kind, std::filesystem::path path, int systemError)
    : std::runtime_error(describe(kind, path, systemError)),
      kind_(kind),
      path_(std::move(path)),
      systemError_(systemError) {}

}  // namespace platform
