/*
 * Maps a point through an affine transform, computing both results from the original x and y.
 */
#include "Platform/Geometry/CGPoint.h"

#include "Platform/Geometry/CGAffineTransform.h"

namespace platform {

CGPoint CGPoint::applying(const CGAffineTransform& t) const noexcept {
  return {t.a * x + t.c * y + t.tx, t.b * x + t.d * y + t.ty};
}

}  // namespace platform
