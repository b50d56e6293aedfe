#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Media/FormatDescription.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/SampleBuffer.h"

namespace platform {

inline constexpr OSStatus kVTParameterErr = -12902;
inline constexpr OSStatus kVTInvalidSessionErr = -12903;
inline constexpr OSStatus kVTCouldNotFindVideoDecoderErr = -12906;
inline constexpr OSStatus kVTVideoDecoderBadDataErr = -12909;
inline constexpr OSStatus kVTVideoDecoderUnsupportedDataFormatErr = -12910;
inline constexpr OSStatus kVTVideoDecoderMalfunctionErr = -12911;

inline constexpr std::uint32_t kVTDecodeInfo_FrameDropped = 2;

// Decodes compressed video samples (H.264, HEVC 8/10-bit, VP9, ProRes) one at a time. Frames
// come out in presentation order, each through the handler given with its own sample, on the
// caller's thread during decodeFrame or finishDelayedFrames. Several pictures are decoded at
// once, so a frame can come out some samples after its own; finishDelayedFrames emits the rest.
// A sample that fails to decode gets its handler called with a non-zero status; a frame is
// never dropped silently. An error the decoder finds in a picture still in flight surfaces
// during a later call and is reported to that call's sample. Images may share the decoder's
// memory: treat them as read-only.
// Without destination attributes 8-bit pictures come as '420v' or '420f' by their range and
// deeper ones as 'x420'.
class DecompressionSession {
 public:
  using OutputHandler = std::function<void(OSStatus status, std::uint32_t infoFlags, std::shared_ptr<PixelBuffer> image,
                                           CMTime presentationTimeStamp, CMTime presentationDuration)>;

  // noErr and a session, or a status: kVTParameterErr (no description), kVTCouldNotFindVideoDecoderErr,
  // kVTVideoDecoderUnsupportedDataFormatErr (the configuration record is refused).
  static OSStatus create(std::shared_ptr<const FormatDescription> description,
                         std::optional<PixelBufferAttributes> destinationAttributes,
                         std::unique_ptr<DecompressionSession>* session);
  ~DecompressionSession();
  DecompressionSession(const DecompressionSession&) = delete;
  DecompressionSession& operator=(const DecompressionSession&) = delete;

  // Flags are accepted and ignored (decoding is always synchronous here).
  OSStatus decodeFrame(const SampleBuffer& sample, std::uint32_t decodeFlags, OutputHandler handler);
  // Emits every frame still held for reordering; the session stays usable.
  OSStatus finishDelayedFrames();
  OSStatus waitForAsynchronousFrames() { return valid() ? noErr : kVTInvalidSessionErr; }
  void invalidate();
  bool valid() const { return context_ != nullptr; }

 private:
  DecompressionSession() = default;
  OSStatus receive();
  struct Pending {
    CMTime pts;
    CMTime duration;
    OutputHandler handler;
  };
  struct Context;
  std::unique_ptr<Context> context_;
  std::map<std::int64_t, Pending> pending_;
  std::int64_t sequence_ = 0;
};

}  // namespace platform
