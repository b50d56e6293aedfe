#pragma once

#include <optional>

#include "Engine/Document/ClipTransform.h"
#include "Engine/Document/KeyframeTrack.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// Anything placed on the canvas with a clip's geometry: a composition layer, or the base clip a
// pinned title follows. Read-only.
class ClipGeometrySource {
 public:
  virtual ~ClipGeometrySource() = default;
  virtual std::optional<platform::UUID> geometryClipID() const = 0;
  virtual const ClipTransform& geometryTransform() const = 0;
  virtual const std::optional<ClipTransform>& geometryTransformEnd() const = 0;
  virtual const std::optional<KeyframeTrack<ClipTransform>>& geometryTransformKeyframes() const = 0;
  virtual const platform::CMTimeRange& geometryClipTimeRange() const = 0;
};

}  // namespace tamrin
