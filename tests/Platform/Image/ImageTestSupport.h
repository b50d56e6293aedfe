#pragma once

#include <array>
#include <vector>

#include "Platform/Image/Image.h"
#include "Platform/Image/RenderContext.h"

namespace imagetest {

using Pixel = std::array<float, 4>;

// A rendered region with pixel access in the platform's y-up coordinates.
struct Rendered {
    long x = 0, y = 0, width = 0, height = 0;
    std::vector<float> rgba;

    Pixel at(long px, long py) const
    {
        const long row = (y + height - 1) - py, col = px - x;
        const float* p = rgba.data() + (row * width + col) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

inline Rendered render(const platform::Image& image, long x, long y, long w, long h,
                       const platform::RenderContext& context = platform::RenderContext())
{
    return {x, y, w, h, context.renderRGBA(image, platform::CGRectMake(double(x), double(y), double(w), double(h)), std::nullopt)};
}

// A w×h image whose pixel (i, j) (y up) is fn(i, j), premultiplied values given directly.
template <typename F>
platform::Image makeImage(long w, long h, F fn)
{
    std::vector<float> data(static_cast<std::size_t>(w * h * 4));
    for (long j = 0; j < h; ++j)
        for (long i = 0; i < w; ++i) {
            const Pixel p = fn(i, j);
            float* d = data.data() + ((h - 1 - j) * w + i) * 4;
            for (int c = 0; c < 4; ++c) d[c] = p[static_cast<std::size_t>(c)];
        }
    return platform::Image::fromRGBA(w, h, std::move(data), std::nullopt);
}

inline platform::Image solid(long w, long h, Pixel p)
{
    return makeImage(w, h, [p](long, long) { return p; });
}

} // namespace imagetest
