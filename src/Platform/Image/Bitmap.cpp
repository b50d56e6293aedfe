/*
 * Converts between 8-bit bitmaps and float images: bytes are scaled by 1/255 on the way into an
 * image, and a rendered image's floats are clamped and rounded back to bytes.
 */
#include "Platform/Image/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Platform/Image/ImageError.h"

namespace platform {

Bitmap Bitmap::transparent(int width, int height, const ColorSpace& space)
{
    if (width < 1 || height < 1 || width > 65536 || height > 65536)
        throw ImageError(ImageError::Code::invalidSize, std::to_string(width) + "×" + std::to_string(height));
    // The cast comes first so that the whole product is in size_t; 65536 × 65536 × 4 would
    // overflow an int.
    return {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 0), space};
}

Image Bitmap::image() const
{
    std::vector<float> px(rgba.size());
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = rgba[i] * (1.0f / 255.0f);
    return Image::fromRGBA(width, height, std::move(px), space);
}

Bitmap Bitmap::rendered(const RenderContext& context, const Image& image, const CGRect& bounds, const ColorSpace& space)
{
    const std::vector<float> px = context.renderRGBA(image, bounds, space);
    const CGRect r = bounds.standardized();
    Bitmap out{static_cast<int>(std::lround(r.size.width)), static_cast<int>(std::lround(r.size.height)), {}, space};
    out.rgba.resize(px.size());
    // Adding 0.5 before the truncating cast rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
    for (std::size_t i = 0; i < px.size(); ++i)
        out.rgba[i] = static_cast<std::uint8_t>(std::clamp(px[i], 0.0f, 1.0f) * 255.0f + 0.5f);
    return out;
}

} // namespace platform
