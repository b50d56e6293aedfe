#pragma once

#include <optional>

#include "Engine/Document/ClipMask.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Image/Image.h"

namespace tamrin {

// A clip mask as an alpha image over a frame's extent, and the blend through it.
namespace ClipMaskImage {

// The mask's alpha for a frame occupying `extent`, not cropped (the gradients are infinite).
// Nothing for an invalid mask, an empty or non-finite extent, or a radial mask without size.
std::optional<platform::Image> uncroppedAlphaRamp(const ClipMask& mask, const platform::CGRect& extent);

// The same cropped to the extent.
std::optional<platform::Image> alphaRamp(const ClipMask& mask, const platform::CGRect& extent);

// The image where the mask is opaque, the background where it is transparent, mixed between.
// The background itself when the blend cannot be made.
platform::Image blend(const platform::Image& image, const platform::Image& background, const platform::Image& mask);

} // namespace ClipMaskImage

} // namespace tamrin
