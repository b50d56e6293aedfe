/*
 * Turns a failure kind into a platform error domain, code and message, all fixed when the
 * exception is constructed. Some kinds share a code, so code that must tell them apart has to test
 * kind() rather than code().
 */
#include "Platform/Media/MediaError.h"

namespace platform {
namespace {

struct Mapping {
  const char* domain;
  int code;
  const char* text;
};

// The platform's domains and codes for the same situations, so logs read the same.
Mapping mappingFor(MediaError::Kind kind) {
  switch (kind) {
    case MediaError::Kind::fileNotFound: return {"NSCocoaErrorDomain", 260, "The file couldn't be opened because there is no such file."};
    case MediaError::Kind::notRegularFile: return {"NSCocoaErrorDomain", 256, "The file couldn't be opened because it is not a regular file."};
    case MediaError::Kind::unsupportedFormat: return {"AVFoundationErrorDomain", -11828, "Cannot Open: this media format is not supported."};
    case MediaError::Kind::damaged: return {"AVFoundationErrorDomain", -11829, "Cannot Open: the file is damaged or incomplete."};
    case MediaError::Kind::noSuchTrack: return {"AVFoundationErrorDomain", -11800, "The operation could not be completed: no such track."};
    case MediaError::Kind::decodeFailed: return {"AVFoundationErrorDomain", -11821, "Cannot Decode: the media could not be decoded."};
    case MediaError::Kind::invalidArgument: return {"AVFoundationErrorDomain", -11800, "The operation could not be completed."};
    case MediaError::Kind::cancelled: return {"NSCocoaErrorDomain", 3072, "The operation was cancelled."};
  }
  // Reached only by a value outside the enumerators; it gets the same general error as
  // invalidArgument.
  return {"AVFoundationErrorDomain", -11800, "The operation could not be completed."};
}

// Detail goes in brackets after the fixed text, as in "The operation was cancelled. (export)"; an
// empty detail adds no brackets.
std::string composed(const Mapping& mapping, const std::string& detail) {
  return detail.empty() ? mapping.text : std::string(mapping.text) + " (" + detail + ")";
}

}  // namespace

// The base class and description_ are built from the same composed text, so what() and
// description() agree. `detail` is read twice and therefore not moved.
MediaError::MediaError(Kind kind, std::string detail, std::exception_ptr cause)
    : std::runtime_error(composed(mappingFor(kind), detail)),
      kind_(kind),
      domain_(mappingFor(kind).domain),
      code_(mappingFor(kind).code),
      description_(composed(mappingFor(kind), detail)),
      cause_(std::move(cause)) {}

}  // namespace platform
