#pragma once

#include "Engine/Document/RGBColor.h"
#include "Engine/Document/Title.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/Image/Image.h"

namespace tamrin {

// The title model's image-side helpers; they live here so the document itself needs no image layer.

// The colour in sRGB with alpha 1.
platform::Color cgColor(const RGBColor& color);

// A rendered title image moved by the title's offset on a canvas of renderSize. Without an offset
// the very image given comes back (same recipe), so callers can tell nothing was added.
platform::Image offsetPlaced(const Title& title, const platform::Image& image,
                             const platform::CGSize& renderSize);

}  // namespace tamrin
