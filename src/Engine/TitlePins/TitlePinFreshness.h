#pragma once

#include <cstdint>
#include <optional>

#include "Engine/Document/TitlePin.h"
#include "Engine/Document/TrackingFingerprint.h"
#include "Engine/Document/VideoClip.h"
#include "Platform/Geometry/CGSize.h"

namespace tamrin {

// Whether a pin's tracking data still fits its clip, its source file and the analyser.
namespace TitlePinFreshness {

// The version of the tracking analysis whose paths are current.
inline constexpr std::int64_t currentAnalyzerVersion = 1;

// Declared in this order; tested in the order of `staleness`.
enum class Staleness {
  markedStale,
  analyzerVersionChanged,
  sourceIdentityChanged,
  orientationChanged,
  dimensionsChanged,
  sourceWindowEscaped,
  anchorOutsideSourceWindow,
  invalidRetime,
};

// The first reason the pin no longer fits `clip` (its clip in the project it is judged against),
// or nothing when it is fresh. Without a loaded raw size the dimensions are not compared; a size
// that is not finite, or whose rounded sides do not fit an integer, has changed.
std::optional<Staleness> staleness(const TitlePin& pin, const VideoClip& clip,
                                   const std::optional<TrackingSourceIdentity>& liveIdentity,
                                   std::int64_t analyzerVersion, const std::optional<platform::CGSize>& loadedRawSize);

// Whether a loaded size of the raw frame still equals the fingerprint's, sides rounded halves away
// from zero.
bool rawSizeMatches(const TrackingFingerprint& fingerprint, const platform::CGSize& loadedRawSize);

// Whether the two optional orientations are both absent, or both present with six equal numbers.
bool sameOrientation(const std::optional<CodableCGAffineTransform>& a,
                     const std::optional<CodableCGAffineTransform>& b);

}  // namespace TitlePinFreshness

}  // namespace tamrin
