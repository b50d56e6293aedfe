#pragma once

#include <exception>
#include <string>

namespace tamrin {

// The failures of object tracking and of decoding its anchor frame, each with the localised
// sentence the user reads.
class TrackingAnalyzerError : public std::exception {
 public:
  enum class Case {
    noVideoTrack, trackLoadFailed, readerInitFailed, readFailed, staleAnchor, invalidROI, roiTooSmall,
    trackingFailed, anchorDecodeFailed,
  };

  explicit TrackingAnalyzerError(Case kind);

  Case kind() const { return kind_; }
  // In the current language, looked up when the error is made.
  const std::string& errorDescription() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const TrackingAnalyzerError& other) const { return kind_ == other.kind_; }

 private:
  Case kind_;
  std::string description_;
};

}  // namespace tamrin
