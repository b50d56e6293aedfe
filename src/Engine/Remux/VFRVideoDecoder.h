#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Remux/MatroskaFile.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Media/PixelBuffer.h"

namespace tamrin {

// A decoded frame and its presentation time, exact as the track's ticks give it.
using DecodedFrameHandler = std::function<void(std::shared_ptr<platform::PixelBuffer> image, platform::CMTime pts)>;

// Puts decoded frames back into presentation order with a bounded window: a frame is handed on
// once more than `window` are held, the rest at drain(). Frames are handed on under the lock, so
// the handler is never entered twice at once. One per decode.
class ReorderSink {
 public:
  ReorderSink(std::int64_t window, DecodedFrameHandler emit) : window_(window), emit_(std::move(emit)) {}

  void insert(std::shared_ptr<platform::PixelBuffer> image, platform::CMTime pts);
  void drain();
  void markFailed();

  std::int64_t emitted() const;
  bool failed() const;
  bool orderViolated() const;

 private:
  void emitFirst();

  mutable std::mutex lock_;
  std::vector<std::pair<platform::CMTime, std::shared_ptr<platform::PixelBuffer>>> buffer_;
  const std::int64_t window_;
  const DecodedFrameHandler emit_;
  std::int64_t emitted_ = 0;
  bool failed_ = false;
  bool orderViolated_ = false;
  platform::CMTime lastEmittedPTS_ = platform::kCMTimeNegativeInfinity;
};

// Decodes a Matroska H.264 track with the platform's decompressor and hands every frame on in
// presentation order. Synchronous; no value on any failure (frames already handed on stay so).
namespace VFRVideoDecoder {

inline constexpr const char* h264CodecID = "V_MPEG4/ISO/AVC";
inline constexpr std::int64_t reorderWindow = 16;
inline constexpr std::size_t maxFrameBytes = 0x10000000;

// How many places the furthest frame is presented earlier than it is decoded (0 for none).
std::int64_t presentationReorderDepth(std::span<const std::int64_t> ptsDecodeOrder);

// The packets with data, in order, when there is one and none is over maxFrameBytes and their
// reordering fits the window; what is checked before a session is made.
std::optional<std::vector<const MatroskaPacket*>> admittedPackets(const std::vector<MatroskaPacket>& packets);

std::optional<std::int64_t> decode(const std::string& codecID, std::span<const std::uint8_t> codecPrivate,
                                   const std::vector<MatroskaPacket>& packets, std::int32_t tickTimescale,
                                   const DecodedFrameHandler& onFrame);

}  // namespace VFRVideoDecoder

}  // namespace tamrin
