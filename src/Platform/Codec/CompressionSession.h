#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Codec/DecompressionSession.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Media/AssetWriterSettings.h"
#include "Platform/Media/FormatDescription.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/SampleBuffer.h"

namespace platform {

inline constexpr OSStatus kVTPropertyNotSupportedErr = -12900;
inline constexpr OSStatus kVTVideoEncoderMalfunctionErr = -12911;
inline constexpr OSStatus kVTCouldNotFindVideoEncoderErr = -12908;
inline constexpr OSStatus kVTFrameEncodingFailed = -12904;

inline constexpr const char* kVTCompressionPropertyKey_ProfileLevel = "ProfileLevel";
inline constexpr const char* kVTCompressionPropertyKey_RealTime = "RealTime";
inline constexpr const char* kVTCompressionPropertyKey_AllowFrameReordering = "AllowFrameReordering";
inline constexpr const char* kVTCompressionPropertyKey_Quality = "Quality";
inline constexpr const char* kVTCompressionPropertyKey_AverageBitRate = "AverageBitRate";
inline constexpr const char* kVTCompressionPropertyKey_MaxKeyFrameInterval = "MaxKeyFrameInterval";
inline constexpr const char* kVTCompressionPropertyKey_ExpectedFrameRate = "ExpectedFrameRate";
inline constexpr const char* kVTCompressionPropertyKey_ColorPrimaries = "ColorPrimaries";
inline constexpr const char* kVTCompressionPropertyKey_TransferFunction = "TransferFunction";
inline constexpr const char* kVTCompressionPropertyKey_YCbCrMatrix = "YCbCrMatrix";
inline constexpr const char* kVTCompressionPropertyKey_MasteringDisplayColorVolume = "MasteringDisplayColorVolume";
inline constexpr const char* kVTCompressionPropertyKey_ContentLightLevelInfo = "ContentLightLevelInfo";

inline constexpr std::uint32_t kVTEncodeInfo_FrameDropped = 2;

// Encodes pixel buffers to H.264 ('avc1', libx264) or HEVC ('hvc1', libx265, Main and Main10 with
// HDR10 metadata) samples: length-prefixed NAL units, the avcC/hvcC in the description, NotSync
// on frames that are not sync samples. Delay is bounded (at most 17 frames held). Every encodeFrame
// gets exactly one handler call: with its sample, with a failure status, or dropped. Handlers
// run on the calling thread during encodeFrame or completeFrames. Not thread-safe.
class CompressionSession {
 public:
  using OutputHandler =
      std::function<void(OSStatus status, std::uint32_t infoFlags, std::shared_ptr<SampleBuffer> sample)>;

  // noErr and a session, or kVTParameterErr (size outside 16…8192) or
  // kVTCouldNotFindVideoEncoderErr (a codec we do not encode). A hardware requirement in the
  // encoder settings is accepted and changes nothing: every encoder here is software.
  static OSStatus create(std::int32_t width, std::int32_t height, FourCharCode codecType,
                         const std::optional<VideoEncoderSpecification>& encoderSpecification,
                         std::unique_ptr<CompressionSession>* session);
  ~CompressionSession();
  CompressionSession(const CompressionSession&) = delete;
  CompressionSession& operator=(const CompressionSession&) = delete;

  // Before the first frame; kVTPropertyNotSupportedErr for an unknown key or a value of the
  // wrong type, kVTParameterErr afterwards.
  OSStatus setProperty(const std::string& key, const AttachmentValue& value);
  // kVTParameterErr when the encoder refuses the properties.
  OSStatus prepareToEncodeFrames();
  OSStatus encodeFrame(std::shared_ptr<PixelBuffer> image, const CMTime& presentationTime, const CMTime& duration,
                       OutputHandler handler);
  // Emits every frame held. The session stays usable: the encoder is drained and an identical
  // one takes over (its next frame a sync sample); kVTVideoEncoderMalfunctionErr when the new
  // one's parameter sets differ.
  OSStatus completeFrames(const CMTime& completeUntilPresentationTime = kCMTimeInvalid);
  void invalidate();
  bool valid() const { return !invalidated_; }

  // After the first frame (or prepareToEncodeFrames).
  std::shared_ptr<const FormatDescription> formatDescription() const { return description_; }
  // Frames handed in whose handler has not run yet.
  std::int64_t framesInFlight() const { return static_cast<std::int64_t>(pending_.size()); }

  struct Encoder;

 private:
  CompressionSession(std::int32_t width, std::int32_t height, FourCharCode codecType);
  OSStatus open(std::int32_t timescale);
  void deliver(void* packet);

  std::int32_t width_, height_;
  FourCharCode codecType_;
  VideoOutputSettings settings_;
  std::unique_ptr<Encoder> encoder_;
  std::shared_ptr<const FormatDescription> description_;
  std::vector<std::uint8_t> extradata_;
  struct Pending {
    CMTime pts;
    CMTime duration;
    OutputHandler handler;
  };
  std::map<std::int64_t, Pending> pending_;  // by encoder pts
  std::int32_t timescale_ = 0;
  bool invalidated_ = false;
};

// The encoder capability query: whether an encoder for the codec exists and opens at a size.
// noErr, kVTCouldNotFindVideoEncoderErr (no such encoder) or kVTParameterErr (it will not open
// at that size). Answers are cached per codec and size; tests replace the probe.
namespace EncoderCapability {
OSStatus probe(FourCharCode codecType, std::int32_t width, std::int32_t height);
// HEVC Main10 (libx265 at 10 bits) at the size.
bool supportsHEVCMain10(std::int32_t width, std::int32_t height);
// The profile levels an encoder answers for ("SupportedValueList" of ProfileLevel).
std::vector<std::string> supportedProfileLevels(FourCharCode codecType, std::int32_t width, std::int32_t height);
using Probe = std::function<OSStatus(FourCharCode codecType, std::int32_t width, std::int32_t height, bool main10)>;
// nullptr restores the real probe; the cache is cleared either way.
void setProbeForTesting(Probe probe);
}  // namespace EncoderCapability

}  // namespace platform
