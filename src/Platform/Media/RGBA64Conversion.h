#pragma once

// Composed 16-bit RGBA ('l64r', premultiplied, alpha ignored for 4:2:0) to the formats readers
// hand out: 8-bit BGRA, and bi-planar Y′CbCr 4:2:0 in 8 bits (video or full range) or 10 bits
// (video range), without a general scaler. Integer arithmetic throughout: the row writers for
// AVX2 processors and the plain loops give the same bytes. Each chroma sample is the mean of the
// 2×2 pixels it covers (the last column or row of an odd size counts twice).

#include <cstddef>
#include <cstdint>

#include "Platform/Media/BGRAToYUV420.h"
#include "Platform/Media/FourCharCode.h"

namespace platform {
class PixelBuffer;
}

namespace platform::rgba64 {

// Whether rows take the AVX2 form (the plain loop elsewhere).
bool vectorFormAvailable();

// Whether `convert` writes this format.
bool isTargetFormat(FourCharCode format);

// Fixed-point weights for one 4:2:0 target, from its format and matrix (luma weights kr, kb).
struct YCbCrWeights {
    int yr, yg, yb, yOffset;
    int ur, ug, ub, vr, vg, vb, cOffset;
    int maximum;
    bool tenBit;
};
YCbCrWeights weightsFor(FourCharCode format, double kr, double kb);
// The weights for a buffer: its format and its matrix tag (the media layer's rule by height
// when untagged).
YCbCrWeights weightsFor(const PixelBuffer& buffer);

// `count` pixels of one 'l64r' row to BGRA.
void toBGRARow(const std::uint16_t* rgba, std::uint8_t* bgra, int count, bool allowVector = true);

// One pair of 'l64r' rows (the same row twice for an odd last row) to two luma rows and one
// interleaved chroma row, in bytes (8-bit) or 16-bit samples with the value in the high bits.
void toYCbCr420Rows(const std::uint16_t* row0, const std::uint16_t* row1, int width, const YCbCrWeights& weights,
                    std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* cbcr, bool allowVector = true);

// The same from rows of float R'G'B'A, keeping colours outside 0…1 that the format can hold (a
// Y'CbCr picture's saturated edges come back with their own luma rather than clipped to R'G'B'
// first), the samples held to the format's legal range. Within 0…1 the bytes are those of the
// 16-bit row written from these (each sample rounded to 1/65535) and converted.
void toYCbCr420Rows(const float* row0, const float* row1, int width, const YCbCrWeights& weights, std::uint8_t* y0,
                    std::uint8_t* y1, std::uint8_t* cbcr, bool allowVector = true);

// Converts a whole 'l64r' buffer of the destination's size into the destination (BGRA, '420v',
// '420f' or 'x420'), spreading rows over the shared worker pool. False when the pair is not one
// it converts.
bool convert(const PixelBuffer& source, PixelBuffer& destination, bool allowVector = true);

// The same pair of rows into three planes with the samples in the low bits (8-bit, or 16-bit
// samples for 10-bit weights), the form encoders take.
void toPlanarYCbCr420Rows(const std::uint16_t* row0, const std::uint16_t* row1, int width, const YCbCrWeights& weights,
                          std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* cb, std::uint8_t* cr,
                          bool allowVector = true);

// A whole 'l64r' buffer into planes of its size, spreading rows over the shared worker pool.
// False when the source is not 'l64r'.
bool convertToPlanar(const PixelBuffer& source, const YCbCrWeights& weights, const yuv420::Planes& out,
                     bool allowVector = true);

} // namespace platform::rgba64
