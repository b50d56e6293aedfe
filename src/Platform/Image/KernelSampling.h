#pragma once

// Inside the imaging layer only: the sharp sampling of a transform (`Image::Sampling::sharp`),
// for pictures drawn larger than their pixels, and the Lanczos kernel it shares with the
// Lanczos scaler.

#include <cstddef>

#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Image/ImageNode.h"

namespace platform::imaging {

// The Lanczos kernel with three lobes.
double lanczos3(double x);

// How many source pixels beyond a sample's own the sharp taps of a transform with this inverse
// read: three for a scale and shift, two for any other transform.
long sharpTapReach(const CGAffineTransform& inverse);

// The picture a sharp transform samples: float RGBA pixels in memory (row 0 the top row of
// `rect`), and the picture's own pixels and edges among them.
struct SharpSource {
    const unsigned char* base = nullptr;
    std::size_t bytesPerRow = 0;
    PixelRect rect;
    PixelRect pixels; // its edge pixels carry on under taps that reach beyond them
    CGRect extent;    // its edges
};

// Every pixel of `tile` sampled at its centre taken back through `t` onto the picture, times the
// share of the pixel that the picture's edges, taken through `t`, cover. `linearSpace`: the
// working space is linear, and ringing stays within the nearest taps' values; otherwise within
// 0…α.
void sampleSharp(const SharpSource& source, const CGAffineTransform& t, const Tile& tile, bool linearSpace);

} // namespace platform::imaging
