#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Geometry/CGRect.h"
#include "Platform/Image/ColorSpace.h"
#include "Platform/Image/Image.h"
#include "Platform/Image/RenderContext.h"

namespace platform {

// An 8-bit premultiplied RGBA bitmap, top row first, with the space its values are in: what
// text drawing, stills and PNG files exchange with image recipes.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    ColorSpace space = ColorSpace::sRGB();

    // Transparent; throws `ImageError` for a size outside 1…65536.
    static Bitmap transparent(int width, int height, const ColorSpace& space);

    // The bitmap as an image with extent (0, 0, width, height).
    Image image() const;

    // `bounds` of an image rendered into a bitmap in `space` (values clamp to 0…1).
    static Bitmap rendered(const RenderContext& context, const Image& image, const CGRect& bounds,
                           const ColorSpace& space);

    bool operator==(const Bitmap&) const = default;
};

} // namespace platform
