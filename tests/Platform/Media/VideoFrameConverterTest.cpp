// Decoded planar 4:2:0 frames into 'l64r': the route through the scaler's planar RGB writer gives
// the very samples its packed 16-bit writer gives, at every depth and range, and odd sizes still
// convert.

#include "Platform/Media/FFmpegDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace platform {
namespace {

// Smooth ramps broken by random samples: chroma edges everywhere, where siting shows.
FramePtr pattern(AVPixelFormat format, int width, int height, int bits) {
  FramePtr frame = makeFrame();
  frame->format = format;
  frame->width = width;
  frame->height = height;
  EXPECT_GE(av_frame_get_buffer(frame.get(), 64), 0);
  std::mt19937 rng(unsigned(width * 31 + height));
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane ? (width + 1) / 2 : width, h = plane ? (height + 1) / 2 : height;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int v = rng() % 4 == 0 ? int(rng() % (1u << bits)) : ((x + 3 * y) * 37 + plane * 101) % (1 << bits);
        std::uint8_t* row = frame->data[plane] + std::ptrdiff_t(y) * frame->linesize[plane];
        if (bits == 8) {
          row[x] = std::uint8_t(v);
        } else {
          const auto sample = std::uint16_t(v);
          std::memcpy(row + 2 * x, &sample, 2);
        }
      }
  }
  return frame;
}

// The frame through the scaler's packed 16-bit RGBA writer, set up as the converter sets itself up.
std::vector<std::uint16_t> packedReference(const AVFrame& frame, int space, int range) {
  SwsContext* sws = sws_alloc_context();
  av_opt_set_int(sws, "srcw", frame.width, 0);
  av_opt_set_int(sws, "srch", frame.height, 0);
  av_opt_set_int(sws, "src_format", frame.format == AV_PIX_FMT_YUVJ420P ? AV_PIX_FMT_YUV420P : frame.format, 0);
  av_opt_set_int(sws, "dstw", frame.width, 0);
  av_opt_set_int(sws, "dsth", frame.height, 0);
  av_opt_set_int(sws, "dst_format", AV_PIX_FMT_RGBA64LE, 0);
  av_opt_set_int(sws, "sws_flags", SWS_BICUBIC, 0);
  av_opt_set_int(sws, "threads", 0, 0);
  av_opt_set_int(sws, "src_range", range, 0);
  av_opt_set_int(sws, "dst_range", 0, 0);
  EXPECT_GE(sws_init_context(sws, nullptr, nullptr), 0);
  const int* coefficients = sws_getCoefficients(space);
  sws_setColorspaceDetails(sws, coefficients, range, coefficients, 0, 0, 1 << 16, 1 << 16);
  std::vector<std::uint16_t> out(std::size_t(frame.width) * std::size_t(frame.height) * 4);
  std::uint8_t* planes[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
  const int strides[1] = {frame.width * 8};
  sws_scale(sws, frame.data, frame.linesize, 0, frame.height, planes, strides);
  sws_freeContext(sws);
  return out;
}

TEST(VideoFrameConverter, PlanarFramesIntoSixteenBitRGBAMatchThePackedWriter) {
  struct Case {
    const char* name;
    AVPixelFormat format;
    int bits;
    AVColorSpace matrix;
    int swsSpace;
    AVColorRange range;
    int width, height;
  };
  const Case cases[] = {
      {"10-bit BT.2020 video range", AV_PIX_FMT_YUV420P10LE, 10, AVCOL_SPC_BT2020_NCL, SWS_CS_BT2020, AVCOL_RANGE_MPEG, 96, 54},
      {"8-bit BT.709 full range", AV_PIX_FMT_YUVJ420P, 8, AVCOL_SPC_BT709, SWS_CS_ITU709, AVCOL_RANGE_JPEG, 64, 36},
      {"12-bit BT.709 video range", AV_PIX_FMT_YUV420P12LE, 12, AVCOL_SPC_BT709, SWS_CS_ITU709, AVCOL_RANGE_MPEG, 64, 36},
      {"odd size, the general route", AV_PIX_FMT_YUV420P10LE, 10, AVCOL_SPC_BT2020_NCL, SWS_CS_BT2020, AVCOL_RANGE_MPEG, 65, 37},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FramePtr frame = pattern(c.format, c.width, c.height, c.bits);
    frame->colorspace = c.matrix;
    frame->color_range = c.range;
    VideoFrameConverter converter(kCVPixelFormatType_64RGBALE, std::nullopt, std::nullopt);
    // Twice: the second frame reuses the set-up of the first.
    for (int pass = 0; pass < 2; ++pass) {
      const auto buffer = converter.convert(frame.get(), ColorTags{});
      ASSERT_TRUE(buffer);
      const auto want = packedReference(*frame, c.swsSpace, c.range == AVCOL_RANGE_JPEG ? 1 : 0);
      for (int y = 0; y < c.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint16_t*>(buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow());
        for (int i = 0; i < c.width * 4; ++i)
          ASSERT_EQ(row[i], want[std::size_t(y * c.width * 4 + i)]) << "sample " << i << " of row " << y;
      }
    }
  }
}

}  // namespace
}  // namespace platform
