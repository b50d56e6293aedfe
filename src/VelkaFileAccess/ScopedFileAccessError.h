#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace velka {

// The one error of the scoped file-access module. errorDescription() is plain English and not
// localised: it ends up in logs and in tool results for agents, where a stable wording matters
// more. localizedDescription() is what a person reads.
class ScopedFileAccessError : public std::exception {
 public:
  enum class Kind {
    invalidCapabilityAddress,
    resolvedAddressChanged,
    systemCall,
    notRegularFile,
    notDirectory,
    objectChanged,
    destinationExists,
    destinationNotReplaceable,
    writerPathMustBeAbsent,
    writerOutputMissing,
    unsupportedURLOnlyConsumer,
    cleanupRefused,
    cleanupFailed,
    writerOutputNotAdopted,
    capabilityReleased,
    operationInProgress,
    fileTooLarge,
  };

  static ScopedFileAccessError invalidCapabilityAddress(std::string value);
  static ScopedFileAccessError resolvedAddressChanged(std::string expected, std::string actual);
  static ScopedFileAccessError systemCall(std::string operation, int code);
  // A call that failed after the destination was already replaced: the text begins with
  // "publication succeeded", as every failure after publication does.
  static ScopedFileAccessError systemCallAfterPublication(std::string operation, int code);
  static ScopedFileAccessError notRegularFile(std::string path);
  static ScopedFileAccessError notDirectory(std::string path);
  static ScopedFileAccessError objectChanged(std::string path);
  static ScopedFileAccessError destinationExists(std::string path);
  static ScopedFileAccessError destinationNotReplaceable(std::string path);
  static ScopedFileAccessError writerPathMustBeAbsent(std::string path);
  static ScopedFileAccessError writerOutputMissing(std::string path);
  static ScopedFileAccessError unsupportedURLOnlyConsumer(std::string reason);
  static ScopedFileAccessError cleanupRefused(std::string path, std::optional<std::string> precedingError);
  static ScopedFileAccessError cleanupFailed(std::string path, std::string operation, int code,
                                             std::optional<std::string> precedingError);
  static ScopedFileAccessError writerOutputNotAdopted();
  static ScopedFileAccessError capabilityReleased();
  static ScopedFileAccessError operationInProgress();
  // A read that would exceed the caller's size limit.
  static ScopedFileAccessError fileTooLarge(std::string path, std::uint64_t limit);

  Kind kind() const { return kind_; }
  // The path, value or reason the case carries (`expected` for resolvedAddressChanged).
  const std::string& subject() const { return subject_; }
  const std::string& actual() const { return actual_; }
  const std::string& operation() const { return operation_; }
  int code() const { return code_; }
  const std::optional<std::string>& precedingError() const { return precedingError_; }
  // The text that precedes every failure reported after the destination was replaced.
  static constexpr const char* kPublicationSucceeded = "publication succeeded";
  // Whether this failure came after the destination was replaced: the new file is in place.
  bool publicationSucceeded() const { return precedingError_ == kPublicationSucceeded; }
  std::uint64_t limit() const { return limit_; }

  const std::string& errorDescription() const { return description_; }
  // In the person's language: the file and what went wrong with it, without the system call.
  std::string localizedDescription() const;
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const ScopedFileAccessError& other) const;

 private:
  explicit ScopedFileAccessError(Kind kind) : kind_(kind) {}
  ScopedFileAccessError& described();

  Kind kind_;
  std::string subject_;
  std::string actual_;
  std::string operation_;
  int code_ = 0;
  std::optional<std::string> precedingError_;
  std::uint64_t limit_ = 0;
  std::string description_;
};

// "<message for code> (<code>)", the form every system-call text of the module uses.
std::string describeErrno(int code);

}  // namespace velka
