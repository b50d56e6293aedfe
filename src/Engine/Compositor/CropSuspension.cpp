/*
 * Evaluates a source's geometry at one moment, then removes the crop if that clip is suspended.
 */
#include "Engine/Compositor/CropSuspension.h"

namespace tamrin {

ClipTransform CropSuspensionState::displayedGeometry(const ClipGeometrySource& source, const platform::CMTime& t) const {
  const ClipTransform& start = source.geometryTransform();
  const auto& end = source.geometryTransformEnd();
  const auto& keys = source.geometryTransformKeyframes();
  const platform::CMTimeRange& range = source.geometryClipTimeRange();
  ClipTransform geometry = start;
  if (keys && !keys->isEmpty()) {
    geometry = keys->sample(platform::CMTimeSubtract(t, range.start)).value_or(start);
  } else if (end) {
    const double duration = platform::CMTimeGetSeconds(range.duration);
    // A clip from 2 s lasting 4 s gives u = 0.25 at 3 s; an empty clip uses u = 0 instead of
    // dividing by zero.
    const double u = duration > 0 ? platform::CMTimeGetSeconds(platform::CMTimeSubtract(t, range.start)) / duration : 0.0;
    geometry = ClipTransform::lerp(start, *end, u);
  }
  if (suspends(source.geometryClipID())) {
    // Cleared after interpolation, so a keyframed crop cannot bring it back.
    geometry.cropLeft = geometry.cropRight = geometry.cropTop = geometry.cropBottom = 0;
    geometry.cropAspect.reset();
  }
  return geometry;
}

}  // namespace tamrin
