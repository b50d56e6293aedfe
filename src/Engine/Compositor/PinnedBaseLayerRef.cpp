/*
 * Keeps its own copy of a base clip's placement, so times and geometry can be worked out without
 * the layer it came from. fromLayer() copies the values, and the two time conversions then run in
 * opposite directions through the same speed map. Each holds times before its own starting point
 * at that point.
 */
#include "Engine/Compositor/PinnedBaseLayerRef.h"

#include "Engine/Compositor/CompositionLayer.h"

namespace tamrin {

PinnedBaseLayerRef::PinnedBaseLayerRef(platform::UUID clipID, platform::CMTimeRange clipTimeRange,
                                       platform::CMTime sourceStart, SpeedMap speedMap,
                                       platform::CGAffineTransform sourceTransform, ClipTransform transform,
                                       std::optional<ClipTransform> transformEnd,
                                       std::optional<KeyframeTrack<ClipTransform>> transformKeyframes,
                                       std::optional<ClipStabilization> stabilization)
    : clipID(clipID),
      clipTimeRange(clipTimeRange),
      sourceStart(sourceStart),
      speedMap(std::move(speedMap)),
      sourceTransform(sourceTransform),
      transform(std::move(transform)),
      transformEnd(std::move(transformEnd)),
      transformKeyframes(std::move(transformKeyframes)),
      stabilization(std::move(stabilization)) {}

std::optional<PinnedBaseLayerRef> PinnedBaseLayerRef::fromLayer(const CompositionLayer& layer) {
  // Both are plain members here rather than optionals, so a layer lacking either cannot be
  // represented.
  if (!layer.sourceClipID || !layer.speedMap) return std::nullopt;
  return PinnedBaseLayerRef(*layer.sourceClipID, layer.clipTimeRange, layer.sourceStart, *layer.speedMap,
                            layer.sourceTransform, layer.transform, layer.transformEnd, layer.transformKeyframes,
                            layer.stabilization);
}

platform::CMTime PinnedBaseLayerRef::sourceTime(const platform::CMTime& t) const {
  return sourceStart + speedMap.sourceOffset(platform::CMTimeMaximum(t - clipTimeRange.start, platform::kCMTimeZero));
}

platform::CMTime PinnedBaseLayerRef::placedTime(const platform::CMTime& s) const {
  // With clip start 2 s, source start 5 s and a speed map that leaves offsets unchanged, source 6
  // s lands at 3 s. Source 4 s lands at 2 s, which sourceTime() turns into 5 s, so the round trip
  // is not exact there.
  return clipTimeRange.start + speedMap.timelineOffset(platform::CMTimeMaximum(s - sourceStart, platform::kCMTimeZero));
}

bool PinnedBaseLayerRef::operator==(const PinnedBaseLayerRef& other) const {
  // Unlike layer equality, this counts the clip id and timing in every case; a new member has to
  // be added by hand.
  return clipID == other.clipID && clipTimeRange == other.clipTimeRange && sourceStart == other.sourceStart &&
         speedMap == other.speedMap && sourceTransform == other.sourceTransform && transform == other.transform &&
         transformEnd == other.transformEnd && transformKeyframes == other.transformKeyframes &&
         stabilization == other.stabilization;
}

}  // namespace tamrin
