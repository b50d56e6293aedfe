/*
 * Turns a failure kind, a path and an errno into an exception with readable text. The constructor
 * builds the English sentence, which what() returns from then on; errorDescription() asks the
 * installed describer on each call and falls back to that sentence. The describer is one pointer
 * shared by the whole process.
 */
#include "Platform/System/FileError.h"

#include <atomic>
#include <cstring>

#include "Platform/System/CLocale.h"

namespace platform {

namespace {

// Atomic, so installing a describer while other threads report errors is not a data race.
std::atomic<FileError::Describer> describer{nullptr};

}  // namespace

std::string FileError::englishDescription(Kind kind, const std::filesystem::path& path, int systemError) {
  const std::string name = "“" + path.string() + "”";
  std::string text;
  switch (kind) {
    case Kind::notFound: text = "There is no file at " + name + "."; break;
    case Kind::permissionDenied: text = "Permission to access " + name + " was denied."; break;
    case Kind::symbolicLink: text = name + " is a symbolic link, which is not followed here."; break;
    case Kind::notRegularFile: text = name + " is not a regular file."; break;
    case Kind::tooLarge: text = name + " is larger than allowed."; break;
    case Kind::unsafeFolder: text = "The folder " + name + " is not private to this user."; break;
    case Kind::readFailed: text = name + " could not be read."; break;
    case Kind::changed: text = name + " changed while it was being read."; break;
    case Kind::writeFailed: text = name + " could not be written."; break;
    case Kind::publishedUnflushed:
      text = "publication succeeded: " + name + " was replaced, but its folder could not be flushed to disk.";
      break;
  }
  // The C library's own words, whatever locale the process was given.
  if (systemError != 0) text += std::string(" (") + ::strerror_l(systemError, cLocale()) + ")";
  return text;
}

void FileError::setDescriber(Describer installed) { describer.store(installed); }

// The base class is initialised first, so the text is built from path before path is moved into
// the member.
FileError::FileError(Kind kind, std::filesystem::path path, int systemError)
    : std::runtime_error(englishDescription(kind, path, systemError)),
      kind_(kind),
      path_(std::move(path)),
      systemError_(systemError) {}

std::string FileError::errorDescription() const {
  // Loaded once, so the pointer tested is the one called even if setDescriber() runs in between.
  const auto describe = describer.load();
  return describe ? describe(kind_, path_, systemError_) : std::string(what());
}

}  // namespace platform
