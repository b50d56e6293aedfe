#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Engine/Remux/MatroskaFile.h"
#include "Engine/Remux/VFRVideoDecoder.h"
#include "Engine/Remux/VP9Config.h"
#include "Platform/Media/FormatDescription.h"

namespace tamrin {

// The VP9 decode keeps its frames by the AVC decoder's rules.
using VP9FrameSink = ReorderSink;

struct VP9PacketHeaders {
  std::vector<VP9FrameHeader> headers;
  bool operator==(const VP9PacketHeaders&) const = default;
};

// Decodes a WebM / Matroska VP9 track (Profile 0, 8-bit 4:2:0, BT.709 only) and hands every shown
// frame on in presentation order; hidden frames of superframes show nothing. Synchronous; no
// value on any failure.
namespace VP9VFRDecoder {

inline constexpr const char* vp9CodecID = "V_VP9";

// One timecode per shown frame (a packet with a hidden and a shown frame gives one).
std::optional<std::vector<std::int64_t>> visiblePTSTicks(const std::vector<MatroskaPacket>& packets);
std::optional<std::vector<VP9PacketHeaders>> parsedHeaders(const std::vector<const MatroskaPacket*>& packets);
std::shared_ptr<const platform::FormatDescription> makeFormatDescription(const VP9Config& config, std::int64_t width,
                                                                         std::int64_t height);

std::optional<std::int64_t> decode(const std::string& codecID, const std::optional<std::vector<std::uint8_t>>& codecPrivate,
                                   const std::optional<MatroskaColour>& colour, std::int64_t width, std::int64_t height,
                                   const std::vector<MatroskaPacket>& packets, std::int32_t tickTimescale,
                                   const DecodedFrameHandler& onFrame);

}  // namespace VP9VFRDecoder
}  // namespace tamrin
