#pragma once

#include <filesystem>
#include <utility>

#include "Engine/Tracking/TrackingAnchorFrameProvider.h"

namespace tamrin {

// The anchor decode the pin-target controller asks for; injectable so it can be driven without
// media.
class TitlePinAnchorProviding {
 public:
  virtual ~TitlePinAnchorProviding() = default;
  virtual platform::Task<AnchorSample> anchorSample(std::filesystem::path url, platform::CMTimeRange sourceRange,
                                                    platform::CMTime requestedSourcePTS) = 0;
};

// The anchor frame provider under the shared lease pool.
class DefaultTitlePinAnchorProvider final : public TitlePinAnchorProviding {
 public:
  platform::Task<AnchorSample> anchorSample(std::filesystem::path url, platform::CMTimeRange sourceRange,
                                            platform::CMTime requestedSourcePTS) override {
    return TrackingAnchorFrameProvider::anchorSample(std::move(url), sourceRange, requestedSourcePTS);
  }
};

}  // namespace tamrin
