#pragma once

#include <memory>
#include <string>

#include "Platform/CoreMedia/CMTimeRange.h"

namespace platform {
class Asset;
class AssetTrack;
}  // namespace platform

namespace tamrin {

// Whether one video source must be decoded and composited on the wide path: HDR (PQ or HLG), or
// SDR deeper than 8 bits per component. Rests on the track's transfer tags and a few decoded
// frames; contradictory evidence stops the build instead of guessing.
namespace SourceWidePathProbe {

struct WidePathDecision {
  bool carriesHDR = false;
  bool carriesDeepSDR = false;

  WidePathDecision() = default;
  WidePathDecision(bool hdr, bool deepSDR) : carriesHDR(hdr), carriesDeepSDR(deepSDR) {}
  static WidePathDecision notNeeded() { return {}; }
  bool operator==(const WidePathDecision&) const = default;
};

// Never both true. Without a transfer decision nothing is read. Throws
// CompositionBuilder::BuildError.unsupportedTransferEvidence for a refusal, a format load error as it is.
WidePathDecision decide(const std::shared_ptr<platform::Asset>& asset,
                        const std::shared_ptr<platform::AssetTrack>& track, const platform::CMTimeRange& timeRange,
                        const std::string& sourceName, bool needsTransferDecision, bool needsDeepProbe);

}  // namespace SourceWidePathProbe

}  // namespace tamrin
