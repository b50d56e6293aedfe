#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Engine/Color/HDRToneMap.h"
#include "Engine/Remux/MatroskaFile.h"
#include "Engine/Remux/VFRVideoDecoder.h"
#include "Platform/Media/PixelBuffer.h"

// Decodes Matroska HEVC by wrapping its packets, unchanged, into a constant-rate intermediate
// movie (our MP4 writer), reading that back through the platform's asset reader, and handing
// every frame on, conformed by the frame renderer, with its true Matroska presentation time.
// The movie lives in our private temporary folder for the length of one call. Synchronous; no
// value when the stream does not decode (frames may already have been handed on).
namespace tamrin::HEVCVFRDecoder {

inline constexpr const char* hevcCodecID = "V_MPEGH/ISO/HEVC";
// Files named "tamrin-hevcvfr-<UUID>.mov".
inline constexpr const char* intermediatePrefix = "tamrin-hevcvfr-";

using NativeImageObserver = std::function<void(const std::shared_ptr<platform::PixelBuffer>& image)>;

std::optional<std::int64_t> decode(const std::string& codecID, std::span<const std::uint8_t> codecPrivate,
                                   const MatroskaVideoMeta& video, const std::vector<MatroskaPacket>& packets,
                                   std::int32_t tickTimescale, const std::optional<HDRToneMap>& hdr,
                                   const NativeImageObserver& nativeImageObserver, const DecodedFrameHandler& onFrame);

// The intermediate movie of these packets (empty when the writer refuses them).
std::vector<std::uint8_t> buildIntermediateMOV(std::span<const std::uint8_t> codecPrivate, std::int64_t width,
                                               std::int64_t height, const std::vector<const MatroskaPacket*>& frames,
                                               std::int32_t scale);

}  // namespace tamrin::HEVCVFRDecoder
