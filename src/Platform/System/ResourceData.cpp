/*
 * Reads a resource file through readFileText and turns the FileError it may throw into a
 * ResourceDataError, whose coarser code and ready-made message are what callers handle.
 */
#include "Platform/System/ResourceData.h"

#include "Platform/System/FileError.h"
#include "Platform/System/SafeFile.h"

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

// Folds the finer kinds together: a denied or link-related open counts as notFound, which
// describe() words as "cannot open", and kinds not listed become readFailed.
ResourceDataError::Code codeFor(FileError::Kind kind) {
  switch (kind) {
    case FileError::Kind::notFound:
    case FileError::Kind::permissionDenied:
    case FileError::Kind::symbolicLink: return ResourceDataError::Code::notFound;
    case FileError::Kind::notRegularFile: return ResourceDataError::Code::notRegularFile;
    case FileError::Kind::tooLarge: return ResourceDataError::Code::tooLarge;
    default: return ResourceDataError::Code::readFailed;
  }
}

}  // namespace

// The base class is initialised first, so describe() still sees the whole path before it is moved
// into path_.
ResourceDataError::ResourceDataError(Code code, std::filesystem::path path)
    : std::runtime_error(describe(code, path)), code_(code), path_(std::move(path)) {}

std::string readResourceData(const std::filesystem::path& path, std::size_t maxBytes) {
  try {
    return readFileText(path, maxBytes);
  } catch (const FileError& error) {
    throw ResourceDataError(codeFor(error.kind()), path);
  }
}

}  // namespace platform
