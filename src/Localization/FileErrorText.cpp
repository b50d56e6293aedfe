/*
 * Builds the readable text of a file failure in two layers, both looked up through L10n in the
 * current language. The failure kind picks an English format that serves as the translation key
 * and receives the path; a non-zero system code then adds its own reason in parentheses. Because
 * the English wording is the key, changing a literal here without changing the string tables makes
 * that text show in English.
 */
#include "Localization/FileErrorText.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "Localization/L10n.h"
#include "Platform/System/CLocale.h"

namespace tamrin {
namespace {

constexpr const char* systemErrorComment = "Reason a file operation failed, as the system gives it";
constexpr const char* fileErrorComment = "File operation error";

// The C library's English words for the codes file work meets; they are the keys.
const char* englishSystemError(int code) {
  // Case values must differ, so aliases stay out: on Linux EWOULDBLOCK equals EAGAIN and ENOTSUP
  // equals EOPNOTSUPP, and adding either would not compile.
  switch (code) {
    case ENOSPC: return "No space left on device";
    case EDQUOT: return "Disk quota exceeded";
    case EFBIG: return "File too large";
    case EACCES: return "Permission denied";
    case EPERM: return "Operation not permitted";
    case EROFS: return "Read-only file system";
    case ENOENT: return "No such file or directory";
    case EEXIST: return "File exists";
    case EISDIR: return "Is a directory";
    case ENOTDIR: return "Not a directory";
    case ENOTEMPTY: return "Directory not empty";
    case ENAMETOOLONG: return "File name too long";
    case ELOOP: return "Too many levels of symbolic links";
    case EIO: return "Input/output error";
    case EINVAL: return "Invalid argument";
    case EMFILE: return "Too many open files";
    case ENFILE: return "Too many open files in system";
    case ENOMEM: return "Cannot allocate memory";
    case EBUSY: return "Device or resource busy";
    case ETXTBSY: return "Text file busy";
    case EXDEV: return "Invalid cross-device link";
    case EMLINK: return "Too many links";
    case ESTALE: return "Stale file handle";
    case EOPNOTSUPP: return "Operation not supported";
    case EAGAIN: return "Resource temporarily unavailable";
    case EINTR: return "Interrupted system call";
    case ENODEV: return "No such device";
    case ENXIO: return "No such device or address";
    case EOVERFLOW: return "Value too large for defined data type";
    case ENOTCONN: return "Transport endpoint is not connected";
    case ETIMEDOUT: return "Connection timed out";
    default: return nullptr;
  }
}

const char* fileErrorFormat(platform::FileError::Kind kind) {
  using Kind = platform::FileError::Kind;
  switch (kind) {
    case Kind::notFound: return "There is no file at “%@”.";
    case Kind::permissionDenied: return "Permission to access “%@” was denied.";
    case Kind::symbolicLink: return "“%@” is a symbolic link, which is not followed here.";
    case Kind::notRegularFile: return "“%@” is not a regular file.";
    case Kind::tooLarge: return "“%@” is larger than allowed.";
    case Kind::unsafeFolder: return "The folder “%@” is not private to this user.";
    case Kind::readFailed: return "“%@” could not be read.";
    case Kind::changed: return "“%@” changed while it was being read.";
    case Kind::writeFailed: return "“%@” could not be written.";
    case Kind::publishedUnflushed:
      return "publication succeeded: “%@” was replaced, but its folder could not be flushed to disk.";
  }
  // Reached only by a value outside the named kinds. With no default label above, a compiler that
  // warns about unhandled enumerators can point out a newly added one.
  return "“%@” could not be read.";
}

}  // namespace

std::string systemErrorText(int code) {
  if (const char* english = englishSystemError(code)) return L10n::tr(L10n::DynamicKey(english), std::nullopt);
  // The explicit C locale keeps these words from following the calling thread's locale.
  return ::strerror_l(code, platform::cLocale());
}

std::string fileErrorText(platform::FileError::Kind kind, const std::filesystem::path& path, int systemError) {
  // The path goes in as a value, so the key stays constant and can be found in the tables.
  std::string text = L10n::trf(fileErrorFormat(kind), std::nullopt, {path.string()}, fileErrorComment);
  // Zero stands for no system code. With ENOENT the English result reads: There is no file at
  // “/a.mov”. (No such file or directory)
  if (systemError != 0) text += " (" + systemErrorText(systemError) + ")";
  return text;
}

}  // namespace tamrin
