/*
 * Turns rendered or decoded pixel buffers into frames of the one size and pixel format an encoder
 * was set up for. A buffer already in an NV12 target's form is passed on by reference; the others
 * are written into a frame from a small pool, by a dedicated routine where format and size allow
 * and by the general scaler otherwise. Frames handed back through recycle feed that pool. The pool
 * and the scaler each have their own lock, so the dedicated routines run outside both.
 */
#include "Platform/Media/EncoderInputConverter.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "Platform/Concurrency/CpuAllowance.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Media/BGRAToYUV420.h"
#include "Platform/Media/FFmpegColor.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/RGBA64Conversion.h"

namespace platform {
namespace {

// scale treats a format not listed here as full-range RGB, so a further Y'CbCr format has to be
// added here as well.
bool isYCbCrFormat(FourCharCode format) {
  return format == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ||
         format == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange ||
         format == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange;
}

bool isFullRangeYCbCr(FourCharCode format) { return format == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange; }

// Red and blue weights; green is what remains of 1, as in 1 - 0.2126 - 0.0722 = 0.7152 for BT.709,
// which also serves an unspecified matrix.
yuv420::Matrix lumaWeights(AVColorSpace space) {
  switch (space) {
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return {0.2627, 0.0593};
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_BT470BG: return {0.299, 0.114};
    default: return {0.2126, 0.0722};
  }
}

// Groups the matrices exactly as lumaWeights does. The two must change together, or the same
// picture would get different colours depending on the path it takes.
int swsSpace(AVColorSpace space) {
  switch (space) {
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_BT470BG: return SWS_CS_ITU601;
    default: return SWS_CS_ITU709;
  }
}

// A buffer with no matrix tag is taken to be in the stream's matrix.
bool matrixMatches(const PixelBuffer& buffer, AVColorSpace target) {
  // An unspecified target accepts any tag, as there is no matrix to convert to.
  const auto tag = buffer.colorTags().yCbCrMatrix;
  return !tag || target == AVCOL_SPC_UNSPECIFIED || yCbCrMatrixCode(tag) == target;
}

// 10-bit bi-planar 4:2:0 into the planes 10-bit encoders take: the same samples, split and moved
// to the low bits.
void splitP010(const PixelBuffer& buffer, AVFrame& out) {
  // Rounded up so that an odd last column keeps its chroma: a width of 5 has 3 pairs.
  const int width = buffer.width(), height = buffer.height(), pairs = (width + 1) / 2;
  auto samples = [](const std::uint8_t* base, std::size_t stride, int row) {
    return reinterpret_cast<const std::uint16_t*>(base + std::size_t(row) * stride);
  };
  auto target = [](std::uint8_t* base, int stride, int row) {
    return reinterpret_cast<std::uint16_t*>(base + std::ptrdiff_t(row) * stride);
  };
  WorkerPool::shared().parallelFor(0, std::size_t(height), 64, [&](std::size_t first, std::size_t last) {
    for (int y = int(first); y < int(last); ++y) {
      const std::uint16_t* luma = samples(buffer.baseAddressOfPlane(0), buffer.bytesPerRowOfPlane(0), y);
      std::uint16_t* yOut = target(out.data[0], out.linesize[0], y);
      // The ten bits sit at the top of each 16-bit sample: video white is stored as 60160 and
      // becomes 940.
      for (int x = 0; x < width; ++x) yOut[x] = std::uint16_t(luma[x] >> 6);
      // Each chroma row is written from its even luma row alone, so two workers never write the
      // same one, even if a range boundary splits a pair of rows. With an odd height the last row
      // is even and still brings its chroma.
      if (y % 2 != 0) continue;
      const std::uint16_t* chroma = samples(buffer.baseAddressOfPlane(1), buffer.bytesPerRowOfPlane(1), y / 2);
      std::uint16_t* cb = target(out.data[1], out.linesize[1], y / 2);
      std::uint16_t* cr = target(out.data[2], out.linesize[2], y / 2);
      for (int x = 0; x < pairs; ++x) {
        cb[x] = std::uint16_t(chroma[2 * x] >> 6);
        cr[x] = std::uint16_t(chroma[2 * x + 1] >> 6);
      }
    }
  });
}

// The conditions under which a picture can go to the encoder untouched. There has to be an
// underlying frame, since convert passes on a reference to it.
bool isVideoRangeNV12(const PixelBuffer& buffer, const EncoderInput& target) {
  return buffer.pixelFormatType() == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange && buffer.frame() &&
         buffer.width() == target.width && buffer.height() == target.height && matrixMatches(buffer, target.matrix);
}

}  // namespace

// The first buffer decides for the stream. Once NV12 is the target, a later buffer in another form
// fits none of the dedicated routines and is brought to NV12 by the scaler.
AVPixelFormat encoderInputFormat(const std::string& encoder, AVPixelFormat planar, const EncoderInput& size,
                                 const PixelBuffer& first) {
  if (encoder == "libx264" && planar == AV_PIX_FMT_YUV420P && isVideoRangeNV12(first, size)) return AV_PIX_FMT_NV12;
  return planar;
}

EncoderInputConverter::~EncoderInputConverter() { sws_freeContext(sws_); }

bool EncoderInputConverter::isTargetForm(const PixelBuffer& buffer) const {
  return target_.pixelFormat == AV_PIX_FMT_NV12 && isVideoRangeNV12(buffer, target_);
}

// A recycled frame may still be referenced elsewhere, such as by an encoder that looks ahead, and
// writing to it would change a picture in use. Such frames are dropped from the pool here, and a
// new one is allocated, outside the lock, when no writable one is left.
FramePtr EncoderInputConverter::acquire() {
  {
    std::lock_guard lock(framesMutex_);
    while (!spare_.empty()) {
      FramePtr frame = std::move(spare_.back());
      spare_.pop_back();
      if (av_frame_is_writable(frame.get())) return frame;
    }
  }
  FramePtr frame = makeFrame();
  frame->format = target_.pixelFormat;
  frame->width = target_.width;
  frame->height = target_.height;
  if (av_frame_get_buffer(frame.get(), 64) < 0) throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
  return frame;
}

// Frames that only reference a source picture are let go, not pooled: their memory belongs to that
// picture and was not allocated by acquire.
void EncoderInputConverter::recycle(Frame frame) {
  if (!frame.ownMemory || !frame.frame) return;
  // Enough for the frames one stream keeps in flight.
  constexpr std::size_t kSpareFrames = 8;
  std::lock_guard lock(framesMutex_);
  if (spare_.size() < kSpareFrames) spare_.push_back(std::move(frame.frame));
}

EncoderInputConverter::Frame EncoderInputConverter::convert(const PixelBuffer& buffer) {
  const AVFrame* source = buffer.frame();
  if (!source || source->format < 0) throw MediaError(MediaError::Kind::invalidArgument, "the frame's pixel format cannot be encoded");
  // Tested before acquire, so a picture passed by reference takes no frame from the pool. The
  // false returned with it is what keeps recycle from pooling it.
  if (isTargetForm(buffer)) {
    FramePtr reference = makeFrame();
    if (av_frame_ref(reference.get(), source) < 0) throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
    return {std::move(reference), false};
  }
  FramePtr frame = acquire();
  // Rendered frames, as most are, convert without the general scaler.
  const bool direct = buffer.pixelFormatType() == kCVPixelFormatType_32BGRA && target_.pixelFormat == AV_PIX_FMT_YUV420P &&
                      buffer.width() == target_.width && buffer.height() == target_.height;
  // Wide frames too (HDR and deep renders), in our own threaded row writers.
  const bool wide = buffer.pixelFormatType() == kCVPixelFormatType_64RGBALE &&
                    (target_.pixelFormat == AV_PIX_FMT_YUV420P10LE || target_.pixelFormat == AV_PIX_FMT_YUV420P) &&
                    buffer.width() == target_.width && buffer.height() == target_.height;
  // This path only moves samples, so the matrix must match already; a buffer tagged with another
  // one goes to the scaler, which converts it.
  const bool tenBitPair = buffer.pixelFormatType() == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange &&
                          target_.pixelFormat == AV_PIX_FMT_YUV420P10LE && buffer.width() == target_.width &&
                          buffer.height() == target_.height && matrixMatches(buffer, target_.matrix);
  // For an NV12 target the third plane is null. The routines that take these planes are chosen
  // only for three-plane targets.
  const yuv420::Planes planes{frame->data[0], std::size_t(frame->linesize[0]), frame->data[1],
                              std::size_t(frame->linesize[1]), frame->data[2], std::size_t(frame->linesize[2])};
  if (direct) {
    yuv420::fromBGRA(source->data[0], std::size_t(source->linesize[0]), target_.width, target_.height,
                     lumaWeights(target_.matrix), planes);
  } else if (tenBitPair) {
    splitP010(buffer, *frame);
  } else if (wide) {
    const auto [kr, kb] = lumaWeights(target_.matrix);
    // The bi-planar form only selects weights of the right depth in video range; the output still
    // goes to three separate planes.
    const FourCharCode form = target_.pixelFormat == AV_PIX_FMT_YUV420P10LE
                                  ? kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange
                                  : kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    rgba64::convertToPlanar(buffer, rgba64::weightsFor(form, kr, kb), planes);
  } else {
    scale(buffer, *frame);
  }
  return {std::move(frame), true};
}

// The lock is held through the scaling itself, because all callers share one context and its
// settings.
void EncoderInputConverter::scale(const PixelBuffer& buffer, AVFrame& out) {
  const AVFrame* source = buffer.frame();
  std::lock_guard lock(scalerMutex_);
  if (!sws_ || source->format != swsFormat_ || buffer.width() != swsWidth_ || buffer.height() != swsHeight_) {
    sws_freeContext(sws_);
    sws_ = sws_alloc_context();
    if (!sws_) throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
    av_opt_set_int(sws_, "srcw", buffer.width(), 0);
    av_opt_set_int(sws_, "srch", buffer.height(), 0);
    av_opt_set_int(sws_, "src_format", source->format, 0);
    av_opt_set_int(sws_, "dstw", target_.width, 0);
    av_opt_set_int(sws_, "dsth", target_.height, 0);
    av_opt_set_int(sws_, "dst_format", target_.pixelFormat, 0);
    av_opt_set_int(sws_, "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(sws_, "threads", static_cast<std::int64_t>(allowedCpuCount()), 0);
    // Known before the scaler picks its path: the unscaled 4:2:0 copies ignore a range set later.
    const bool ycbcr = isYCbCrFormat(buffer.pixelFormatType());
    // RGB sources count as full range. The output is video range in every case, so full-range
    // input is compressed on the way.
    const int sourceRange = ycbcr ? (isFullRangeYCbCr(buffer.pixelFormatType()) ? 1 : 0) : 1;
    av_opt_set_int(sws_, "src_range", sourceRange, 0);
    av_opt_set_int(sws_, "dst_range", 0, 0);
    if (sws_init_context(sws_, nullptr, nullptr) < 0) {
      sws_freeContext(sws_);
      // Left null so that the next call builds a new context and the destructor does not free this
      // one a second time.
      sws_ = nullptr;
      throw MediaError(MediaError::Kind::invalidArgument, "the frame's pixel format cannot be encoded");
    }
    const ColorTags tags = buffer.colorTags();
    // An untagged Y'CbCr source is given the target's matrix, the same assumption matrixMatches
    // makes, so its colours pass without a matrix change.
    const AVColorSpace sourceMatrix = ycbcr && tags.yCbCrMatrix ? yCbCrMatrixCode(tags.yCbCrMatrix) : target_.matrix;
    // The last three arguments are neutral: no brightness offset, and contrast and saturation of
    // 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(sws_, sws_getCoefficients(swsSpace(sourceMatrix)), sourceRange,
                             sws_getCoefficients(swsSpace(target_.matrix)), 0, 0, 1 << 16, 1 << 16);
    // Recorded only after the context is ready, so these values describe a context that was fully
    // set up.
    swsFormat_ = source->format;
    swsWidth_ = buffer.width();
    swsHeight_ = buffer.height();
  }
  sws_scale(sws_, source->data, source->linesize, 0, buffer.height(), out.data, out.linesize);
}

}  // namespace platform
