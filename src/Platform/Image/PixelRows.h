#pragma once

// Inside the imaging layer only: one row of a packed RGBA buffer to and from premultiplied floats.

#include <cstddef>
#include <cstdint>

#include "Platform/Media/FourCharCode.h"

namespace platform::imaging {

// BGRA (8-bit, premultiplied), l64r (16-bit little-endian), RGhA (half) and RGfA (float).
bool isReadableFormat(FourCharCode format);
bool isWritableFormat(FourCharCode format);
std::size_t bytesPerPixel(FourCharCode format);

void readRow(FourCharCode format, const std::uint8_t* src, float* rgba, std::size_t count);
// The integer formats clamp to 0…1 and round; the float ones keep every value.
void writeRow(FourCharCode format, const float* rgba, std::uint8_t* dst, std::size_t count);

float halfToFloat(std::uint16_t h);
std::uint16_t floatToHalf(float f);

} // namespace platform::imaging
