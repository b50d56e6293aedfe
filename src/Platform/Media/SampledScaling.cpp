/*
 * Resizes a region of a planar YCbCr frame to 4:4:4 with zimg, and interleaves chroma rows. Both
 * scaling entry points check the frame's format and alignment first, then hand resample a set of
 * destination planes: scale points them into a caller's 8-bit PixelBuffer, scaledPlanes into a new
 * frame that it also tags with colour. Refusals and failures come back as false or null, so a
 * caller can take another path. The only state kept between calls is a scratch buffer per thread.
 */
#include "Platform/Media/SampledScaling.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

#include <zimg.h>

#include "Platform/Media/FFmpegColor.h"

namespace platform::sampledScaling {
namespace {

// The scaler reads and writes rows on 64-byte boundaries (its 512-bit kernels).
constexpr std::uintptr_t kAlignment = 64;

// The stride matters as much as the start: with both on the boundary, every row begins on it. A
// negative stride passes if it is a multiple, so -128 does and -100 does not.
bool aligned(const void* p, std::ptrdiff_t stride) {
  return reinterpret_cast<std::uintptr_t>(p) % kAlignment == 0 && stride % std::ptrdiff_t(kAlignment) == 0;
}

// AVCHROMA_LOC_LEFT has no case of its own and takes the default, together with the unspecified
// value.
zimg_chroma_location_e chromaLocation(int location) {
  switch (location) {
    case AVCHROMA_LOC_CENTER: return ZIMG_CHROMA_CENTER;
    case AVCHROMA_LOC_TOPLEFT: return ZIMG_CHROMA_TOP_LEFT;
    case AVCHROMA_LOC_TOP: return ZIMG_CHROMA_TOP;
    case AVCHROMA_LOC_BOTTOMLEFT: return ZIMG_CHROMA_BOTTOM_LEFT;
    case AVCHROMA_LOC_BOTTOM: return ZIMG_CHROMA_BOTTOM;
    default: return ZIMG_CHROMA_LEFT;  // H.264's and HEVC's own when a stream names none
  }
}

struct GraphDeleter {
  void operator()(zimg_filter_graph* graph) const { zimg_filter_graph_free(graph); }
};

// Memory from std::aligned_alloc has to go back through free, not delete.
struct AlignedDeleter {
  void operator()(void* p) const { std::free(p); }
};
using AlignedBytes = std::unique_ptr<std::uint8_t, AlignedDeleter>;

AlignedBytes alignedBytes(std::size_t size) {
  // aligned_alloc wants a size that is a multiple of the alignment: 100 becomes 128, and 0 is
  // raised to 1 and becomes 64. The result is null when memory runs out.
  const std::size_t rounded = (std::max<std::size_t>(size, 1) + kAlignment - 1) / kAlignment * kAlignment;
  return AlignedBytes(static_cast<std::uint8_t*>(std::aligned_alloc(kAlignment, rounded)));
}

// The frame's planes as the scaler reads them: sample type, depth and subsampling.
struct Layout {
  zimg_pixel_type_e type;
  unsigned depth, subsampleW, subsampleH;
};

// Accepts three separate planes of 8 to 16-bit integer samples with chroma halved at most once
// each way, so 4:1:1 is refused. The plane order must be Y, Cb, Cr, because resample passes
// data[0] to data[2] straight on. A nonzero shift means the value does not sit in the low bits of
// its word, where the scaler expects it.
std::optional<Layout> layoutOf(const AVFrame& frame) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
  if (!d || d->nb_components != 3 || !(d->flags & AV_PIX_FMT_FLAG_PLANAR) ||
      (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM |
                   AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_ALPHA)) ||
      d->log2_chroma_w > 1 || d->log2_chroma_h > 1 || d->comp[0].depth < 8 || d->comp[0].depth > 16 ||
      d->comp[0].plane != 0 || d->comp[1].plane != 1 || d->comp[2].plane != 2 || d->comp[0].shift != 0)
    return std::nullopt;
  const unsigned depth = d->comp[0].depth;
  return Layout{depth > 8 ? ZIMG_PIXEL_WORD : ZIMG_PIXEL_BYTE, depth, d->log2_chroma_w, d->log2_chroma_h};
}

// Planes the scaler takes: on its boundaries, and whole chroma samples across and down (it takes
// no picture of an odd side under subsampled chroma).
bool planesAligned(const AVFrame& frame) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
  // For 4:2:0 both sides must be even: 1920 × 1080 passes, 1919 × 1080 does not.
  if (!d || frame.width <= 0 || frame.height <= 0 || frame.width % (1 << d->log2_chroma_w) != 0 ||
      frame.height % (1 << d->log2_chroma_h) != 0)
    return false;
  for (int plane = 0; plane < 3; ++plane)
    if (!frame.data[plane] || !aligned(frame.data[plane], frame.linesize[plane])) return false;
  return true;
}

// The three planes written, each `stride` bytes a row.
struct Target {
  void* data[3];
  std::ptrdiff_t stride[3];
};

// `sampled` of the frame onto `width` × `height` in 4:4:4, `into` samples of `depth` bits.
bool resample(const AVFrame& frame, const Layout& layout, bool full, const CGRect& sampled, int width, int height,
              zimg_pixel_type_e into, unsigned depth, const Target& target) {
  // Written as a negated comparison so that a NaN size is refused as well.
  if (!(sampled.width() > 0) || !(sampled.height() > 0) || width <= 0 || height <= 0) return false;
  zimg_image_format in, out;
  zimg_image_format_default(&in, ZIMG_API_VERSION);
  zimg_image_format_default(&out, ZIMG_API_VERSION);
  in.width = unsigned(frame.width);
  in.height = unsigned(frame.height);
  in.pixel_type = layout.type;
  in.depth = layout.depth;
  in.subsample_w = layout.subsampleW;
  in.subsample_h = layout.subsampleH;
  in.color_family = out.color_family = ZIMG_COLOR_YUV;
  // Family and range are the same on both sides, so the graph changes size, subsampling and depth
  // but converts neither matrix nor range.
  in.pixel_range = out.pixel_range = full ? ZIMG_RANGE_FULL : ZIMG_RANGE_LIMITED;
  in.chroma_location = out.chroma_location = chromaLocation(frame.chroma_location);
  // The region is given in luma samples of the source and may be fractional; the scaler then
  // shifts its filter instead of rounding to whole pixels.
  in.active_region.left = sampled.minX();
  in.active_region.top = sampled.minY();
  in.active_region.width = sampled.width();
  in.active_region.height = sampled.height();
  out.width = unsigned(width);
  out.height = unsigned(height);
  out.pixel_type = into;
  out.depth = depth;

  zimg_graph_builder_params params;
  zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
  params.resample_filter = params.resample_filter_uv = ZIMG_RESIZE_BICUBIC;
  // For bicubic these are the b and c parameters. With b at 0 the kernel interpolates, so samples
  // that need no resizing or shift keep their values.
  params.filter_param_a = params.filter_param_a_uv = 0.0;
  params.filter_param_b = params.filter_param_b_uv = 0.6;
  params.dither_type = ZIMG_DITHER_NONE;
  // Lets the scaler pick 64-byte vector code where the processor has it, which is what makes
  // kAlignment a requirement for source, target and scratch alike.
  params.cpu_type = ZIMG_CPU_AUTO_64B;
  const std::unique_ptr<zimg_filter_graph, GraphDeleter> graph(zimg_filter_graph_build(&in, &out, &params));
  if (!graph) return false;
  std::size_t tmpSize = 0;
  if (zimg_filter_graph_get_tmp_size(graph.get(), &tmpSize) != ZIMG_ERROR_SUCCESS) return false;
  // Scratch memory is kept per thread, so concurrent calls share nothing, and it only grows: a
  // smaller request reuses the larger buffer.
  thread_local std::size_t scratchSize = 0;
  thread_local AlignedBytes scratch;
  if (scratchSize < tmpSize) scratch = alignedBytes(scratchSize = tmpSize);
  if (!scratch) {
    // scratchSize was already raised before the allocation; left so, later calls would take the
    // missing buffer for a large enough one and not try again.
    scratchSize = 0;
    return false;
  }
  zimg_image_buffer_const source{};
  source.version = ZIMG_API_VERSION;
  // ZIMG_BUFFER_MAX says that the whole plane is in memory, not a ring of a few lines.
  for (int plane = 0; plane < 3; ++plane) source.plane[plane] = {frame.data[plane], frame.linesize[plane], ZIMG_BUFFER_MAX};
  zimg_image_buffer written{};
  written.version = ZIMG_API_VERSION;
  for (int plane = 0; plane < 3; ++plane) {
    // The source was checked by the callers, but the target's boundaries are checked only here,
    // before anything is written.
    if (!aligned(target.data[plane], target.stride[plane])) return false;
    written.plane[plane] = {target.data[plane], target.stride[plane], ZIMG_BUFFER_MAX};
  }
  return zimg_filter_graph_process(graph.get(), &source, &written, scratch.get(), nullptr, nullptr, nullptr, nullptr) ==
         ZIMG_ERROR_SUCCESS;
}

}  // namespace

bool takes(const AVFrame& frame) {
  return (frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P || frame.format == AV_PIX_FMT_YUV444P ||
          frame.format == AV_PIX_FMT_YUVJ444P) &&
         planesAligned(frame);
}

bool takesPlanes(const AVFrame& frame) { return layoutOf(frame).has_value() && planesAligned(frame); }

// The range is taken from the format of out, not from the frame, and no range conversion follows.
// The caller therefore has to choose a buffer whose range matches the frame's.
bool scale(const AVFrame& frame, const CGRect& sampled, PixelBuffer& out) {
  const FourCharCode format = out.pixelFormatType();
  const bool full = format == kPixelFormat444YpCbCr8PlanarFullRange;
  if (!takes(frame) || (!full && format != kPixelFormat444YpCbCr8PlanarVideoRange)) return false;
  // Each plane straight into the buffer.
  Target target{};
  for (int plane = 0; plane < 3; ++plane)
    target.data[plane] = out.baseAddressOfPlane(plane), target.stride[plane] = std::ptrdiff_t(out.bytesPerRowOfPlane(plane));
  // layoutOf can be dereferenced unchecked because each format that takes lets through is planar,
  // 8-bit and within its limits.
  return resample(frame, *layoutOf(frame), full, sampled, out.width(), out.height(), ZIMG_PIXEL_BYTE, 8, target);
}

FramePtr scaledPlanes(const AVFrame& frame, const ColorTags& container, const CGRect& sampled, int width, int height) {
  const auto layout = layoutOf(frame);
  if (!layout || !planesAligned(frame) || width <= 0 || height <= 0) return nullptr;
  // Sources above 8 bits all come out as 16-bit, scaled to the new depth: limited-range black in
  // 10 bits, 64, becomes 4096.
  const bool deep = layout->depth > 8;
  FramePtr out = makeFrame();
  if (!out) return nullptr;
  out->format = deep ? AV_PIX_FMT_YUV444P16LE : AV_PIX_FMT_YUV444P;
  out->width = width;
  out->height = height;
  // Format and size must be set before this call, which derives the planes from them. The
  // alignment is asked for because resample refuses targets off its boundaries.
  if (av_frame_get_buffer(out.get(), int(kAlignment)) < 0) return nullptr;
  const bool full = fullRangeSource(&frame, container);
  const Target target{{out->data[0], out->data[1], out->data[2]}, {out->linesize[0], out->linesize[1], out->linesize[2]}};
  if (!resample(frame, *layout, full, sampled, width, height, deep ? ZIMG_PIXEL_WORD : ZIMG_PIXEL_BYTE, deep ? 16 : 8, target))
    return nullptr;
  // Its colour as the frame's, the matrix named: untagged, a picture's goes by the height it was made at.
  const ColorTags tags = mergedColorTags(frameColorTags(&frame), container);
  // The height is the source's, so a 1080-line picture scaled to 360 lines keeps the matrix chosen
  // for 1080.
  out->colorspace = yCbCrMatrixCode(tags.yCbCrMatrix.value_or(std::string(defaultYCbCrMatrix(frame.height))));
  out->color_range = full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  out->color_primaries = frame.color_primaries;
  out->color_trc = frame.color_trc;
  return out;
}

// Turns separate rows into Cb, Cr pairs: cb 10, 20 and cr 30, 40 give 10, 30, 20, 40. It writes 2
// * pairs bytes to out, and the rows need no alignment.
void interleaveRow(const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* out, int pairs) {
  int i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= pairs; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + i));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + i));
    // The low unpack yields pairs 0 to 7 and the high one pairs 8 to 15, 32 bytes in all.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(b, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), _mm_unpackhi_epi8(b, r));
  }
#endif
  // Handles what the vector loop left, such as the last 4 of 20 pairs, or the whole row without
  // SSE2.
  for (; i < pairs; ++i) {
    out[2 * i] = cb[i];
    out[2 * i + 1] = cr[i];
  }
}

}  // namespace platform::sampledScaling
