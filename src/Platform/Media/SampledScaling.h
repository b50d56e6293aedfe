#pragma once

// Inside the media layer only: a part of an 8-bit Y'CbCr 4:2:0 or 4:4:4 picture placed to a fraction of a
// pixel (a picture that zooms or moves), brought in one resampling to whole pixels of the size it
// is drawn at, in 4:4:4 of its own Y'CbCr, so that the compositor moves it by whole pixels rather
// than resampling it a second time. Luma and chroma take the bicubic kernel the reader's scaler
// takes (B = 0, C = 0.6), chroma from where the picture sites it; taps past the picture read its
// edge samples.

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

#include "Platform/Geometry/CGRect.h"
#include "Platform/Media/ColorTags.h"
#include "Platform/Media/FFmpegDecoder.h"
#include "Platform/Media/PixelBuffer.h"

namespace platform::sampledScaling {

// Whether the frame is one `scale` takes: 8-bit planar 4:4:4, or 4:2:0 of even sides, its planes
// aligned as a decoder leaves them.
bool takes(const AVFrame& frame);

// `sampled`, a rectangle of the frame from its top left in its pixels (it may reach past the
// frame's edges), onto all of `out`, a 'y444' or 'f444' buffer of the frame's range. False where
// the scaler refuses the pair.
bool scale(const AVFrame& frame, const CGRect& sampled, PixelBuffer& out);

// Whether the frame is one `scaledPlanes` takes: planar Y'CbCr of 8 to 16 bits, 4:2:0, 4:2:2 or
// 4:4:4, whole chroma samples across and down, its planes aligned as a decoder leaves them.
bool takesPlanes(const AVFrame& frame);

// `sampled` onto a 4:4:4 frame of its own of `width` × `height`, 16-bit for a deeper frame, with
// the frame's colour and its matrix named (an untagged one's by the frame's own height); nullptr
// where the scaler refuses it. For a converter to take into another format at that size.
FramePtr scaledPlanes(const AVFrame& frame, const ColorTags& container, const CGRect& sampled, int width, int height);

// One row of Cb and one of Cr into a row of CbCr pairs.
void interleaveRow(const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* out, int pairs);

}  // namespace platform::sampledScaling
