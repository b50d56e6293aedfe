#include "Platform/Media/SampledScaling.h"

#include <cstdlib>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <zimg.h>

namespace platform::sampledScaling {
namespace {

// The scaler reads and writes rows on 64-byte boundaries (its 512-bit kernels).
constexpr std::uintptr_t kAlignment = 64;

bool aligned(const void* p, std::ptrdiff_t stride) {
  return reinterpret_cast<std::uintptr_t>(p) % kAlignment == 0 && stride % std::ptrdiff_t(kAlignment) == 0;
}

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

struct AlignedDeleter {
  void operator()(void* p) const { std::free(p); }
};
using AlignedBytes = std::unique_ptr<std::uint8_t, AlignedDeleter>;

AlignedBytes alignedBytes(std::size_t size) {
  const std::size_t rounded = (std::max<std::size_t>(size, 1) + kAlignment - 1) / kAlignment * kAlignment;
  return AlignedBytes(static_cast<std::uint8_t*>(std::aligned_alloc(kAlignment, rounded)));
}

}  // namespace

bool takes(const AVFrame& frame) {
  if (frame.format != AV_PIX_FMT_YUV420P && frame.format != AV_PIX_FMT_YUVJ420P) return false;
  if (frame.width <= 0 || frame.height <= 0) return false;
  for (int plane = 0; plane < 3; ++plane)
    if (!frame.data[plane] || !aligned(frame.data[plane], frame.linesize[plane])) return false;
  return true;
}

bool scale(const AVFrame& frame, const CGRect& sampled, PixelBuffer& out) {
  const FourCharCode format = out.pixelFormatType();
  const bool full = format == kCVPixelFormatType_444YpCbCr8BiPlanarFullRange;
  if (!takes(frame) || (!full && format != kCVPixelFormatType_444YpCbCr8BiPlanarVideoRange)) return false;
  if (!(sampled.width() > 0) || !(sampled.height() > 0)) return false;
  const int width = out.width(), height = out.height();
  if (width <= 0 || height <= 0) return false;

  zimg_image_format in, into;
  zimg_image_format_default(&in, ZIMG_API_VERSION);
  zimg_image_format_default(&into, ZIMG_API_VERSION);
  in.width = unsigned(frame.width);
  in.height = unsigned(frame.height);
  in.pixel_type = into.pixel_type = ZIMG_PIXEL_BYTE;
  in.subsample_w = in.subsample_h = 1;
  in.color_family = into.color_family = ZIMG_COLOR_YUV;
  in.pixel_range = into.pixel_range = full ? ZIMG_RANGE_FULL : ZIMG_RANGE_LIMITED;
  in.chroma_location = into.chroma_location = chromaLocation(frame.chroma_location);
  in.active_region.left = sampled.minX();
  in.active_region.top = sampled.minY();
  in.active_region.width = sampled.width();
  in.active_region.height = sampled.height();
  into.width = unsigned(width);
  into.height = unsigned(height);

  zimg_graph_builder_params params;
  zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
  params.resample_filter = params.resample_filter_uv = ZIMG_RESIZE_BICUBIC;
  params.filter_param_a = params.filter_param_a_uv = 0.0;
  params.filter_param_b = params.filter_param_b_uv = 0.6;
  params.dither_type = ZIMG_DITHER_NONE;
  params.cpu_type = ZIMG_CPU_AUTO_64B;
  const std::unique_ptr<zimg_filter_graph, GraphDeleter> graph(zimg_filter_graph_build(&in, &into, &params));
  if (!graph) return false;
  std::size_t tmpSize = 0;
  if (zimg_filter_graph_get_tmp_size(graph.get(), &tmpSize) != ZIMG_ERROR_SUCCESS) return false;

  // Luma straight into the buffer; Cb and Cr into planes of their own, then paired.
  const std::ptrdiff_t chromaStride = (std::ptrdiff_t(width) + kAlignment - 1) / kAlignment * kAlignment;
  thread_local std::size_t scratchSize = 0, planesSize = 0;
  thread_local AlignedBytes scratch, planes;
  const std::size_t planesNeeded = std::size_t(chromaStride) * std::size_t(height) * 2;
  if (scratchSize < tmpSize) scratch = alignedBytes(scratchSize = tmpSize);
  if (planesSize < planesNeeded) planes = alignedBytes(planesSize = planesNeeded);
  if (!scratch || !planes) {
    scratchSize = planesSize = 0;
    return false;
  }
  std::uint8_t* luma = out.baseAddressOfPlane(0);
  const std::ptrdiff_t lumaStride = std::ptrdiff_t(out.bytesPerRowOfPlane(0));
  if (!aligned(luma, lumaStride)) return false;
  std::uint8_t* cb = planes.get();
  std::uint8_t* cr = cb + chromaStride * height;

  zimg_image_buffer_const source{};
  source.version = ZIMG_API_VERSION;
  for (int plane = 0; plane < 3; ++plane)
    source.plane[plane] = {frame.data[plane], frame.linesize[plane], ZIMG_BUFFER_MAX};
  zimg_image_buffer target{};
  target.version = ZIMG_API_VERSION;
  target.plane[0] = {luma, lumaStride, ZIMG_BUFFER_MAX};
  target.plane[1] = {cb, chromaStride, ZIMG_BUFFER_MAX};
  target.plane[2] = {cr, chromaStride, ZIMG_BUFFER_MAX};
  if (zimg_filter_graph_process(graph.get(), &source, &target, scratch.get(), nullptr, nullptr, nullptr, nullptr) !=
      ZIMG_ERROR_SUCCESS)
    return false;
  std::uint8_t* pairs = out.baseAddressOfPlane(1);
  const std::size_t pairStride = out.bytesPerRowOfPlane(1);
  for (int y = 0; y < height; ++y)
    interleaveRow(cb + chromaStride * y, cr + chromaStride * y, pairs + pairStride * std::size_t(y), width);
  return true;
}

void interleaveRow(const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* out, int pairs) {
  int i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= pairs; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + i));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(b, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), _mm_unpackhi_epi8(b, r));
  }
#endif
  for (; i < pairs; ++i) {
    out[2 * i] = cb[i];
    out[2 * i + 1] = cr[i];
  }
}

}  // namespace platform::sampledScaling
