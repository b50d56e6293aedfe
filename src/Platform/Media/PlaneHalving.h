#pragma once

// An 8-bit plane at exactly half its width and height without the general scaler (a phone's 4K
// picture in a 1080 × 1920 reel): Lanczos-3 at that scale with the two outermost of its twelve
// taps on each side dropped, weighed in 64ths down and across and rounded once, the plane's edges
// repeated. Each half's sample stands for the 2 × 2 it covers, centred on them.

#include <cstddef>
#include <cstdint>

namespace platform::planeHalving {

// Whether rows take the form for AVX2 processors (SSE2 or the plain loop elsewhere); every form
// gives the same bytes.
bool vectorFormAvailable();

// The scratch values `halvedRow` needs for a half `width` samples wide.
std::size_t scratchSize(int width);

// Row `y` of the half (`width` × `height`) of `plane`, 2 · `width` × 2 · `height` samples with rows
// `stride` bytes apart, into `out`. `scratch` holds `scratchSize(width)` values.
void halvedRow(const std::uint8_t* plane, std::ptrdiff_t stride, int width, int height, int y, std::int16_t* scratch,
               std::uint8_t* out, bool allowVector = true);

}  // namespace platform::planeHalving
