/*
 * Computes how far a title must shift to stay on an object tracked in the clip it is pinned to.
 * translation() first rejects frames that cannot be followed, then turns composition time into
 * source time and projects the tracked point and its anchor position through pointTransform(),
 * which flattens the chain built by spatialChain(). Source time selects the stabilization and the
 * tracked offset, while composition time selects the clip's geometry, so the two must be passed as
 * a matching pair. One suspension snapshot serves both projections.
 */
#include "Engine/Compositor/PinnedTitleProjection.h"

#include <cmath>

#include "Engine/Timeline/TimeMath.h"

namespace tamrin::PinnedTitleProjection {

namespace {

using platform::CGAffineTransform;
using platform::CGPoint;
using platform::CMTime;

const CMTime kZero = platform::kCMTimeZero;

// Orientation: the preferred transform is defined with the origin at the top left, so the raw and
// display frames are mirrored in y around it.
struct Orientation {
  CGAffineTransform toDisplay;
  platform::CGSize displaySize;
};

Orientation orientation(const CGAffineTransform& preferred, const platform::CGSize& rawSize) {
  if (preferred == CGAffineTransform::identity()) return {CGAffineTransform::identity(), rawSize};
  const platform::CGRect box = platform::CGRectMake(0, 0, rawSize.width, rawSize.height).applying(preferred);
  const platform::CGSize display{std::fabs(box.width()), std::fabs(box.height())};
  const CGAffineTransform flipRaw{1, 0, 0, -1, 0, rawSize.height};
  const CGAffineTransform flipDisplay{1, 0, 0, -1, 0, display.height};
  // Flips to a top-left origin, applies the preferred transform, then flips back using the display
  // height. For a 1920x1080 frame and the quarter turn {0, 1, -1, 0, 1080, 0}, the display is
  // 1080x1920 and raw (0, 0) goes through (0, 1080) and (0, 0) to (0, 1920).
  return {flipRaw.concatenating(preferred).concatenating(flipDisplay), display};
}

}  // namespace

bool SpatialChain::cropsAnything() const {
  return !(cropRect == platform::CGRectMake(0, 0, displaySize.width, displaySize.height));
}

SpatialChain spatialChain(const PinnedBaseLayerRef& base, const platform::CGSize& rawSize,
                          const platform::CGSize& renderSize, const CMTime& atSource, const CMTime& atComposition,
                          const CropSuspensionState& suspension) {
  CGAffineTransform stabilization = CGAffineTransform::identity();
  if (base.stabilization && !base.stabilization->isIdentity())
    stabilization = base.stabilization->affine(atSource, rawSize);
  const Orientation oriented = orientation(base.sourceTransform, rawSize);

  SpatialChain chain;
  // Stabilization is computed for the raw frame size, so it has to come before the orientation.
  chain.toDisplay = stabilization.concatenating(oriented.toDisplay);
  chain.displaySize = oriented.displaySize;
  const ClipTransform geometry = suspension.displayedGeometry(base, atComposition);
  chain.toRender = geometry.isIdentity()
                       ? CGAffineTransform::identity()
                       : geometry.cropNormalization(chain.displaySize)
                             .concatenating(geometry.affine(chain.displaySize, renderSize));
  // Taken from the geometry after suspension, so a suspended crop does not reach this rectangle.
  chain.cropRect = geometry.cropRect(chain.displaySize);
  return chain;
}

CGAffineTransform pointTransform(const PinnedBaseLayerRef& base, const platform::CGSize& rawSize,
                                 const platform::CGSize& renderSize, const CMTime& atSource,
                                 const CMTime& atComposition, const CropSuspensionState& suspension) {
  return spatialChain(base, rawSize, renderSize, atSource, atComposition, suspension).combined();
}

CGAffineTransform translation(const TitleTrackingContext& context, const CMTime& t,
                              const platform::CMTimeRange& titleRange, const platform::CGSize& renderSize,
                              const CropSuspensionState& suspension) {
  const PinnedBaseLayerRef& base = context.base;
  const platform::CMTimeRange& clip = base.clipTimeRange;
  const platform::CMTimeRange overlap = TimeMath::intersection(titleRange, clip);
  if (!overlap.isValid() || platform::CMTimeCompare(overlap.duration, kZero) <= 0)
    return CGAffineTransform::identity();
  if (platform::CMTimeCompare(t, clip.start) < 0) return CGAffineTransform::identity();

  // Inside the clip only an instruction that shows the base moves the title; after the clip's end
  // the position at its end holds, whichever instruction is drawing.
  CMTime shown = t;
  // The clip's end is exclusive: a frame exactly at the end already takes the holding branch,
  // where activeInInstruction is not consulted.
  if (platform::CMTimeCompare(t, clip.end()) < 0) {
    if (!context.activeInInstruction) return CGAffineTransform::identity();
  } else {
    shown = clip.end();
  }

  const CMTime source = base.sourceTime(shown);
  // Tested after the clamp to the clip's end, so an anchor later than the source time shown there
  // leaves the title unmoved in every frame that follows.
  if (platform::CMTimeCompare(source, context.anchorSourcePTS) < 0) return CGAffineTransform::identity();
  // Without a tracked offset the title can still follow the clip's own movement, since the two
  // projections below are taken at different moments.
  const TrackedOffset offset = context.path.offset(source).value_or(TrackedOffset{0, 0});
  const CMTime anchorPlaced = base.placedTime(context.anchorSourcePTS);

  const CGAffineTransform now =
      pointTransform(base, context.rawSize, renderSize, source, shown, suspension);
  const CGAffineTransform atAnchor =
      pointTransform(base, context.rawSize, renderSize, context.anchorSourcePTS, anchorPlaced, suspension);

  const double w = context.rawSize.width;
  const double h = context.rawSize.height;
  const double kx = context.roi.centerX();
  const double ky = context.roi.centerY();
  // The region's centre and the offset are fractions of the raw size. With 1920x1080, centre (0.5,
  // 0.5), dx 0.1, dy 0 and both transforms the identity, the points are (1152, 540) and (960,
  // 540), so the title moves by (192, 0).
  const CGPoint tracked = CGPoint{w * (kx + offset.dx), h * (ky + offset.dy)}.applying(now);
  const CGPoint anchored = CGPoint{w * kx, h * ky}.applying(atAnchor);
  return CGAffineTransform::makeTranslation(tracked.x - anchored.x, tracked.y - anchored.y);
}

}  // namespace tamrin::PinnedTitleProjection

namespace tamrin {

platform::CGAffineTransform TitleTrackingContext::translation(const platform::CMTime& t,
                                                              const platform::CMTimeRange& titleRange,
                                                              const platform::CGSize& renderSize,
                                                              const CropSuspensionState& suspension) const {
  // PinnedTitleProjection.h already includes the context's header, so calling the projection from
  // that header would need a circular include.
  return PinnedTitleProjection::translation(*this, t, titleRange, renderSize, suspension);
}

}  // namespace tamrin
