#pragma once

// The one error of movie and frame export (VideoExportService's ExportError). Each case has a
// fixed sentence for the user; only incompatibleContainer and hardwareEncoderRequired show their
// values. `failed` and `unsupportedTransferEvidence` keep a message for logs and equality only.

#include <exception>
#include <string>

namespace tamrin {

class ExportError : public std::exception {
 public:
  enum class Case {
    incompatibleContainer,        // codec, fileType
    hardwareEncoderRequired,      // codec (display name)
    failed,                       // message
    unsupportedTransferEvidence,  // message
    noSession,
    sourceFileCollision,
    readerInitFailed,
    readerStartFailed,
    readerFailed,
    writerInitFailed,
    writerStartFailed,
    writerFailed,
    exportSessionFailed,
    noVideoFrames,
    encoderInitFailed,
    encoderFailed,
    pipelineStalled,
    incompleteVideo,
    cancelled,
  };

  static ExportError incompatibleContainer(std::string codec, std::string fileType);
  static ExportError hardwareEncoderRequired(std::string codecDisplayName);
  static ExportError failed(std::string message);
  static ExportError unsupportedTransferEvidence(std::string message);
  explicit ExportError(Case kind);  // the cases without values

  Case kind() const noexcept { return kind_; }
  const std::string& first() const noexcept { return first_; }   // codec, or the message
  const std::string& second() const noexcept { return second_; }  // file type

  // The user's sentence in the current language.
  std::string errorDescription() const;
  // The case and its values, for logs ("incompatibleContainer(proRes422, public.mpeg-4)").
  const char* what() const noexcept override { return whatText_.c_str(); }

  bool operator==(const ExportError& other) const noexcept {
    return kind_ == other.kind_ && first_ == other.first_ && second_ == other.second_;
  }

 private:
  ExportError(Case kind, std::string first, std::string second);

  Case kind_;
  std::string first_;
  std::string second_;
  std::string whatText_;
};

}  // namespace tamrin
