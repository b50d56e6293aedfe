#pragma once

// Whether a video encoder for a codec exists here and opens at a size: what creating and
// discarding a hardware-only compression session answers on the platform. Every encoder here is
// software (libx264 for 'avc1', libx265 for 'hvc1'), so "hardware" means "this build's encoder".

#include <cstdint>

#include "Platform/Media/FourCharCode.h"

namespace platform {

enum class VideoEncoderProbeResult {
  opened,          // the encoder exists and opened at the size
  encoderMissing,  // no encoder for the codec in this build (or a codec we do not encode)
  refusedSize,     // the encoder exists but will not open at the size
};

// Opens and closes the encoder once; takes a moment (libx265 sets up its thread pools).
VideoEncoderProbeResult probeVideoEncoder(FourCharCode codecType, std::int32_t width, std::int32_t height);

}  // namespace platform
