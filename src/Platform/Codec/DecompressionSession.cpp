/*
 * Turns compressed video samples into pixel buffers through libavcodec, matching delayed output to
 * the sample it came from. create opens a decoder from a format description; decodeFrame then
 * files each sample's times and handler in pending_ under a running number and sends that number
 * along as the packet's pts. receive drains the frames that are ready, looks the number up again,
 * converts the picture and runs the handler. finishDelayedFrames drains the decoder and answers
 * the entries left over.
 */
#include "Platform/Codec/DecompressionSession.h"

#include <cstring>

#include "Platform/Media/FFmpegDecoder.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace platform {
namespace {

AVCodecID codecFor(FourCharCode subtype) {
  const auto code = fourCharCodeString(subtype);
  if (code == "avc1" || code == "avc3") return AV_CODEC_ID_H264;
  if (code == "hvc1" || code == "hev1") return AV_CODEC_ID_HEVC;
  if (code == "vp09") return AV_CODEC_ID_VP9;
  if (code == "apco" || code == "apcs" || code == "apcn" || code == "apch" || code == "ap4h" || code == "ap4x")
    return AV_CODEC_ID_PRORES;
  return AV_CODEC_ID_NONE;
}

// Names the extension atom that must be present for the codec. A null result, as for VP9 and
// ProRes, means create opens the decoder without extradata.
const char* recordFor(AVCodecID codec) {
  switch (codec) {
    case AV_CODEC_ID_H264: return "avcC";
    case AV_CODEC_ID_HEVC: return "hvcC";
    default: return nullptr;
  }
}

}  // namespace

struct DecompressionSession::Context {
  CodecContextPtr decoder;
  std::optional<PixelBufferAttributes> destination;
  std::unique_ptr<VideoFrameConverter> converter;
  FourCharCode converterFormat = 0;
  ColorTags container;
  PacketPtr packet = makePacket();
  FramePtr frame = makeFrame();
};

OSStatus DecompressionSession::create(std::shared_ptr<const FormatDescription> description,
                                      std::optional<PixelBufferAttributes> destinationAttributes,
                                      std::unique_ptr<DecompressionSession>* session) {
  if (!session || !description || description->mediaType != kCMMediaType_Video) return kVTParameterErr;
  if (destinationAttributes && destinationAttributes->pixelFormatType &&
      !isSupportedPixelFormat(*destinationAttributes->pixelFormatType))
    return kVTParameterErr;
  const AVCodecID codecId = codecFor(description->mediaSubType);
  const AVCodec* codec = codecId == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(codecId);
  if (!codec) return kVTCouldNotFindVideoDecoderErr;

  auto context = std::make_unique<Context>();
  context->decoder.reset(avcodec_alloc_context3(codec));
  if (!context->decoder) return kVTVideoDecoderMalfunctionErr;
  AVCodecContext* decoder = context->decoder.get();
  decoder->width = description->dimensions.width;
  decoder->height = description->dimensions.height;
  if (const char* record = recordFor(codecId)) {
    const auto it = description->extensionAtoms.find(record);
    if (it == description->extensionAtoms.end() || it->second.empty()) return kVTVideoDecoderUnsupportedDataFormatErr;
    // libavcodec wants zeroed padding after the extradata because its bit readers may run past the
    // end, and it wants the block from av_malloc, since the codec context frees it.
    decoder->extradata = static_cast<std::uint8_t*>(av_mallocz(it->second.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!decoder->extradata) return kVTVideoDecoderMalfunctionErr;
    std::memcpy(decoder->extradata, it->second.data(), it->second.size());
    decoder->extradata_size = static_cast<int>(it->second.size());
  }
  // Each picture is decoded on its own thread while the next ones start, which holds frames
  // back by up to that many samples; every one of them still comes out, in order, by
  // finishDelayedFrames.
  useDecoderThreads(decoder);
  // Timestamps here are sample numbers, not times, so one tick is one unit.
  decoder->pkt_timebase = AVRational{1, 1};
  if (avcodec_open2(decoder, codec, nullptr) < 0) return kVTVideoDecoderUnsupportedDataFormatErr;
  context->destination = std::move(destinationAttributes);
  context->container = description->colorTags();

  std::unique_ptr<DecompressionSession> made(new DecompressionSession());
  made->context_ = std::move(context);
  *session = std::move(made);
  return noErr;
}

DecompressionSession::~DecompressionSession() = default;

void DecompressionSession::invalidate() {
  // A null context is what makes valid() false. Handlers still in pending_ are destroyed without
  // being called.
  context_.reset();
  pending_.clear();
}

OSStatus DecompressionSession::receive() {
  Context& c = *context_;
  for (;;) {
    const int status = avcodec_receive_frame(c.decoder.get(), c.frame.get());
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return noErr;
    if (status < 0) return kVTVideoDecoderBadDataErr;
    const std::int64_t key = c.frame->pts;
    const auto it = pending_.find(key);
    // No entry means the sample has already been answered, for instance with an error, so its
    // frame is discarded rather than reported twice.
    if (it == pending_.end()) {
      av_frame_unref(c.frame.get());
      continue;
    }
    Pending pending = std::move(it->second);
    pending_.erase(it);
    FourCharCode format = 0;
    if (c.destination && c.destination->pixelFormatType) {
      format = *c.destination->pixelFormatType;
    } else {
      const auto* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(c.frame->format));
      const bool deep = descriptor && descriptor->comp[0].depth > 8;
      const bool full = c.frame->color_range == AVCOL_RANGE_JPEG || c.frame->format == AV_PIX_FMT_YUVJ420P ||
                        (c.frame->color_range == AVCOL_RANGE_UNSPECIFIED && c.container.fullRangeVideo.value_or(false));
      // Depth is tested before range: a 10-bit picture gets the 10-bit format whatever its range,
      // an 8-bit one with JPEG range gets the full-range format, and an 8-bit one with no range
      // given anywhere falls to video range.
      format = deep ? kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange
               : full ? kCVPixelFormatType_420YpCbCr8BiPlanarFullRange
                      : kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    }
    // The converter is kept between frames and rebuilt when the format changes, for instance when
    // a stream goes from 8 to 10 bits.
    if (!c.converter || c.converterFormat != format) {
      std::optional<int> width, height;
      if (c.destination) width = c.destination->width, height = c.destination->height;
      // The decoder's own planes are handed out where they already are what is asked for.
      c.converter = std::make_unique<VideoFrameConverter>(format, width, height, VideoFrameConverter::PlaneSharing::share);
      c.converterFormat = format;
    }
    auto image = c.converter->convert(c.frame.get(), c.container);
    av_frame_unref(c.frame.get());
    if (pending.handler) {
      if (image)
        pending.handler(noErr, 0, std::move(image), pending.pts, pending.duration);
      else
        pending.handler(kVTVideoDecoderMalfunctionErr, 0, nullptr, pending.pts, pending.duration);
    }
  }
}

OSStatus DecompressionSession::decodeFrame(const SampleBuffer& sample, std::uint32_t, OutputHandler handler) {
  if (!valid()) return kVTInvalidSessionErr;
  // libavcodec takes an empty packet as the signal to start draining, so an empty sample must not
  // reach it.
  if (sample.dataBuffer().empty()) return kVTParameterErr;
  Context& c = *context_;
  // Each sample is numbered; the decoder hands the number back on the sample's frame.
  const std::int64_t key = sequence_++;
  AVPacket* packet = c.packet.get();
  if (av_new_packet(packet, static_cast<int>(sample.dataBuffer().size())) < 0) return kVTVideoDecoderMalfunctionErr;
  std::memcpy(packet->data, sample.dataBuffer().data(), sample.dataBuffer().size());
  // Numbers follow decode order and output follows presentation order: samples 0, 1, 2 holding I,
  // P, B pictures can come back as 0, 2, 1.
  packet->pts = key;
  packet->dts = key;
  if (sample.isSync()) packet->flags |= AV_PKT_FLAG_KEY;
  // Filed before sending, since receive below may already return this sample's frame. The handler
  // is copied because the failure path still needs it.
  pending_[key] = Pending{sample.presentationTimeStamp(), sample.duration(), handler};
  const int sent = avcodec_send_packet(c.decoder.get(), packet);
  av_packet_unref(packet);
  if (sent < 0 && sent != AVERROR(EAGAIN)) {
    pending_.erase(key);
    if (handler) handler(kVTVideoDecoderBadDataErr, 0, nullptr, sample.presentationTimeStamp(), sample.duration());
    return noErr;
  }
  return receive();
}

OSStatus DecompressionSession::finishDelayedFrames() {
  if (!valid()) return kVTInvalidSessionErr;
  Context& c = *context_;
  // A null packet puts the decoder into draining mode, so receive can reach the frames held back.
  avcodec_send_packet(c.decoder.get(), nullptr);
  const OSStatus status = receive();
  // Samples that show nothing (hidden VP9 frames) still get their one call, without an image.
  for (auto& [key, pending] : pending_)
    if (pending.handler) pending.handler(noErr, 0, nullptr, pending.pts, pending.duration);
  pending_.clear();
  // Leaves draining mode, without which the decoder would refuse further packets. sequence_ keeps
  // counting, so later keys do not repeat earlier ones.
  avcodec_flush_buffers(c.decoder.get());
  return status;
}

}  // namespace platform
