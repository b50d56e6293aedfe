/*
 * Decodes a whole VP9 track through a platform decompression session, after checking from the
 * headers that the stream is one it accepts. Packets are filtered and parsed first, then the
 * container's configuration is reconciled with the frames, and only then are a format description
 * and a session created. Samples go in by packet order and decoded images come back through a
 * callback into a reorder sink, which passes them to the caller's handler. The number of frames
 * handed on must equal the number of visible headers counted beforehand, otherwise the result is
 * empty.
 */
#include "Engine/Remux/VP9VFRDecoder.h"

#include <algorithm>
#include <limits>

#include "Engine/Remux/PassthroughRemuxer.h"
#include "Engine/Remux/RemuxError.h"
#include "Platform/Codec/DecompressionSession.h"
#include "Platform/Codec/SupplementalDecoder.h"
#include "Platform/Media/FormatDescriptionCreation.h"

namespace tamrin::VP9VFRDecoder {

// Ticks stay in packet order and are not sorted. Empty packets are skipped, but one unreadable
// packet voids the whole result. Two visible frames in one packet repeat its timecode.
std::optional<std::vector<std::int64_t>> visiblePTSTicks(const std::vector<MatroskaPacket>& packets) {
  std::vector<std::int64_t> ticks;
  for (const auto& packet : packets) {
    if (packet.data.empty()) continue;
    const auto headers = VP9FrameHeader::parsePacket(packet.data);
    if (!headers) return std::nullopt;
    for (const auto& header : *headers)
      if (header.isVisible()) ticks.push_back(packet.timecode);
  }
  return ticks;
}

// Entry i of the result belongs to packets[i], and decode pairs the two by index. For that reason
// an empty packet is not skipped here but fails the call, so callers filter such packets out
// first.
std::optional<std::vector<VP9PacketHeaders>> parsedHeaders(const std::vector<const MatroskaPacket*>& packets) {
  std::vector<VP9PacketHeaders> all;
  all.reserve(packets.size());
  for (const auto* packet : packets) {
    auto headers = VP9FrameHeader::parsePacket(packet->data);
    if (!headers || headers->empty()) return std::nullopt;
    all.push_back({std::move(*headers)});
  }
  return all;
}

// The colour extensions are fixed to BT.709 whatever config says, while the vpcC atom carries
// config's own codes. The two agree only for a config whose three colour codes are 1, which decode
// ensures.
std::shared_ptr<const platform::FormatDescription> makeFormatDescription(const VP9Config& config, std::int64_t width,
                                                                         std::int64_t height) {
  // Registration comes ahead of everything else so that a supplemental VP9 decoder, where the
  // platform offers one, is in place before a session is created from this format.
  platform::VTRegisterSupplementalVideoDecoderIfAvailable(platform::kCMVideoCodecType_VP9);
  platform::FormatDescriptionExtensions extensions;
  extensions.values[platform::kCMFormatDescriptionExtension_FormatName] = std::string("vp09");
  extensions.values[platform::kCMFormatDescriptionExtension_Depth] = std::int64_t{24};
  extensions.values[platform::kCVImageBufferColorPrimariesKey] = std::string(platform::kCVImageBufferColorPrimaries_ITU_R_709_2);
  extensions.values[platform::kCVImageBufferTransferFunctionKey] =
      std::string(platform::kCVImageBufferTransferFunction_ITU_R_709_2);
  extensions.values[platform::kCVImageBufferYCbCrMatrixKey] = std::string(platform::kCVImageBufferYCbCrMatrix_ITU_R_709_2);
  extensions.values[platform::kCMFormatDescriptionExtension_FullRangeVideo] = config.videoFullRangeFlag;
  extensions.values[platform::kCMFormatDescriptionExtension_BitsPerComponent] = std::int64_t{config.bitDepth};
  const auto payload = config.vpcCPayload();
  extensions.sampleDescriptionExtensionAtoms["vpcC"].assign(payload.begin(), payload.end());
  // Narrowing alone would wrap a dimension beyond 32 bits into an unrelated value, so it is pinned
  // to the nearest limit.
  const auto clamp = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
  };
  std::shared_ptr<const platform::FormatDescription> format;
  if (platform::CMVideoFormatDescriptionCreate(platform::kCMVideoCodecType_VP9, clamp(width), clamp(height), extensions,
                                               &format) != platform::noErr)
    return nullptr;
  return format;
}

namespace {
// Invalidates the session on every way out of decode, early returns included. It holds a reference
// to the owning pointer, so it must be declared after that pointer and thus destroyed before it.
struct SessionGuard {
  std::unique_ptr<platform::DecompressionSession>& session;
  ~SessionGuard() {
    if (session) session->invalidate();
  }
};
}  // namespace

std::optional<std::int64_t> decode(const std::string& codecID, const std::optional<std::vector<std::uint8_t>>& codecPrivate,
                                   const std::optional<MatroskaColour>& colour, std::int64_t width, std::int64_t height,
                                   const std::vector<MatroskaPacket>& packets, std::int32_t tickTimescale,
                                   const DecodedFrameHandler& onFrame) {
  // A prefix match: "V_VP9" followed by further characters is accepted too.
  if (codecID.rfind(vp9CodecID, 0) != 0 || width <= 0 || height <= 0) return std::nullopt;
  std::vector<const MatroskaPacket*> kept;
  for (const auto& packet : packets) {
    if (packet.data.empty()) continue;
    if (packet.data.size() > VFRVideoDecoder::maxFrameBytes) return std::nullopt;
    // Points into the caller's vector, which must stay unchanged for the length of the call.
    kept.push_back(&packet);
  }
  if (kept.empty()) return std::nullopt;
  const auto headers = parsedHeaders(kept);
  if (!headers) return std::nullopt;
  // parsedHeaders refuses an empty header list and kept is not empty, so both front() calls are
  // valid.
  const VP9FrameHeader& lead = headers->front().headers.front();

  const bool hasPrivate = codecPrivate && !codecPrivate->empty();
  VP9Config config;
  if (hasPrivate) {
    try {
      config = VP9Config::parseCodecPrivate(*codecPrivate, colour);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    if (config.profile != lead.profile) return std::nullopt;
  } else {
    config = VP9Config::defaults(colour);
  }
  // The first key frame is the reference because only key frames carry colour fields. With no key
  // frame the lead header stays, its optional fields are absent, and the configuration's values
  // stand.
  const VP9FrameHeader* reference = &lead;
  bool foundKey = false;
  for (const auto& packet : *headers) {
    for (const auto& header : packet.headers) {
      if (header.profile != lead.profile) return std::nullopt;
      if (!header.isRec709CompatibleColorSpace()) return std::nullopt;
      // frameType is absent for a frame that shows an existing one, and an absent optional does
      // not equal 0.
      if (!foundKey && header.frameType == 0) reference = &header, foundKey = true;
    }
  }
  std::uint8_t bitDepth = config.bitDepth, chroma = config.chromaSubsampling;
  // A CodecPrivate must agree with the key frame on bit depth; without one, the key frame's values
  // replace the defaults. Subsampling is compared for profiles 1 and 3 only: a profile 0 header
  // yields 1, while the container may also say 0, another 4:2:0 siting, and that choice is kept.
  if (hasPrivate) {
    if (reference->bitDepth && *reference->bitDepth != config.bitDepth) return std::nullopt;
    if ((lead.profile == 1 || lead.profile == 3) && reference->chromaSubsampling &&
        *reference->chromaSubsampling != config.chromaSubsampling)
      return std::nullopt;
  } else {
    bitDepth = reference->bitDepth.value_or(config.bitDepth);
    chroma = reference->chromaSubsampling.value_or(config.chromaSubsampling);
  }
  // For range the key frame wins over the container, even when a CodecPrivate is present.
  const bool fullRange = reference->videoFullRangeFlag.value_or(config.videoFullRangeFlag);
  if (lead.profile != 0 || bitDepth != 8 || chroma > 1 || config.colourPrimaries != 1 ||
      config.transferCharacteristics != 1 || config.matrixCoefficients != 1)
    return std::nullopt;

  // Built in decode order. It serves twice: to refuse a stream whose reordering exceeds the sink's
  // window before a session exists, and as the expected frame count at the end.
  std::vector<std::int64_t> shown;
  for (std::size_t i = 0; i < kept.size(); ++i)
    for (const auto& header : (*headers)[i].headers)
      if (header.isVisible()) shown.push_back(kept[i]->timecode);
  if (shown.empty() || VFRVideoDecoder::presentationReorderDepth(shown) > VFRVideoDecoder::reorderWindow)
    return std::nullopt;

  // The colour codes are left at their defaults of 1, the very values the check above demanded of
  // config.
  VP9Config described;
  described.profile = 0;
  described.level = config.level;
  described.bitDepth = 8;
  described.chromaSubsampling = chroma;
  described.videoFullRangeFlag = fullRange;
  const auto format = makeFormatDescription(described, width, height);
  if (!format) return std::nullopt;

  // Hardware decoding is asked for where the platform has it, never required; frames come as
  // 8-bit video-range 4:2:0 at the track's size.
  platform::PixelBufferAttributes destination;
  destination.pixelFormatType = platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
  destination.width = static_cast<int>(std::min<std::int64_t>(width, std::numeric_limits<int>::max()));
  destination.height = static_cast<int>(std::min<std::int64_t>(height, std::numeric_limits<int>::max()));
  std::unique_ptr<platform::DecompressionSession> session;
  if (platform::DecompressionSession::create(format, destination, &session) != platform::noErr || !session)
    return std::nullopt;
  SessionGuard guard{session};

  VP9FrameSink sink(VFRVideoDecoder::reorderWindow, onFrame);
  // A timescale of zero or less is replaced by 1, so the times built from it have a positive
  // scale.
  const std::int32_t timescale = tickTimescale > 1 ? tickTimescale : 1;
  const auto handler = [&sink](platform::OSStatus status, std::uint32_t infoFlags, std::shared_ptr<platform::PixelBuffer> image,
                               platform::CMTime pts, platform::CMTime) {
    if (status != platform::noErr || (infoFlags & platform::kVTDecodeInfo_FrameDropped)) {
      sink.markFailed();
      return;
    }
    // A callback without an image or a valid time adds nothing and sets no failure here; the final
    // count comparison catches the shortfall.
    if (image && pts.isValid()) sink.insert(std::move(image), pts);
  };
  for (std::size_t i = 0; i < kept.size(); ++i) {
    std::shared_ptr<platform::SampleBuffer> sample;
    try {
      // The index rises by one per packet while timecodes may go back: timecodes 0, 80, 40 are
      // sent with indexes 0, 1, 2. The timecode is what orders the output.
      sample = PassthroughRemuxer::makeSampleBuffer(kept[i]->data, format, platform::CMTimeMake(static_cast<std::int64_t>(i), timescale),
                                                    platform::CMTimeMake(kept[i]->timecode, timescale),
                                                    platform::kCMTimeInvalid, kept[i]->isKeyframe);
    } catch (const RemuxError&) {
      return std::nullopt;
    }
    if (session->decodeFrame(*sample, 0, handler) != platform::noErr) return std::nullopt;
  }
  // The order matters: delayed frames are pushed out, then pending callbacks are awaited, and only
  // then may the sink be drained and its flags and count read. Draining sooner could miss late
  // frames.
  if (session->finishDelayedFrames() != platform::noErr) return std::nullopt;
  if (session->waitForAsynchronousFrames() != platform::noErr) return std::nullopt;
  sink.drain();
  if (sink.failed() || sink.orderViolated()) return std::nullopt;
  // Three packets, one of them a superframe with a hidden and a shown frame, must yield exactly
  // three frames.
  if (sink.emitted() != static_cast<std::int64_t>(shown.size())) return std::nullopt;
  return sink.emitted();
}

}  // namespace tamrin::VP9VFRDecoder
