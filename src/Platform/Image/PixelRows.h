#pragma once

// Inside the imaging layer only: one row of a packed RGBA buffer to and from premultiplied floats.

#include <cstddef>
#include <cstdint>

#include "Platform/Media/FourCharCode.h"

namespace platform {
struct ColorSpace;
}

namespace platform::imaging {

// BGRA (8-bit, premultiplied), l64r (16-bit little-endian), RGhA (half) and RGfA (float).
bool isReadableFormat(FourCharCode format);
bool isWritableFormat(FourCharCode format);
std::size_t bytesPerPixel(FourCharCode format);

void readRow(FourCharCode format, const std::uint8_t* src, float* rgba, std::size_t count);
// The integer formats clamp to 0…1 and round; the float ones keep every value.
void writeRow(FourCharCode format, const float* rgba, std::uint8_t* dst, std::size_t count);

// One 'l64r' row coded in `from` (PQ or HLG) read straight into the linear `to` of the same
// primaries: each code decoded by an exact table of its own, as reading the row and converting it
// gives. False for another pair, or a row with a pixel not opaque (part of it may be written:
// read it the usual way then).
bool readLinearRow(const std::uint8_t* src, const ColorSpace& from, const ColorSpace& to, float* rgba, std::size_t count);

float halfToFloat(std::uint16_t h);
std::uint16_t floatToHalf(float f);

} // namespace platform::imaging
