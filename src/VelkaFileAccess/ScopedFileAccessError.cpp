/*
 * Builds the module's error values and their plain English text. A factory starts from a kind,
 * fills the fields that this case carries and ends in described(), which renders the text once
 * into description_; what() then only hands out a stored string. Fields left alone keep their
 * empty or zero defaults, and equality relies on that. Failures that follow an earlier one carry
 * its text in precedingError_, which is put in front of the new message.
 */
#include "VelkaFileAccess/ScopedFileAccessError.h"

#include <cstring>
#include <utility>

namespace velka {

// The number stays beside the words because strerror's wording depends on the platform and locale.
// On Linux with English messages, code 2 gives "No such file or directory (2)".
std::string describeErrno(int code) {
  return std::string(std::strerror(code)) + " (" + std::to_string(code) + ")";
}

namespace {

// Without a preceding text the message stands alone, with no stray separator. "publication
// succeeded" and "fsync output parent failed: ..." become "publication succeeded; fsync output
// parent failed: ...".
std::string withPreceding(const std::optional<std::string>& preceding, const std::string& text) {
  return preceding ? *preceding + "; " + text : text;
}

}  // namespace

// Must run after the fields are set, since it reads them once and later changes would not reach
// description_. The switch has no default, so a compiler can warn when a new kind lacks a text.
ScopedFileAccessError& ScopedFileAccessError::described() {
  switch (kind_) {
    case Kind::invalidCapabilityAddress:
      description_ = "cannot anchor a scoped capability at: " + subject_;
      break;
    case Kind::resolvedAddressChanged:
      description_ = "execution-time resolved address changed from " + subject_ + " to " + actual_;
      break;
    case Kind::systemCall:
      // With operation_ "openat writer output", code_ 13 and nothing preceding, Linux gives
      // "openat writer output failed: Permission denied (13)".
      description_ = withPreceding(precedingError_, operation_ + " failed: " + describeErrno(code_));
      break;
    case Kind::notRegularFile:
      description_ = "refusing non-regular file: " + subject_;
      break;
    case Kind::notDirectory:
      description_ = "refusing non-directory: " + subject_;
      break;
    case Kind::objectChanged:
      description_ = "object changed while operation-bound: " + subject_;
      break;
    case Kind::destinationExists:
      description_ = "destination already exists: " + subject_;
      break;
    case Kind::destinationNotReplaceable:
      description_ = "refusing to replace destination: " + subject_;
      break;
    case Kind::writerPathMustBeAbsent:
      description_ = "URL writer requires an absent output path: " + subject_;
      break;
    case Kind::writerOutputMissing:
      description_ = "URL writer produced no output at: " + subject_;
      break;
    case Kind::unsupportedURLOnlyConsumer:
      description_ = "descriptor containment unavailable: " + subject_;
      break;
    case Kind::cleanupRefused:
      // The subject is the path of what was left on disk. precedingError_ tells what had happened
      // before the clean-up, be it an earlier failure or a completed publication.
      description_ = withPreceding(precedingError_,
                                   "cleanup retained an unverified staging artifact: " + subject_);
      break;
    // Differs from cleanupRefused in that a system call failed, so operation_ and code_ are part
    // of the text as well as the path.
    case Kind::cleanupFailed:
      description_ = withPreceding(precedingError_, operation_ + " cleanup failed for " + subject_ +
                                                        ": " + describeErrno(code_) +
                                                        "; artifact retained");
      break;
    case Kind::writerOutputNotAdopted:
      description_ = "URL writer output has not been adopted";
      break;
    case Kind::capabilityReleased:
      description_ = "scoped capability has already been released";
      break;
    case Kind::operationInProgress:
      description_ = "another scoped capability operation is in progress";
      break;
    case Kind::fileTooLarge:
      description_ =
          "refusing file larger than " + std::to_string(limit_) + " bytes: " + subject_;
      break;
  }
  // The reference is to the factory's local object. The factories wrap it in std::move so that the
  // returned value takes over the strings; without that the lvalue reference would cause a copy.
  return *this;
}

// Defines a factory for a case that carries just one string. `name` serves as both the function
// and the enumerator, so the two must be spelled alike. A case with more fields needs its own
// factory below.
#define VELKA_PATH_CASE(name)                                                   \
  ScopedFileAccessError ScopedFileAccessError::name(std::string value) {         \
    ScopedFileAccessError error(Kind::name);                                      \
    error.subject_ = std::move(value);                                            \
    return std::move(error.described());                                          \
  }

VELKA_PATH_CASE(invalidCapabilityAddress)
VELKA_PATH_CASE(notRegularFile)
VELKA_PATH_CASE(notDirectory)
VELKA_PATH_CASE(objectChanged)
VELKA_PATH_CASE(destinationExists)
VELKA_PATH_CASE(destinationNotReplaceable)
VELKA_PATH_CASE(writerPathMustBeAbsent)
VELKA_PATH_CASE(writerOutputMissing)
VELKA_PATH_CASE(unsupportedURLOnlyConsumer)
#undef VELKA_PATH_CASE

ScopedFileAccessError ScopedFileAccessError::resolvedAddressChanged(std::string expected,
                                                                    std::string actual) {
  // The expected address goes into subject_ and the one found now into actual_. Swapping them
  // would reverse the "from ... to ..." text and name the wrong path in the localised one.
  ScopedFileAccessError error(Kind::resolvedAddressChanged);
  error.subject_ = std::move(expected);
  error.actual_ = std::move(actual);
  return std::move(error.described());
}

ScopedFileAccessError ScopedFileAccessError::systemCall(std::string operation, int code) {
  ScopedFileAccessError error(Kind::systemCall);
  error.operation_ = std::move(operation);
  error.code_ = code;
  return std::move(error.described());
}

// Shares Kind::systemCall with the ordinary factory, so kind() cannot tell the two apart. What
// marks this one is precedingError_, which publicationSucceeded() compares with the same constant;
// callers that must know whether the new file is in place should ask that.
ScopedFileAccessError ScopedFileAccessError::systemCallAfterPublication(std::string operation,
                                                                       int code) {
  ScopedFileAccessError error(Kind::systemCall);
  error.operation_ = std::move(operation);
  error.code_ = code;
  error.precedingError_ = kPublicationSucceeded;
  return std::move(error.described());
}

// `precedingError` may be empty, when nothing went wrong before the clean-up. Passing
// kPublicationSucceeded here makes publicationSucceeded() true for a clean-up error too.
ScopedFileAccessError ScopedFileAccessError::cleanupRefused(
    std::string path, std::optional<std::string> precedingError) {
  ScopedFileAccessError error(Kind::cleanupRefused);
  error.subject_ = std::move(path);
  error.precedingError_ = std::move(precedingError);
  return std::move(error.described());
}

// `code` must be an errno saved right after the failed call, since later calls may overwrite
// errno.
ScopedFileAccessError ScopedFileAccessError::cleanupFailed(
    std::string path, std::string operation, int code, std::optional<std::string> precedingError) {
  ScopedFileAccessError error(Kind::cleanupFailed);
  error.subject_ = std::move(path);
  error.operation_ = std::move(operation);
  error.code_ = code;
  error.precedingError_ = std::move(precedingError);
  return std::move(error.described());
}

ScopedFileAccessError ScopedFileAccessError::writerOutputNotAdopted() {
  return std::move(ScopedFileAccessError(Kind::writerOutputNotAdopted).described());
}

ScopedFileAccessError ScopedFileAccessError::capabilityReleased() {
  return std::move(ScopedFileAccessError(Kind::capabilityReleased).described());
}

ScopedFileAccessError ScopedFileAccessError::operationInProgress() {
  return std::move(ScopedFileAccessError(Kind::operationInProgress).described());
}

// `limit` is the allowed maximum in bytes, not the size of the file; the size is not recorded.
ScopedFileAccessError ScopedFileAccessError::fileTooLarge(std::string path, std::uint64_t limit) {
  ScopedFileAccessError error(Kind::fileTooLarge);
  error.subject_ = std::move(path);
  error.limit_ = limit;
  return std::move(error.described());
}

// description_ is left out because it is derived from the fields compared here. A new field has to
// be added to this list, or errors that differ only in it would compare equal.
bool ScopedFileAccessError::operator==(const ScopedFileAccessError& other) const {
  return kind_ == other.kind_ && subject_ == other.subject_ && actual_ == other.actual_ &&
         operation_ == other.operation_ && code_ == other.code_ &&
         precedingError_ == other.precedingError_ && limit_ == other.limit_;
}

}  // namespace velka
