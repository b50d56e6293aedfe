#pragma once

#include <optional>

#include "Engine/Compositor/ClipGeometrySource.h"
#include "Engine/Document/ClipStabilization.h"
#include "Engine/Document/ClipTransform.h"
#include "Engine/Document/KeyframeTrack.h"
#include "Engine/Document/SpeedMap.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/System/UUID.h"

namespace tamrin {

struct CompositionLayer;

// The base clip of a pinned title as placed in a composition: where it lies, how its source maps
// to it and its geometry, so that the title can follow the tracked object across the clip.
struct PinnedBaseLayerRef final : ClipGeometrySource {
  platform::UUID clipID;
  platform::CMTimeRange clipTimeRange{platform::kCMTimeZero, platform::kCMTimeZero};
  platform::CMTime sourceStart = platform::kCMTimeZero;
  SpeedMap speedMap;
  platform::CGAffineTransform sourceTransform = platform::CGAffineTransform::identity();
  ClipTransform transform;
  std::optional<ClipTransform> transformEnd;
  std::optional<KeyframeTrack<ClipTransform>> transformKeyframes;
  std::optional<ClipStabilization> stabilization;

  PinnedBaseLayerRef(platform::UUID clipID, platform::CMTimeRange clipTimeRange, platform::CMTime sourceStart,
                     SpeedMap speedMap, platform::CGAffineTransform sourceTransform, ClipTransform transform,
                     std::optional<ClipTransform> transformEnd,
                     std::optional<KeyframeTrack<ClipTransform>> transformKeyframes,
                     std::optional<ClipStabilization> stabilization);

  // Nothing when the layer has no source clip or no speed map.
  static std::optional<PinnedBaseLayerRef> fromLayer(const CompositionLayer& layer);

  // The source time shown at composition time t, and the composition time that shows source
  // time s; both clamp to the clip through its speed map.
  platform::CMTime sourceTime(const platform::CMTime& t) const;
  platform::CMTime placedTime(const platform::CMTime& s) const;

  std::optional<platform::UUID> geometryClipID() const override { return clipID; }
  const ClipTransform& geometryTransform() const override { return transform; }
  const std::optional<ClipTransform>& geometryTransformEnd() const override { return transformEnd; }
  const std::optional<KeyframeTrack<ClipTransform>>& geometryTransformKeyframes() const override {
    return transformKeyframes;
  }
  const platform::CMTimeRange& geometryClipTimeRange() const override { return clipTimeRange; }

  bool operator==(const PinnedBaseLayerRef& other) const;
};

}  // namespace tamrin
