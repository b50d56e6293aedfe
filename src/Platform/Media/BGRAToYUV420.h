#pragma once

// 8-bit BGRA (full-range R′G′B′, alpha ignored) to 8-bit planar Y′CbCr 4:2:0 in video range, the
// encoders' usual input, without a general scaler: each chroma sample is the mean of the 2×2
// pixels it covers (the last column or row of an odd size counts twice).

#include <cstddef>
#include <cstdint>

namespace platform::yuv420 {

struct Planes {
    std::uint8_t* y;
    std::size_t yBytesPerRow;
    std::uint8_t* cb;
    std::size_t cbBytesPerRow;
    std::uint8_t* cr;
    std::size_t crBytesPerRow;
};

// Luma weights kr, kb of the target matrix (BT.709: 0.2126, 0.0722).
struct Matrix {
    double kr, kb;
};

// Whether conversions take the form for AVX2 processors (the plain loop elsewhere); both give
// the same bytes.
bool vectorFormAvailable();

// Converts rows 0…height−1 of `bgra`, spreading pairs of rows over the shared worker pool.
// `allowVector` false keeps the plain loop (for comparing the two forms).
void fromBGRA(const std::uint8_t* bgra, std::size_t bgraBytesPerRow, int width, int height, Matrix matrix,
              const Planes& out, bool allowVector = true);

} // namespace platform::yuv420
