#pragma once

#include <exception>
#include <string>

namespace tamrin::StabilizationAnalyzer {

// The analyzer's own failures; a cancellation is never one of them.
class AnalyzerError : public std::exception {
 public:
  enum class Case { failed, noVideoTrack, readerInitFailed };

  // `message` is one of the read-failure messages below.
  static AnalyzerError failed(std::string message) { return AnalyzerError(Case::failed, std::move(message)); }
  static AnalyzerError noVideoTrack() { return AnalyzerError(Case::noVideoTrack, {}); }
  static AnalyzerError readerInitFailed() { return AnalyzerError(Case::readerInitFailed, {}); }

  Case kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // The localised sentence shown to the user.
  std::string errorDescription() const;
  const char* what() const noexcept override { return what_.c_str(); }
  bool operator==(const AnalyzerError& other) const { return kind_ == other.kind_ && message_ == other.message_; }

 private:
  AnalyzerError(Case kind, std::string message);
  Case kind_;
  std::string message_;
  std::string what_;
};

// What `failed` carries, each localised once, at first use.
const std::string& trackLoadFailedMessage();
const std::string& readStartFailedMessage();
const std::string& readInterruptedMessage();

}  // namespace tamrin::StabilizationAnalyzer
