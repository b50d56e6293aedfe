#pragma once

// Per-pixel formulas the filters use, for kernels of one's own that must agree with them.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace platform {

// A well-mixed 32-bit hash (lowbias32): the random generator's noise is made of it.
inline std::uint32_t noiseHash(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Soft light of colour s over colour d, both unpremultiplied: the soft-light blend mode's.
inline float softLight(float d, float s)
{
    if (s <= 0.5f) return d - (1 - 2 * s) * d * (1 - d);
    const float dd = d <= 0.25f ? ((16 * d - 12) * d + 4) * d : std::sqrt(std::max(d, 0.0f));
    return d + (2 * s - 1) * (dd - d);
}

} // namespace platform
