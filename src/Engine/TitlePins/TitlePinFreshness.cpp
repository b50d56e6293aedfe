/*
 * Compares a pin's stored fingerprint with the clip, the live source identity, the analyser
 * version and, if given, the loaded size, stopping at the first mismatch. The speed map and source
 * window are checked before the range comparisons, which need a valid window to mean anything.
 */
#include "Engine/TitlePins/TitlePinFreshness.h"

#include <cmath>

#include "Platform/Json/SaturatingCast.h"

namespace tamrin::TitlePinFreshness {

namespace {

// 2^63: a rounded side at or beyond it has no 64-bit value to compare.
constexpr double kInt64Limit = 9223372036854775808.0;

std::optional<std::int64_t> roundedSide(double side) {
  if (!std::isfinite(side)) return std::nullopt;
  const double rounded = std::round(side);
  // The limits are asymmetric because -2^63 itself fits in 64 bits while 2^63 does not.
  if (rounded >= kInt64Limit || rounded < -kInt64Limit) return std::nullopt;
  return platform::saturatingInt64(rounded);
}

bool hasUsableSourceWindow(const VideoClip& clip) {
  const platform::CMTimeRange range = clip.sourceRange();
  if (!range.isValid()) return false;
  const double seconds = platform::CMTimeGetSeconds(range.duration);
  // An indefinite or infinite duration gives seconds that are not finite, so it fails here along
  // with an empty window.
  return std::isfinite(seconds) && seconds > 0;
}

}  // namespace

bool rawSizeMatches(const TrackingFingerprint& fingerprint, const platform::CGSize& loadedRawSize) {
  const auto width = roundedSide(loadedRawSize.width);
  // A loaded width of 1919.6 matches a stored 1920, while 1919.4 rounds to 1919 and does not.
  if (!width || *width != fingerprint.rawWidth) return false;
  const auto height = roundedSide(loadedRawSize.height);
  return height && *height == fingerprint.rawHeight;
}

bool sameOrientation(const std::optional<CodableCGAffineTransform>& a,
                     const std::optional<CodableCGAffineTransform>& b) {
  return a == b;
}

std::optional<Staleness> staleness(const TitlePin& pin, const VideoClip& clip,
                                   const std::optional<TrackingSourceIdentity>& liveIdentity,
                                   std::int64_t analyzerVersion, const std::optional<platform::CGSize>& loadedRawSize) {
  const TrackingFingerprint& fingerprint = pin.fingerprint();
  if (pin.needsReanalysis()) return Staleness::markedStale;
  if (fingerprint.analyzerVersion != analyzerVersion) return Staleness::analyzerVersionChanged;
  // An unknown live identity counts as changed, so the pin is not taken as fresh without one.
  if (!liveIdentity || !fingerprint.sourceIdentity.isConsistent(*liveIdentity)) return Staleness::sourceIdentityChanged;
  if (!sameOrientation(clip.sourceTransform, fingerprint.sourceTransform)) return Staleness::orientationChanged;
  if (loadedRawSize && !rawSizeMatches(fingerprint, *loadedRawSize)) return Staleness::dimensionsChanged;
  if (!clip.speedMap()) return Staleness::invalidRetime;
  if (!hasUsableSourceWindow(clip)) return Staleness::invalidRetime;

  const platform::CMTimeRange window = clip.sourceRange();
  const platform::CMTimeRange analysed = fingerprint.analyzedSourceRange.cmTimeRange();
  // The window must lie inside the analysed range, and touching its ends is allowed: with 2–8 s
  // analysed, 3–8 s passes and 3–9 s escapes.
  if (platform::CMTimeCompare(window.start, analysed.start) < 0 ||
      platform::CMTimeCompare(window.end(), analysed.end()) > 0)
    return Staleness::sourceWindowEscaped;
  // The window excludes its end, so an anchor exactly there is outside.
  if (!window.containsTime(pin.anchorSourcePTS().cmTime())) return Staleness::anchorOutsideSourceWindow;
  return std::nullopt;
}

}  // namespace tamrin::TitlePinFreshness
