#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Engine/Compositor/ClipGeometrySource.h"
#include "Engine/Document/BlendMode.h"
#include "Engine/Document/ClipColorParams.h"
#include "Engine/Document/ClipCompositorInstructions.h"
#include "Engine/Document/ClipEffect.h"
#include "Engine/Document/ClipStabilization.h"
#include "Engine/Document/ClipTransform.h"
#include "Engine/Document/KeyframeTrack.h"
#include "Engine/Document/SpeedMap.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// One placed video layer of an instruction: which track's frame, with the clip's colour,
// geometry, effects, opacity, blending and stabilization. Immutable once built.
//
// Equality says "draws the same picture", so neighbouring plan ranges can merge: the source clip
// id never counts; source start and speed map count only under active stabilization; the clip's
// time range counts only when the first layer moves (geometry over time, keyframed opacity,
// time-varying effects, stabilization).
struct CompositionLayer final : ClipGeometrySource {
  std::int32_t trackID = 0;
  ClipColorParams color;
  ClipTransform transform;
  std::optional<ClipTransform> transformEnd;
  std::optional<KeyframeTrack<ClipTransform>> transformKeyframes;
  platform::CMTimeRange clipTimeRange{platform::kCMTimeZero, platform::kCMTimeZero};
  std::vector<ClipEffect> effects;
  double opacity = 1;
  std::optional<KeyframeTrack<double>> opacityKeyframes;
  BlendMode blendMode = BlendMode::normal;
  ClipCompositorInstructions::FrameFill frameFill = ClipCompositorInstructions::FrameFill::black;
  platform::CGAffineTransform sourceTransform = platform::CGAffineTransform::identity();
  platform::CMTime sourceStart = platform::kCMTimeZero;
  std::optional<SpeedMap> speedMap;
  std::optional<ClipStabilization> stabilization;
  std::optional<platform::UUID> sourceClipID;

  // Keyframed opacity sampled at the clip-relative time (clamped at 0), else `opacity`; not clamped.
  double effectiveOpacity(const platform::CMTime& time) const;
  // Where in its source the layer's frame lies at composition time.
  platform::CMTime sourceTime(const platform::CMTime& time) const;
  bool isStabilizationActive() const;

  std::optional<platform::UUID> geometryClipID() const override { return sourceClipID; }
  const ClipTransform& geometryTransform() const override { return transform; }
  const std::optional<ClipTransform>& geometryTransformEnd() const override { return transformEnd; }
  const std::optional<KeyframeTrack<ClipTransform>>& geometryTransformKeyframes() const override {
    return transformKeyframes;
  }
  const platform::CMTimeRange& geometryClipTimeRange() const override { return clipTimeRange; }

  bool operator==(const CompositionLayer& other) const;

 private:
  bool hasMotion() const;
};

}  // namespace tamrin
