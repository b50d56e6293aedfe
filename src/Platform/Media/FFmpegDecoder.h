#pragma once

// Inside the media layer only: decoder set-up and the frame converters shared by the readers,
// the frame generator and the decompression sessions.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "Platform/Media/ColorTags.h"
#include "Platform/Media/FourCharCode.h"
#include "Platform/Media/PixelBuffer.h"

namespace platform {

struct CodecContextDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

FramePtr makeFrame();
PacketPtr makePacket();
// Another reference to the frame's buffers, freed with its last owner. Throws MediaError.
std::shared_ptr<AVFrame> shareFrame(const AVFrame* frame);
// A copy of the frame in buffers of its own, so the decoder's pool gets its buffers back and
// the copy's memory goes back to the system when it goes. Throws MediaError.
std::shared_ptr<AVFrame> copyFrame(const AVFrame* frame);
// The frame's presentation time in stream ticks: its own, else the decoder's best guess.
std::int64_t presentationTimestamp(const AVFrame* frame);

// Whether the frame's Y'CbCr is full range: by its format, its tag, else the container's.
bool fullRangeSource(const AVFrame* frame, const ColorTags& container);

// A decoder for the parameters, with frame and slice threads. Throws MediaError (decodeFailed).
CodecContextPtr openDecoder(const AVCodecParameters* parameters, AVRational timeBase);
// Frame and slice threads, one per CPU the process may use, up to 16; set before the decoder is opened.
void useDecoderThreads(AVCodecContext* decoder);

// Decoded pictures into pixel buffers of one format (and optionally one size), from a pool.
// Colour: matrix and range from the frame, else the container tags, to full-range RGB or to the
// range the YCbCr format names; the transfer function is never touched.
// With PlaneSharing::share, planes the frame already holds as the format lays them out (the
// whole picture when the decoder made that format, the luma plane of 8-bit 4:2:0 going to the
// 8-bit bi-planar formats) are referenced instead of copied whenever no size or range changes:
// the buffer then keeps the decoder's memory alive and must be treated as read-only.
class VideoFrameConverter {
 public:
  // '420v' or '420f' (by the picture's range) for an 8-bit 4:2:0 picture, which a sharing
  // converter of that format hands on with its luma plane referenced; nullopt for any other.
  static std::optional<FourCharCode> sharedYCbCr420Format(const AVFrame* frame, const ColorTags& container);
  // 'y444' or 'f444' (by its range) for a planar 8-bit 4:4:4 picture (decoded so, or made so by
  // the scalers), which a sharing converter of that format hands on whole; nullopt for any other.
  static std::optional<FourCharCode> sharedYCbCr444Format(const AVFrame* frame, const ColorTags& container);

  enum class PlaneSharing { copy, share };
  VideoFrameConverter(FourCharCode outputFormat, std::optional<int> width, std::optional<int> height,
                      PlaneSharing sharing = PlaneSharing::copy);
  ~VideoFrameConverter();
  VideoFrameConverter(const VideoFrameConverter&) = delete;
  VideoFrameConverter& operator=(const VideoFrameConverter&) = delete;

  // The buffer carries the frame's colour tags, filled from `container` where the frame is
  // silent. nullptr when the frame cannot be converted.
  std::shared_ptr<PixelBuffer> convert(const AVFrame* frame, const ColorTags& container);

 private:
  bool prepare(const AVFrame* frame, const ColorTags& container);
  // The prepared scaler from the frame's planes into the destination's.
  bool scale(const AVFrame* frame, AVFrame* destination);
  // Pictures from this size up are scaled on the scaler's threads.
  static constexpr std::int64_t kThreadedScalePixels = 1280 * 720;
  // nullptr when the frame's planes cannot be used as they are.
  std::shared_ptr<PixelBuffer> share(const AVFrame* frame, const ColorTags& container);
  void tag(PixelBuffer& buffer, const AVFrame* frame, const ColorTags& container) const;
  FourCharCode format_;
  std::optional<int> width_, height_;
  PlaneSharing sharing_;
  AVBufferPool* chromaPool_ = nullptr;  // interleaved CbCr planes beside a shared luma plane
  std::size_t chromaBytes_ = 0;
  SwsContext* sws_ = nullptr;
  int sourceFormat_ = -1, sourceWidth_ = 0, sourceHeight_ = 0, sourceSpace_ = -1, sourceRange_ = -1;
  std::shared_ptr<PixelBufferPool> pool_;
  FramePtr wide_;  // 16-bit intermediate for the float formats
  // 'l64r' from planar 4:2:0 goes through the scaler's planar RGB writer, many times cheaper than
  // its packed 16-bit one, and the planes are interleaved after. At the picture's own size the
  // samples are the packed writer's: the chroma is first widened to every column, as that writer
  // reads it. Scaled (a preview's picture at the size it is drawn at), the planar writer
  // interpolates the chroma on every column itself.
  bool viaPlanarRGB_ = false;
  bool widensChroma_ = false;
  FramePtr fullWidthChroma_, planarRGB_;
  // Bi-planar 4:4:4 scaled (a picture brought down to the size it is drawn at) goes through the
  // scaler's planar writer, its luma straight into the buffer and its chroma into these two
  // planes, one above the other, which are interleaved after: a third cheaper than the scaler's
  // interleaving writer.
  bool viaPlanar444_ = false;
  FramePtr chromaPlanes_;
  bool scalePlanar444(const AVFrame* frame, PixelBuffer& buffer);
  // 8-bit 4:2:0 to bi-planar 4:2:0 or 4:4:4 of its range at exactly half the size: halved
  // through a short Lanczos filter of our own instead of the scaler.
  bool halves_ = false;
  std::vector<std::int16_t> halvingSums_;
  std::vector<std::uint8_t> chromaRows_;
};

// Decoded audio as interleaved float32 at a chosen rate and channel count.
class AudioFrameConverter {
 public:
  AudioFrameConverter(int outputRate, int outputChannels);
  ~AudioFrameConverter();
  AudioFrameConverter(const AudioFrameConverter&) = delete;
  AudioFrameConverter& operator=(const AudioFrameConverter&) = delete;

  int outputRate() const { return rate_; }
  int outputChannels() const { return channels_; }
  // Appends the converted frames to `out`; a null frame drains the resampler. False on failure.
  bool convert(const AVFrame* frame, std::vector<float>& out);

 private:
  int rate_, channels_;
  SwrContext* swr_ = nullptr;
  int inputRate_ = 0, inputFormat_ = -1;
  AVChannelLayout inputLayout_{};
};

}  // namespace platform
