/*
 * Maps a size through only the four linear coefficients of an affine transform.
 */
#include "Platform/Geometry/CGSize.h"

#include "Platform/Geometry/CGAffineTransform.h"

namespace platform {

CGSize CGSize::applying(const CGAffineTransform& t) const noexcept {
  return {t.a * width + t.c * height, t.b * width + t.d * height};
}

}  // namespace platform
