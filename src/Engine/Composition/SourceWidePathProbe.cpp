#include "Engine/Composition/SourceWidePathProbe.h"

#include "Engine/Color/HDRSourceBandwidthPolicy.h"
#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/Proxy/ProxyService.h"
#include "Platform/Media/AssetTrack.h"
#include "Platform/Media/FormatDescription.h"

namespace tamrin {

SourceWidePathProbe::WidePathDecision SourceWidePathProbe::decide(const std::shared_ptr<platform::Asset>& asset,
                                                                  const std::shared_ptr<platform::AssetTrack>& track,
                                                                  const platform::CMTimeRange& timeRange,
                                                                  const std::string& sourceName,
                                                                  bool needsTransferDecision, bool needsDeepProbe) {
  namespace Policy = HDRSourceBandwidthPolicy;
  if (!needsTransferDecision) return WidePathDecision::notNeeded();
  // The track's descriptions were read when its asset loaded its tracks; a failure there reached
  // the caller before this point.
  const auto& formats = track->formatDescriptions();
  const auto probe = Policy::probeDecodedBufferTransfers(asset, track, timeRange, 4);
  const auto formatSummary = Policy::summarize(Policy::formatDescriptionTransfers(formats));
  Policy::Decision decision;
  if (const auto* unavailable = std::get_if<Policy::DecodedBufferProbeResult::Unavailable>(&probe.value)) {
    decision = Policy::decideUnavailableProbe(formatSummary, unavailable->reason, sourceName);
  } else {
    decision = Policy::decide(formatSummary, Policy::summarize(std::get<Policy::Tags>(probe.value)), sourceName);
  }
  switch (decision.kind) {
    case Policy::Decision::Kind::wide: return {true, false};
    case Policy::Decision::Kind::reject:
      throw CompositionBuilder::BuildError::unsupportedTransferEvidence(decision.diagnostic);
    case Policy::Decision::Kind::narrow: break;
  }
  if (!needsDeepProbe) return {false, false};
  for (const auto& format : formats) {
    if (!format) continue;
    if (auto depth = ProxyService::sourceBitDepth(*format); depth && *depth > 8) return {false, true};
  }
  return {false, false};
}

}  // namespace tamrin
