#pragma once

#include <exception>
#include <string>

namespace tamrin {

// Why a transcription failed. A cancellation is never one of these: it stays
// platform::CancellationError.
class TranscribeError : public std::exception {
 public:
  enum class Case {
    unauthorized,
    unavailable,
    noResult,
    onDeviceUnsupported,
    recognitionFailed,
    idleTimeout,
    hardTimeout,
    authorizationUnanswered,
  };

  explicit TranscribeError(Case kind);
  Case kind() const { return kind_; }
  // The localised sentence shown to the user. Its numbers are the standard limits, whatever
  // limits the failing transcriber had.
  std::string userMessage() const;
  const char* what() const noexcept override { return what_.c_str(); }
  bool operator==(const TranscribeError& other) const { return kind_ == other.kind_; }

 private:
  Case kind_;
  std::string what_;
};

}  // namespace tamrin
