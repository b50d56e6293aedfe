#include "Platform/Vision/VisionCoordinates.h"

namespace platform {

CGRect pixelRectFromNormalized(const CGRect& normalized, const CGSize& pixels) noexcept {
  const CGRect r = normalized.standardized();
  const double w = pixels.width, h = pixels.height;
  // The top edge in y-up terms (y + height) is the first row in y-down terms.
  return CGRectMake(r.origin.x * w, (1 - (r.origin.y + r.size.height)) * h, r.size.width * w, r.size.height * h);
}

CGRect normalizedRectFromPixels(const CGRect& pixel, const CGSize& pixels) noexcept {
  const CGRect r = pixel.standardized();
  const double w = pixels.width, h = pixels.height;
  return CGRectMake(r.origin.x / w, 1 - (r.origin.y + r.size.height) / h, r.size.width / w, r.size.height / h);
}

}  // namespace platform
