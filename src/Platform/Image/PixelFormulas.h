#pragma once

// Per-pixel formulas the filters use, for kernels of one's own that must agree with them.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace platform {

// A well-mixed 32-bit hash (lowbias32), of which the random generator's noise is made.
inline std::uint32_t noiseHash(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// The random generator's pixel in column ix of the row whose hash is noiseHash(row): its
// channels come of this value.
inline std::uint32_t randomPixel(std::int64_t ix, std::uint32_t rowHash)
{
    return noiseHash(static_cast<std::uint32_t>(ix) * 0x9E3779B1u ^ rowHash);
}

// Channel c (0…3) of a random generator's pixel: uniform in 0…1.
inline float randomChannel(std::uint32_t pixel, std::uint32_t c)
{
    return float(noiseHash(pixel + c * 0x85EBCA77u) >> 8) * (1.0f / 16777216.0f);
}

// Soft light of colour s over colour d, both unpremultiplied: the soft-light blend mode's.
inline float softLight(float d, float s)
{
    if (s <= 0.5f) return d - (1 - 2 * s) * d * (1 - d);
    const float dd = d <= 0.25f ? ((16 * d - 12) * d + 4) * d : std::sqrt(std::max(d, 0.0f));
    return d + (2 * s - 1) * (dd - d);
}

// One colour channel of a separable blend: source s (premultiplied, alpha as) over destination d
// (premultiplied, alpha ad), where `blended` is the blend of their unpremultiplied colours.
inline float separableComposite(float s, float as, float d, float ad, float blended)
{
    return s * (1 - ad) + d * (1 - as) + as * ad * blended;
}

} // namespace platform
