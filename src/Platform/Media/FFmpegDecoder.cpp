/*
 * Turns decoded FFmpeg frames into platform pixel buffers and interleaved float audio, and
 * provides the helpers that allocate frames, packets and decoders. `VideoFrameConverter::convert`
 * first tries to hand out the frame's own planes through `share`; failing that, `prepare` builds
 * or reuses a scaler and picks a route, and the picture is scaled, repacked where needed and
 * tagged with its colours. The flags set in `prepare` steer the later steps, so it must succeed
 * before they run. Both converters keep scratch memory and a scaler or resampler between calls and
 * take no lock themselves.
 */
#include "Platform/Media/FFmpegDecoder.h"

#include <array>
#include <cmath>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "Platform/Concurrency/CpuAllowance.h"
#include "Platform/Media/FFmpegColor.h"
#include "Platform/Media/GreyPixelFormat.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/PixelFormatLayout.h"
#include "Platform/Media/PlaneHalving.h"
#include "Platform/Media/SampledScaling.h"

namespace platform {
namespace {

bool isFloatFormat(FourCharCode format) {
  return format == kCVPixelFormatType_64RGBAHalf || format == kCVPixelFormatType_128RGBAFloat;
}

// Everything outside the listed video-range formats counts as full range, including RGB, float and
// grey. `prepare` passes the answer to the scaler as the destination range.
bool fullRangeOutput(FourCharCode format) {
  return format != kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange &&
         format != kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange &&
         format != kCVPixelFormatType_444YpCbCr8BiPlanarVideoRange && format != kPixelFormat444YpCbCr8PlanarVideoRange;
}

bool isYCbCrOutput(FourCharCode format) {
  return format == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ||
         format == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange ||
         format == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange ||
         format == kCVPixelFormatType_444YpCbCr8BiPlanarVideoRange ||
         format == kCVPixelFormatType_444YpCbCr8BiPlanarFullRange || format == kPixelFormat444YpCbCr8PlanarVideoRange ||
         format == kPixelFormat444YpCbCr8PlanarFullRange;
}

// Converts by moving the exponent from the float's bias of 127 to the half's 15 and cutting the
// mantissa from 23 bits to 10. For 1.0f the exponent becomes 15 and the mantissa 0, which gives
// 0x3C00.
std::uint16_t halfFromFloat(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const std::uint32_t sign = (bits >> 16) & 0x8000;
  const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
  std::uint32_t mantissa = bits & 0x7FFFFF;
  // Results below the smallest normal half become subnormal: the implicit leading 1 is written out
  // and shifted down. For 2^-16 the exponent is -1 and the shift 15, so 0x800000 becomes 0x0100.
  // Below -10 even rounding could not reach the last bit, and a signed zero is returned.
  if (exponent <= 0) {
    if (exponent < -10) return static_cast<std::uint16_t>(sign);
    mantissa |= 0x800000;
    const int shift = 14 - exponent;
    std::uint32_t half = mantissa >> shift;
    if ((mantissa >> (shift - 1)) & 1) ++half;  // round half up
    return static_cast<std::uint16_t>(sign | half);
  }
  // Too large for a half, so the result is infinity with the sign kept.
  if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7C00);
  std::uint32_t half = sign | (static_cast<std::uint32_t>(exponent) << 10) | (mantissa >> 13);
  // A carry out of the mantissa runs into the exponent field, which is the correct next value:
  // 65534 / 65535 starts as 0x3BFF and rounds to 0x3C00, exactly 1.0.
  if (mantissa & 0x1000) ++half;
  return static_cast<std::uint16_t>(half);
}

// Every 16-bit code maps to one half value: a table makes the conversion a lookup.
const std::array<std::uint16_t, 65536>& halfTable() {
  // Built once, on first use; the language makes the initialisation of a local static thread-safe.
  // The table takes 128 KiB and maps code 65535 to 0x3C00.
  static const auto table = [] {
    std::array<std::uint16_t, 65536> values{};
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = halfFromFloat(static_cast<float>(i) / 65535.0f);
    return values;
  }();
  return table;
}

// Picks the matrix code for `sws_getCoefficients`: the frame's own, then the container's, then the
// default for the frame's height. RGB is passed over like unspecified, since it names no Y'CbCr
// matrix.
int matrixFor(const AVFrame* frame, const ColorTags& container) {
  const AVColorSpace space = storedColorCode(frame->colorspace, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED);
  if (space != AVCOL_SPC_UNSPECIFIED && space != AVCOL_SPC_RGB) {
    // The scaler has one BT.2020 table, numbered like the non-constant-luminance code, so the
    // constant-luminance code is mapped onto it.
    if (space == AVCOL_SPC_BT2020_CL) return SWS_CS_BT2020;
    return space;
  }
  const auto code = yCbCrMatrixCode(container.yCbCrMatrix);
  if (code != AVCOL_SPC_UNSPECIFIED) return code;
  return yCbCrMatrixCode(std::string(defaultYCbCrMatrix(frame->height)));
}


// The J formats are deprecated aliases; swscale wants the plain ones with a range flag.
AVPixelFormat plainFormat(int format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    default: return static_cast<AVPixelFormat>(format);
  }
}

// An 8-bit planar 4:2:0 picture at half its width and height (both even) into bi-planar 4:2:0 or
// 4:4:4, each plane halved as `planeHalving` halves.
void halvePicture(const AVFrame& in, AVFrame& out, std::vector<std::int16_t>& sums, std::vector<std::uint8_t>& chroma) {
  const auto row = [](const AVFrame& frame, int plane, int y) {
    return frame.data[plane] + static_cast<std::ptrdiff_t>(y) * frame.linesize[plane];
  };
  const auto halved = [&](int plane, int width, int height, int y, std::uint8_t* to) {
    planeHalving::halvedRow(in.data[plane], in.linesize[plane], width, height, y, sums.data(), to);
  };
  // Sized for the luma row, the widest one halved here, so the narrower chroma rows fit into the
  // same scratch.
  sums.resize(planeHalving::scratchSize(out.width));
  for (int y = 0; y < out.height; ++y) halved(0, out.width, out.height, y, row(out, 0, y));
  // Into 4:4:4, each chroma sample is one pixel's as it stands.
  if (out.format == AV_PIX_FMT_NV24) {
    // The source's chroma planes already have the output's size: a 3840x2160 picture carries
    // 1920x1080 chroma, one sample for each pixel of a 1920x1080 result. They only need
    // interleaving.
    for (int y = 0; y < out.height; ++y) sampledScaling::interleaveRow(row(in, 1, y), row(in, 2, y), row(out, 1, y), out.width);
    return;
  }
  if (out.format == AV_PIX_FMT_YUV444P) {
    for (int plane = 1; plane <= 2; ++plane)
      for (int y = 0; y < out.height; ++y) std::memcpy(row(out, plane, y), row(in, plane, y), std::size_t(out.width));
    return;
  }
  // For bi-planar 4:2:0 the chroma has to be halved as well, 1920x1080 down to 960x540 in the same
  // example. One scratch buffer holds both halved rows, first plane 1 and then plane 2, before
  // they are interleaved.
  const int pairs = out.width / 2;
  chroma.resize(2 * static_cast<std::size_t>(pairs));
  for (int y = 0; y < out.height / 2; ++y) {
    halved(1, pairs, out.height / 2, y, chroma.data());
    halved(2, pairs, out.height / 2, y, chroma.data() + pairs);
    sampledScaling::interleaveRow(chroma.data(), chroma.data() + pairs, row(out, 1, y), pairs);
  }
}

// The form of a planar 4:2:0 or 4:2:2 format with chroma on every column (4:4:0, 4:4:4), or none.
AVPixelFormat fullWidthChromaFormat(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUV420P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUV420P10LE: return AV_PIX_FMT_YUV440P10LE;
    case AV_PIX_FMT_YUV420P12LE: return AV_PIX_FMT_YUV440P12LE;
    case AV_PIX_FMT_YUV422P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUV422P10LE: return AV_PIX_FMT_YUV444P10LE;
    case AV_PIX_FMT_YUV422P12LE: return AV_PIX_FMT_YUV444P12LE;
    default: return AV_PIX_FMT_NONE;
  }
}

// Each chroma sample twice, for the two columns it covers.
// Each sample twice over, in 8- or 16-bit samples.
template <typename Sample>
void doubledRow(const Sample* from, Sample* to, int pairs) {
  // `x` carries over from the vector loop to the plain one, which finishes the rest. With 20 8-bit
  // samples, one vector round covers 16 and the plain loop the last 4; without SSE2 it does all
  // the work with the same result.
  int x = 0;
#if defined(__SSE2__)
  constexpr int lanes = 16 / int(sizeof(Sample));
  for (; x + lanes <= pairs; x += lanes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
    // Unpacking a vector with itself puts each lane beside its copy: a b c d becomes a a b b in
    // `low`, and the upper half follows in `high`.
    const __m128i low = sizeof(Sample) == 1 ? _mm_unpacklo_epi8(v, v) : _mm_unpacklo_epi16(v, v);
    const __m128i high = sizeof(Sample) == 1 ? _mm_unpackhi_epi8(v, v) : _mm_unpackhi_epi16(v, v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * x), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * x + lanes), high);
  }
#endif
  for (; x < pairs; ++x) to[2 * x] = to[2 * x + 1] = from[x];
}

// Fills only the chroma planes of `out`; `convert` takes the luma from the source frame. Rows are
// not doubled: 4:2:0 at 1920x1080 has 960x540 chroma and leaves as 1920x540, which is 4:4:0.
// `prepare` allows this route for even sizes only, as an odd last column would get no sample from
// width / 2 pairs.
void widenChroma(const AVFrame& frame, AVFrame& out) {
  const auto* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  // Depths above 8 bits are stored in 16-bit samples, so the row must be doubled by sample and not
  // by byte.
  const bool wide = descriptor->comp[0].depth > 8;
  const int pairs = frame.width / 2, rows = frame.height >> descriptor->log2_chroma_h;
  for (int plane = 1; plane <= 2; ++plane)
    for (int y = 0; y < rows; ++y) {
      const std::uint8_t* in = frame.data[plane] + std::ptrdiff_t(y) * frame.linesize[plane];
      std::uint8_t* row = out.data[plane] + std::ptrdiff_t(y) * out.linesize[plane];
      if (wide)
        doubledRow(reinterpret_cast<const std::uint16_t*>(in), reinterpret_cast<std::uint16_t*>(row), pairs);
      else
        doubledRow(in, row, pairs);
    }
}

// Planar G, B, R (16-bit) into 'l64r' rows, opaque.
void interleaveRGB(const AVFrame& planes, PixelBuffer& buffer) {
  const int width = buffer.width();
  for (int y = 0; y < buffer.height(); ++y) {
    auto plane = [&](int p) {
      return reinterpret_cast<const std::uint16_t*>(planes.data[p] + std::ptrdiff_t(y) * planes.linesize[p]);
    };
    // FFmpeg's GBR planar formats store green first, then blue, then red; the output order is R,
    // G, B, A.
    const std::uint16_t *g = plane(0), *b = plane(1), *r = plane(2);
    auto* out = reinterpret_cast<std::uint16_t*>(buffer.baseAddress() + std::size_t(y) * buffer.bytesPerRow());
    int x = 0;
#if defined(__SSE2__)
    const __m128i opaque = _mm_set1_epi16(-1);
    for (; x + 8 <= width; x += 8) {
      auto load = [x](const std::uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x)); };
      const __m128i R = load(r), G = load(g), B = load(b);
      // Two rounds of unpacking turn planes into pixels. The first pairs R with G and B with the
      // opaque alpha; the second joins those 32-bit pairs into R G B A. Eight pixels fill the four
      // stores below.
      const __m128i rg0 = _mm_unpacklo_epi16(R, G), rg1 = _mm_unpackhi_epi16(R, G);
      const __m128i ba0 = _mm_unpacklo_epi16(B, opaque), ba1 = _mm_unpackhi_epi16(B, opaque);
      auto* at = reinterpret_cast<__m128i*>(out + 4 * x);
      _mm_storeu_si128(at, _mm_unpacklo_epi32(rg0, ba0));
      _mm_storeu_si128(at + 1, _mm_unpackhi_epi32(rg0, ba0));
      _mm_storeu_si128(at + 2, _mm_unpacklo_epi32(rg1, ba1));
      _mm_storeu_si128(at + 3, _mm_unpackhi_epi32(rg1, ba1));
    }
#endif
    // Handles the last width % 8 pixels, or the whole row without SSE2.
    for (; x < width; ++x) {
      out[4 * x] = r[x];
      out[4 * x + 1] = g[x];
      out[4 * x + 2] = b[x];
      out[4 * x + 3] = 0xFFFF;
    }
  }
}

// Accepts a plane for use in a pixel buffer as it stands. Start and stride are both tested, since
// an aligned start with an uneven stride would leave later rows unaligned. Null planes and
// negative strides (pictures stored bottom-up) are refused.
bool rowAligned(const std::uint8_t* data, int linesize) {
  return data && linesize > 0 && reinterpret_cast<std::uintptr_t>(data) % kPixelRowAlignment == 0 &&
         static_cast<std::size_t>(linesize) % kPixelRowAlignment == 0;
}

}  // namespace

// The strongest evidence comes first: RGB formats and the J formats are full range whatever the
// tags say. After them the frame's tag decides, then the container's, and a source that states
// nothing counts as video range.
bool fullRangeSource(const AVFrame* frame, const ColorTags& container) {
  const auto* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  if (descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_RGB)) return true;
  switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
      return true;
    default:
      break;
  }
  const AVColorRange range = storedColorCode(frame->color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED);
  if (range == AVCOL_RANGE_JPEG) return true;
  if (range == AVCOL_RANGE_MPEG) return false;
  return container.fullRangeVideo.value_or(false);
}

FramePtr makeFrame() {
  FramePtr frame(av_frame_alloc());
  if (!frame) throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
  return frame;
}

// The clone holds new references to the same pixel memory, so nothing is copied and the pixels
// outlive the caller's frame. Writing through either frame could change what the other sees;
// `copyFrame` gives separate memory.
std::shared_ptr<AVFrame> shareFrame(const AVFrame* frame) {
  AVFrame* clone = av_frame_clone(frame);
  if (!clone) throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
  return std::shared_ptr<AVFrame>(clone, [](AVFrame* f) { av_frame_free(&f); });
}

std::shared_ptr<AVFrame> copyFrame(const AVFrame* frame) {
  std::shared_ptr<AVFrame> copy(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  if (!copy) throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
  // `av_frame_get_buffer` derives the plane sizes from format, width and height, so these must be
  // set before it is called.
  copy->format = frame->format;
  copy->width = frame->width;
  copy->height = frame->height;
  if (av_frame_get_buffer(copy.get(), 0) < 0 || av_frame_copy(copy.get(), frame) < 0 ||
      av_frame_copy_props(copy.get(), frame) < 0)
    throw MediaError(MediaError::Kind::decodeFailed, "a decoded frame could not be copied");
  return copy;
}

// Falls back to FFmpeg's estimate when the frame has no timestamp of its own. The result can still
// be AV_NOPTS_VALUE if the estimate is missing too.
std::int64_t presentationTimestamp(const AVFrame* frame) {
  return frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
}

PacketPtr makePacket() {
  PacketPtr packet(av_packet_alloc());
  if (!packet) throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
  return packet;
}

CodecContextPtr openDecoder(const AVCodecParameters* parameters, AVRational timeBase) {
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  if (!codec) throw MediaError(MediaError::Kind::decodeFailed, std::string("no decoder for ") + avcodec_get_name(parameters->codec_id));
  CodecContextPtr context(avcodec_alloc_context3(codec));
  if (!context || avcodec_parameters_to_context(context.get(), parameters) < 0)
    throw MediaError(MediaError::Kind::decodeFailed, "cannot configure the decoder");
  // Set separately because the codec parameters carry no time base. Like the thread settings, it
  // has to be in place before `avcodec_open2`.
  context->pkt_timebase = timeBase;
  useDecoderThreads(context.get());
  const int status = avcodec_open2(context.get(), codec, nullptr);
  if (status < 0) throw MediaError(MediaError::Kind::decodeFailed, std::string("cannot open the decoder: ") + avcodec_get_name(parameters->codec_id));
  return context;
}

// Call it before the decoder is opened, since FFmpeg sets up its threads at that point. The count
// is capped at 16; with frame threading, each further thread adds a frame of delay and the memory
// of another picture in flight.
void useDecoderThreads(AVCodecContext* decoder) {
  decoder->thread_count = static_cast<int>(std::min<std::size_t>(16, allowedCpuCount()));
  decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
}

VideoFrameConverter::VideoFrameConverter(FourCharCode outputFormat, std::optional<int> width, std::optional<int> height,
                                         PlaneSharing sharing)
    : format_(outputFormat), width_(width), height_(height), sharing_(sharing) {}

VideoFrameConverter::~VideoFrameConverter() {
  sws_freeContext(sws_);
  // Planes still held by buffers keep the pool until they come back.
  av_buffer_pool_uninit(&chromaPool_);
}

// Answers which 4:2:0 format would suit the frame's own samples and range, without converting
// anything. The range is part of the answer because `share` refuses a format whose range differs
// from the source's.
std::optional<FourCharCode> VideoFrameConverter::sharedYCbCr420Format(const AVFrame* frame, const ColorTags& container) {
  if (!frame) return std::nullopt;
  const AVPixelFormat format = plainFormat(frame->format);
  if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_NV12) return std::nullopt;
  return fullRangeSource(frame, container) ? kCVPixelFormatType_420YpCbCr8BiPlanarFullRange
                                           : kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
}

std::optional<FourCharCode> VideoFrameConverter::sharedYCbCr444Format(const AVFrame* frame, const ColorTags& container) {
  if (!frame || plainFormat(frame->format) != AV_PIX_FMT_YUV444P) return std::nullopt;
  return fullRangeSource(frame, container) ? kPixelFormat444YpCbCr8PlanarFullRange : kPixelFormat444YpCbCr8PlanarVideoRange;
}

// Builds a buffer on the frame's own memory, either the whole frame or just its luma with freshly
// interleaved chroma. Null means that sharing is not possible, and `convert` then goes on to the
// scaler. Size, range, layout and row alignment must already match, since no sample value is
// changed here.
std::shared_ptr<PixelBuffer> VideoFrameConverter::share(const AVFrame* frame, const ColorTags& container) {
  const auto* info = pixelFormatInfo(format_);
  if (!info || info->avFormat == AV_PIX_FMT_NONE) return nullptr;
  if (width_.value_or(frame->width) != frame->width || height_.value_or(frame->height) != frame->height) return nullptr;
  if (isYCbCrOutput(format_) && fullRangeSource(frame, container) != fullRangeOutput(format_)) return nullptr;
  const bool whole = frame->format == info->avFormat;
  // Planar 4:2:0 and NV12 have identical luma planes and differ only in how chroma is laid out, so
  // the larger plane can still be shared.
  const bool luma = info->avFormat == AV_PIX_FMT_NV12 && plainFormat(frame->format) == AV_PIX_FMT_YUV420P;
  if (!whole && !luma) return nullptr;
  // In the luma case only plane 0 is handed out, so the alignment of the source's chroma planes
  // does not matter.
  for (int plane = 0; plane < (whole ? info->planeCount : 1); ++plane)
    if (!rowAligned(frame->data[plane], frame->linesize[plane])) return nullptr;

  AVFrame* out = nullptr;
  if (whole) {
    out = av_frame_clone(frame);
    if (!out) return nullptr;
  } else {
    AVBufferRef* lumaBuffer = av_frame_get_plane_buffer(const_cast<AVFrame*>(frame), 0);
    if (!lumaBuffer || frame->linesize[1] <= 0 || frame->linesize[2] <= 0) return nullptr;
    // Rounded up so that an odd last column or row keeps its chroma: a 5x3 picture has 3 pairs in
    // 2 rows. The row size is then rounded up to the next multiple of `kPixelRowAlignment`.
    const int pairs = (frame->width + 1) / 2;
    const int rows = (frame->height + 1) / 2;
    const std::size_t rowBytes = (2 * static_cast<std::size_t>(pairs) + kPixelRowAlignment - 1) / kPixelRowAlignment * kPixelRowAlignment;
    const std::size_t bytes = rowBytes * static_cast<std::size_t>(rows) + AV_INPUT_BUFFER_PADDING_SIZE;
    // A pool serves one buffer size, so a change of size needs a new one. Releasing the old pool
    // does not disturb planes still in use; its memory goes when the last of them is returned.
    if (!chromaPool_ || chromaBytes_ != bytes) {
      av_buffer_pool_uninit(&chromaPool_);
      chromaPool_ = av_buffer_pool_init(bytes, nullptr);
      chromaBytes_ = chromaPool_ ? bytes : 0;
      if (!chromaPool_) return nullptr;
    }
    AVBufferRef* chroma = av_buffer_pool_get(chromaPool_);
    if (!chroma) return nullptr;
    out = av_frame_alloc();
    if (!out) {
      // No frame owns the chroma plane yet, so it is released by hand. Once it sits in
      // `out->buf[1]`, `av_frame_free` returns it.
      av_buffer_unref(&chroma);
      return nullptr;
    }
    // Needs a reference of its own: `lumaBuffer` belongs to the source frame, which the decoder
    // may release while the pixel buffer is still in use.
    out->buf[0] = av_buffer_ref(lumaBuffer);
    out->buf[1] = chroma;
    if (!out->buf[0]) {
      av_frame_free(&out);
      return nullptr;
    }
    out->format = AV_PIX_FMT_NV12;
    out->width = frame->width;
    out->height = frame->height;
    out->data[0] = frame->data[0];
    out->linesize[0] = frame->linesize[0];
    out->data[1] = chroma->data;
    out->linesize[1] = static_cast<int>(rowBytes);
    for (int row = 0; row < rows; ++row)
      sampledScaling::interleaveRow(frame->data[1] + static_cast<std::ptrdiff_t>(row) * frame->linesize[1],
                    frame->data[2] + static_cast<std::ptrdiff_t>(row) * frame->linesize[2],
                    chroma->data + static_cast<std::size_t>(row) * rowBytes, pairs);
  }
  auto buffer = PixelBuffer::adopt(out, format_);
  if (buffer) tag(*buffer, frame, container);
  return buffer;
}

// The frame's tags come first, then the container's. The range is taken from the output format
// instead of the source, because the samples now follow that format; for RGB and grey it is
// cleared, as it describes Y'CbCr only.
void VideoFrameConverter::tag(PixelBuffer& buffer, const AVFrame* frame, const ColorTags& container) const {
  ColorTags tags = mergedColorTags(frameColorTags(frame), container);
  if (isYCbCrOutput(format_))
    tags.fullRangeVideo = fullRangeOutput(format_);
  else
    tags.fullRangeVideo.reset();
  buffer.setColorTags(tags, AttachmentMode::shouldPropagate);
}

// Sets up everything that depends on the kind of source frame, and returns at once while format,
// size, matrix and range stay as they were. A stream that changes one of them midway gets a new
// scaler here.
bool VideoFrameConverter::prepare(const AVFrame* frame, const ColorTags& container) {
  const int space = matrixFor(frame, container);
  const int range = fullRangeSource(frame, container) ? 1 : 0;
  if (sws_ && frame->format == sourceFormat_ && frame->width == sourceWidth_ && frame->height == sourceHeight_ &&
      space == sourceSpace_ && range == sourceRange_)
    return true;
  sws_freeContext(sws_);
  sws_ = nullptr;
  const auto* info = pixelFormatInfo(format_);
  if (!info || frame->width <= 0 || frame->height <= 0) return false;
  const int outWidth = width_.value_or(frame->width);
  const int outHeight = height_.value_or(frame->height);
  const AVPixelFormat fullWidthChroma = fullWidthChromaFormat(plainFormat(frame->format));
  const bool sameSize = outWidth == frame->width && outHeight == frame->height;
  // For 16-bit RGBA the scaler writes planar RGB, which `interleaveRGB` packs. At the picture's
  // own size the chroma is first doubled by `widenChroma`, which works in whole pairs, hence the
  // test for even sides. When the size changes, the scaler reads the source's chroma directly.
  viaPlanarRGB_ = format_ == kCVPixelFormatType_64RGBALE && fullWidthChroma != AV_PIX_FMT_NONE &&
                  (!sameSize || (frame->width % 2 == 0 && frame->height % 2 == 0));
  widensChroma_ = viaPlanarRGB_ && sameSize;
  const AVPixelFormat target =
      viaPlanarRGB_ ? AV_PIX_FMT_GBRP16LE : (isFloatFormat(format_) ? AV_PIX_FMT_RGBA64LE : info->avFormat);

  sws_ = sws_alloc_context();
  if (!sws_) return false;
  av_opt_set_int(sws_, "srcw", frame->width, 0);
  av_opt_set_int(sws_, "srch", frame->height, 0);
  av_opt_set_int(sws_, "src_format", widensChroma_ ? fullWidthChroma : plainFormat(frame->format), 0);
  av_opt_set_int(sws_, "dstw", outWidth, 0);
  av_opt_set_int(sws_, "dsth", outHeight, 0);
  // A scaled NV24 picture is produced as planar 4:4:4 and interleaved afterwards by
  // `scalePlanar444` or, for an exact half, written directly by `halvePicture`.
  viaPlanar444_ = target == AV_PIX_FMT_NV24 && !sameSize;
  av_opt_set_int(sws_, "dst_format", viaPlanar444_ ? AV_PIX_FMT_YUV444P : target, 0);
  // Grey frames are for measuring motion: area averaging keeps every source pixel's weight
  // without ringing, and with its short filter costs a fraction of the bicubic one.
  int flags = format_ == kCVPixelFormatType_OneComponent8 ? SWS_AREA : SWS_BICUBIC;
  // Scaled into RGB, each column's chroma is interpolated from the picture's: the packed writers
  // would otherwise scale it to half the width and paint each sample over two columns, smearing
  // every colour edge of a picture brought down (a 4K picture at a reel's size keeps its colour
  // at full resolution only so). At the picture's own size the writers keep their samples.
  if (!sameSize && !isYCbCrOutput(format_) && format_ != kCVPixelFormatType_OneComponent8) flags |= SWS_FULL_CHR_H_INT;
  av_opt_set_int(sws_, "sws_flags", flags, 0);
  av_opt_set_int(sws_, "threads", static_cast<std::int64_t>(allowedCpuCount()), 0);
  // The ranges must be known when the context is set up: a same-size Y'CbCr to Y'CbCr copy
  // takes a shortcut that converts no range unless it sees that the two differ.
  const int outRange = fullRangeOutput(format_) ? 1 : 0;
  av_opt_set_int(sws_, "src_range", range, 0);
  av_opt_set_int(sws_, "dst_range", outRange, 0);
  if (sws_init_context(sws_, nullptr, nullptr) < 0) {
    sws_freeContext(sws_);
    sws_ = nullptr;
    return false;
  }
  const int* coefficients = sws_getCoefficients(space);
  // The same coefficients serve both sides, so Y'CbCr output keeps the source's matrix and only
  // the range may change. The last three values are neutral: brightness 0, contrast and saturation
  // 1.0 in 16.16 fixed point.
  sws_setColorspaceDetails(sws_, coefficients, range, coefficients, outRange, 0, 1 << 16, 1 << 16);

  // The pool depends on the output size alone, as `format_` is fixed. A new source format at the
  // same output size therefore keeps its recycled buffers.
  if (!pool_ || pool_->pixelBufferAttributes().width != outWidth || pool_->pixelBufferAttributes().height != outHeight)
    pool_ = PixelBufferPool::create({format_, outWidth, outHeight, std::nullopt});
  if (!pool_) return false;
  if (viaPlanarRGB_) {
    auto frameOf = [&](AVPixelFormat format) {
      FramePtr made = makeFrame();
      made->format = format;
      made->width = outWidth;
      made->height = outHeight;
      if (av_frame_get_buffer(made.get(), 64) < 0) made.reset();
      return made;
    };
    fullWidthChroma_ = widensChroma_ ? frameOf(fullWidthChroma) : nullptr;
    planarRGB_ = frameOf(AV_PIX_FMT_GBRP16LE);
    if ((widensChroma_ && !fullWidthChroma_) || !planarRGB_) return false;
  }
  // The scaler writes 16-bit RGBA into this frame, and `convert` turns it into half or float
  // samples row by row.
  if (isFloatFormat(format_)) {
    wide_ = makeFrame();
    wide_->format = AV_PIX_FMT_RGBA64LE;
    wide_->width = outWidth;
    wide_->height = outHeight;
    if (av_frame_get_buffer(wide_.get(), 64) < 0) return false;
  }
  // A picture drawn at half its size in its own Y'CbCr and range (a phone's 4K in a 1080p reel)
  // is halved by `halvePicture`, in an eighth of the processor time the bicubic scaler takes.
  halves_ = plainFormat(frame->format) == AV_PIX_FMT_YUV420P &&
            (target == AV_PIX_FMT_NV12 || target == AV_PIX_FMT_NV24 || target == AV_PIX_FMT_YUV444P) &&
            range == outRange &&
            outWidth % 2 == 0 && outHeight % 2 == 0 && 2 * outWidth == frame->width && 2 * outHeight == frame->height;
  if (viaPlanar444_ && !halves_) {
    chromaPlanes_ = makeFrame();
    chromaPlanes_->format = AV_PIX_FMT_GRAY8;
    chromaPlanes_->width = outWidth;
    // One grey frame of double height holds both chroma planes, one below the other. For 1080
    // output rows, the second plane starts at row 1080.
    chromaPlanes_->height = 2 * outHeight;
    if (av_frame_get_buffer(chromaPlanes_.get(), 64) < 0) return false;
  }
  sourceFormat_ = frame->format;
  sourceWidth_ = frame->width;
  sourceHeight_ = frame->height;
  sourceSpace_ = space;
  sourceRange_ = range;
  return true;
}

bool VideoFrameConverter::scale(const AVFrame* frame, AVFrame* destination) {
  if (halves_) {
    halvePicture(*frame, *destination, halvingSums_, chromaRows_);
    return true;
  }
  // The scaler shares only a whole frame's conversion among its threads; planes handed to it a
  // slice at a time are converted on the calling thread, 6-7 ms for a phone's 4K picture. So a
  // large picture goes whole (the frames hold their planes, which the scaler takes a reference
  // to). The samples are the same either way.
  if (frame->buf[0] && destination->buf[0] && std::int64_t{frame->width} * frame->height >= kThreadedScalePixels)
    return sws_scale_frame(sws_, destination, frame) >= 0;
  return sws_scale(sws_, frame->data, frame->linesize, 0, frame->height, destination->data, destination->linesize) > 0;
}

// Scales into a temporary 4:4:4 frame whose luma plane is the buffer's own, so luma arrives in
// place and is not copied again. Only the chroma goes through `chromaPlanes_` and is interleaved
// afterwards.
bool VideoFrameConverter::scalePlanar444(const AVFrame* frame, PixelBuffer& buffer) {
  AVFrame* out = buffer.frame();
  const int width = buffer.width(), height = buffer.height();
  FramePtr planes = makeFrame();
  if (!planes || !out->buf[0]) return false;
  planes->format = AV_PIX_FMT_YUV444P;
  planes->width = width;
  planes->height = height;
  // These references make the temporary frame count as reference-counted, which the whole-frame
  // path in `scale` asks for. They are dropped when `planes` goes out of scope; the memory stays
  // with the buffer and the converter.
  planes->buf[0] = av_buffer_ref(out->buf[0]);
  planes->buf[1] = av_buffer_ref(chromaPlanes_->buf[0]);
  if (!planes->buf[0] || !planes->buf[1]) return false;
  const int stride = chromaPlanes_->linesize[0];
  planes->data[0] = out->data[0];
  planes->linesize[0] = out->linesize[0];
  planes->data[1] = chromaPlanes_->data[0];
  planes->data[2] = chromaPlanes_->data[0] + std::ptrdiff_t(height) * stride;
  planes->linesize[1] = planes->linesize[2] = stride;
  if (!scale(frame, planes.get())) return false;
  for (int y = 0; y < height; ++y)
    sampledScaling::interleaveRow(planes->data[1] + std::ptrdiff_t(y) * stride, planes->data[2] + std::ptrdiff_t(y) * stride,
                  out->data[1] + std::ptrdiff_t(y) * out->linesize[1], width);
  return true;
}

// Returns null when there is no frame or a step fails. Each route that yields a buffer also tags
// it. A refused share is no failure: the frame is then converted into a buffer from the pool.
std::shared_ptr<PixelBuffer> VideoFrameConverter::convert(const AVFrame* frame, const ColorTags& container) {
  if (!frame) return nullptr;
  if (sharing_ == PlaneSharing::share)
    if (auto shared = share(frame, container)) return shared;
  if (!prepare(frame, container)) return nullptr;
  auto buffer = pool_->createPixelBuffer();
  if (!buffer) return nullptr;
  if (viaPlanarRGB_) {
    if (widensChroma_) {
      widenChroma(*frame, *fullWidthChroma_);
      // Luma comes straight from the source and chroma from the widened copy. Because the planes
      // belong to two different frames, they go through the pointer interface instead of `scale`.
      const std::uint8_t* const planes[3] = {frame->data[0], fullWidthChroma_->data[1], fullWidthChroma_->data[2]};
      const int strides[3] = {frame->linesize[0], fullWidthChroma_->linesize[1], fullWidthChroma_->linesize[2]};
      if (sws_scale(sws_, planes, strides, 0, frame->height, planarRGB_->data, planarRGB_->linesize) <= 0) return nullptr;
    } else if (!scale(frame, planarRGB_.get())) {
      return nullptr;
    }
    interleaveRGB(*planarRGB_, *buffer);
    tag(*buffer, frame, container);
    return buffer;
  }
  if (viaPlanar444_ && !halves_) {
    if (!scalePlanar444(frame, *buffer)) return nullptr;
    tag(*buffer, frame, container);
    return buffer;
  }
  // Float output takes the detour through `wide_`; other formats are scaled directly into the
  // pixel buffer.
  AVFrame* destination = isFloatFormat(format_) ? wide_.get() : buffer->frame();
  if (!scale(frame, destination)) return nullptr;

  if (isFloatFormat(format_)) {
    const int width = buffer->width();
    for (int y = 0; y < buffer->height(); ++y) {
      const auto* in = reinterpret_cast<const std::uint16_t*>(wide_->data[0] + y * wide_->linesize[0]);
      auto* row = buffer->baseAddress() + y * buffer->bytesPerRow();
      if (format_ == kCVPixelFormatType_64RGBAHalf) {
        const auto& table = halfTable();
        auto* out = reinterpret_cast<std::uint16_t*>(row);
        // The table's index is the full 16-bit sample, so no bounds check is needed. All four
        // channels, alpha included, are converted alike.
        for (int i = 0; i < width * 4; ++i) out[i] = table[in[i]];
      } else {
        auto* out = reinterpret_cast<float*>(row);
        for (int i = 0; i < width * 4; ++i) out[i] = static_cast<float>(in[i]) * (1.0f / 65535.0f);
      }
    }
  }

  tag(*buffer, frame, container);
  return buffer;
}

AudioFrameConverter::AudioFrameConverter(int outputRate, int outputChannels)
    : rate_(outputRate), channels_(outputChannels) {}

AudioFrameConverter::~AudioFrameConverter() {
  swr_free(&swr_);
  av_channel_layout_uninit(&inputLayout_);
}

// Appends interleaved float samples at the output rate and channel count to `out`, leaving what is
// already there. A null frame drains what the resampler still holds. The resampler is kept between
// calls, as it carries samples over from one frame to the next.
bool AudioFrameConverter::convert(const AVFrame* frame, std::vector<float>& out) {
  if (frame) {
    const bool same = swr_ && frame->sample_rate == inputRate_ && frame->format == inputFormat_ &&
                      av_channel_layout_compare(&frame->ch_layout, &inputLayout_) == 0;
    if (!same) {
      swr_free(&swr_);
      av_channel_layout_uninit(&inputLayout_);
      AVChannelLayout outLayout{};
      av_channel_layout_default(&outLayout, channels_);
      AVChannelLayout inLayout{};
      // A layout with a channel count but no order cannot tell the resampler which channel is
      // which, so the usual layout for that count stands in: two channels are read as stereo.
      if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
      else
        av_channel_layout_copy(&inLayout, &frame->ch_layout);
      const int status = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_FLT, rate_, &inLayout,
                                             static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
      av_channel_layout_uninit(&outLayout);
      av_channel_layout_uninit(&inLayout);
      if (status < 0 || swr_init(swr_) < 0) {
        swr_free(&swr_);
        return false;
      }
      inputRate_ = frame->sample_rate;
      inputFormat_ = frame->format;
      // Stores the frame's own layout and not the substitute. The next frame is compared with this
      // one, and an unordered layout does not equal an ordered one, so the substitute would cause
      // a rebuild on every frame.
      av_channel_layout_copy(&inputLayout_, &frame->ch_layout);
    }
  }
  // Draining before the first frame arrives has nothing to give, which is success and not an
  // error.
  if (!swr_) return true;
  const int inCount = frame ? frame->nb_samples : 0;
  // An upper bound per channel, counting samples held back earlier. `out` is grown to it and cut
  // afterwards: with 500 floats present, a stereo capacity of 1200 grows it to 2900, and 1115
  // samples produced leave 500 + 2230 = 2730.
  const int capacity = swr_get_out_samples(swr_, inCount);
  if (capacity < 0) return false;
  if (capacity == 0) return true;
  const std::size_t offset = out.size();
  out.resize(offset + static_cast<std::size_t>(capacity) * static_cast<std::size_t>(channels_));
  auto* target = reinterpret_cast<std::uint8_t*>(out.data() + offset);
  // Packed float output is a single plane, so one pointer is enough. The input uses
  // `extended_data`, which also covers planar audio with more channels than `data` has entries.
  const int produced = swr_convert(swr_, &target, capacity, frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr, inCount);
  if (produced < 0) {
    // Removes the space added above, so that a failed call leaves the earlier samples as they
    // were.
    out.resize(offset);
    return false;
  }
  out.resize(offset + static_cast<std::size_t>(produced) * static_cast<std::size_t>(channels_));
  return true;
}

}  // namespace platform
