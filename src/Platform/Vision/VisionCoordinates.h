#pragma once

#include "Platform/Geometry/CGRect.h"
#include "Platform/Geometry/CGSize.h"

namespace platform {

// The one crossing between the vision layer's normalised space (fractions of the frame, x from
// the left edge, y from the bottom edge) and image pixels (x from the left, y from the top row
// down), for a frame of `pixels`. Each is the other's inverse.
CGRect pixelRectFromNormalized(const CGRect& normalized, const CGSize& pixels) noexcept;
CGRect normalizedRectFromPixels(const CGRect& pixel, const CGSize& pixels) noexcept;

}  // namespace platform
