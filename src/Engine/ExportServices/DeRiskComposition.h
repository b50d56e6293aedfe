#pragma once

// A small stand-alone utility: the video of a list of source ranges joined end to end, every
// frame turned monochrome, exported as one QuickTime movie by the media layer's export session.
// The movie is staged beside the output and replaces an earlier file there only once it is
// complete, so a failure never loses what was at the output before.

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Concurrency/Task.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"

namespace tamrin::DeRiskComposition {

struct ClipSpec {
  std::filesystem::path url;
  platform::CMTimeRange sourceRange;
  bool operator==(const ClipSpec&) const = default;
};

class DeRiskError : public std::exception {
 public:
  enum class Case {
    exportFailed,      // the session's failure, in `message`
    noVideoTrack,      // the composition or a source has no video track
    noExportSession,
    outputIsInputClip,  // the output names (or is) one of the clips' files
  };
  explicit DeRiskError(Case kind, std::string message = {}) : kind_(kind), message_(std::move(message)) {}
  Case kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override;
  bool operator==(const DeRiskError& other) const noexcept {
    return kind_ == other.kind_ && message_ == other.message_;
  }

 private:
  Case kind_;
  std::string message_;
};

// The total duration of the clips. Media-layer load and insertion failures pass unchanged; a
// cancelled task ends with the cancellation error.
platform::Task<platform::CMTime> buildAndExport(std::vector<ClipSpec> clips, std::filesystem::path to);

}  // namespace tamrin::DeRiskComposition
