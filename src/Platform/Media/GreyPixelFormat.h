#pragma once

#include "Platform/Media/FourCharCode.h"

namespace platform {

// One 8-bit full-range grey plane: a decoded picture's luma (Y') alone, what motion is measured
// on. Readers make it without touching the chroma; the image layer does not read it.
inline constexpr FourCharCode kCVPixelFormatType_OneComponent8 = makeFourCharCode("L008");

}  // namespace platform
