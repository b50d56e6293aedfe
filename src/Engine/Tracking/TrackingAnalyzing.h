#pragma once

#include <filesystem>
#include <utility>

#include "Engine/Tracking/TrackingAnalyzer.h"

namespace tamrin {

// The tracking run a controller starts; injectable so controllers can be driven without media.
class TrackingAnalyzing {
 public:
  virtual ~TrackingAnalyzing() = default;
  virtual platform::Task<TrackedAnalysis> analyze(std::filesystem::path url, platform::CMTimeRange sourceRange,
                                                  platform::CMTime anchorFramePTS, NormalizedSourceRect roi,
                                                  TrackingAnalyzer::Progress progress) = 0;
};

// The analyzer at its default downscale under the shared lease pool.
class DefaultTrackingAnalyzer final : public TrackingAnalyzing {
 public:
  platform::Task<TrackedAnalysis> analyze(std::filesystem::path url, platform::CMTimeRange sourceRange,
                                          platform::CMTime anchorFramePTS, NormalizedSourceRect roi,
                                          TrackingAnalyzer::Progress progress) override {
    return TrackingAnalyzer::analyze(std::move(url), sourceRange, anchorFramePTS, roi, std::move(progress));
  }
};

}  // namespace tamrin
