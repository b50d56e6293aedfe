#pragma once

#include <optional>

#include "Engine/Document/ClipMask.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Image/Image.h"

namespace tamrin {

// The mask of a shape-wipe transition: the clip mask's alpha ramp swept across the frame (a
// linear mask) or grown from nothing to cover it (a radial one) as the progress runs 0…1.
namespace ShapeWipe {

// A centred radial mask of radii 0.35, softness 0.25, not inverted.
ClipMask defaultMask();
// The mask when present and valid, else the default.
ClipMask authored(const std::optional<ClipMask>& mask);
// Cropped to the extent; nothing for a non-finite progress, an extent without positive finite
// size, or a radial mask that has not yet begun to grow.
std::optional<platform::Image> mask(const ClipMask& mask, double progress, const platform::CGRect& extent);

}  // namespace ShapeWipe

}  // namespace tamrin
