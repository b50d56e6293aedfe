#pragma once

// Inside the media layer only: how each pixel format lies in memory and which FFmpeg format it is.

#include <cstddef>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "Platform/Media/FourCharCode.h"

namespace platform {

struct PixelFormatInfo {
  FourCharCode code;
  AVPixelFormat avFormat;    // AV_PIX_FMT_NONE where FFmpeg has no packed equivalent
  int planeCount;
  // Per pixel of plane 0; per CbCr pair of plane 1, or per sample of planes 1 and 2 where Cb and
  // Cr have planes of their own.
  int bytesPerSample[3];
  bool halfChroma;           // plane 1 is subsampled 2×2
};

const PixelFormatInfo* pixelFormatInfo(FourCharCode code);
const PixelFormatInfo* pixelFormatInfo(AVPixelFormat format);

struct PlaneLayout {
  std::size_t offset[3]{};
  std::size_t bytesPerRow[3]{};
  std::size_t totalBytes = 0;
};

// Where every row of every plane starts: a multiple of this many bytes.
inline constexpr std::size_t kPixelRowAlignment = 64;

// Rows aligned to kPixelRowAlignment, with SIMD padding after the last plane.
PlaneLayout planeLayout(const PixelFormatInfo& info, int width, int height);

}  // namespace platform
