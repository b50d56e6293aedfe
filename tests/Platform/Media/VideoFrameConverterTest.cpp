// Decoded planar 4:2:0 frames into 'l64r': the route through the scaler's planar RGB writer gives
// the very samples its packed 16-bit writer gives, at every depth and range, and odd sizes still
// convert. Pictures large enough to be scaled on the scaler's threads come out as one thread
// scales them, colour and range included; those drawn at exactly half their size in their own
// Y'CbCr come out through Lanczos-3 at half with its outermost taps dropped, edges repeated,
// chroma into 4:4:4 as it stands, in each form the filter takes.

#include "Platform/Media/FFmpegDecoder.h"
#include "Platform/Media/PlaneHalving.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  // The format and both sides must be set before the buffers are asked for, since the plane sizes
  // follow from them. Rows may be padded for alignment, so every access below steps by linesize
  // and not by width.
  EXPECT_GE(av_frame_get_buffer(frame.get(), 64), 0);
  // Seeding from the size alone makes the picture repeatable: the same format, size and depth give
  // the same samples on every run.
  std::mt19937 rng(unsigned(width * 31 + height));
  for (int plane = 0; plane < 3; ++plane) {
    // Chroma sides round up, so an odd picture keeps a chroma sample for its last column and row:
    // 65x37 has chroma planes of 33x19.
    const int w = plane ? (width + 1) / 2 : width, h = plane ? (height + 1) / 2 : height;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // About one sample in four is random over the full depth, and the rest follow a ramp that
        // wraps at the depth's limit. At 8 bits, x = 5, y = 2 in plane 1 gives (11 * 37 + 101) %
        // 256 = 252. Values outside the video range occur too, so clipping is exercised.
        const int v = rng() % 4 == 0 ? int(rng() % (1u << bits)) : ((x + 3 * y) * 37 + plane * 101) % (1 << bits);
        std::uint8_t* row = frame->data[plane] + std::ptrdiff_t(y) * frame->linesize[plane];
        if (bits == 8) {
          row[x] = std::uint8_t(v);
        } else {
          // Deeper samples take two bytes each, hence the offset of 2 * x. Copying the bytes
          // avoids writing through a cast pointer.
          const auto sample = std::uint16_t(v);
          std::memcpy(row + 2 * x, &sample, 2);
        }
      }
  }
  return frame;
}

// The frame scaled by a scaler of one thread, set up as the converter sets itself up.
FramePtr oneThreadReference(const AVFrame& frame, AVPixelFormat format, int width, int height, int space, int range,
                            int outRange) {
  SwsContext* sws = sws_alloc_context();
  av_opt_set_int(sws, "srcw", frame.width, 0);
  av_opt_set_int(sws, "srch", frame.height, 0);
  // The full-range 4:2:0 format is handed over as its plain twin, which has the same layout. Its
  // range travels separately, through src_range and the colour details below.
  av_opt_set_int(sws, "src_format", frame.format == AV_PIX_FMT_YUVJ420P ? AV_PIX_FMT_YUV420P : frame.format, 0);
  av_opt_set_int(sws, "dstw", width, 0);
  av_opt_set_int(sws, "dsth", height, 0);
  av_opt_set_int(sws, "dst_format", format, 0);
  // Only a change of size into RGB asks for full horizontal chroma interpolation. 1920x1080 into
  // 960x540 BGRA gets the flag, while NV12 output and the same-size RGBA of packedReference do
  // not.
  const bool scaledIntoRGB = (width != frame.width || height != frame.height) && format != AV_PIX_FMT_NV12;
  av_opt_set_int(sws, "sws_flags", SWS_BICUBIC | (scaledIntoRGB ? SWS_FULL_CHR_H_INT : 0), 0);
  av_opt_set_int(sws, "threads", 1, 0);
  av_opt_set_int(sws, "src_range", range, 0);
  av_opt_set_int(sws, "dst_range", outRange, 0);
  EXPECT_GE(sws_init_context(sws, nullptr, nullptr), 0);
  const int* coefficients = sws_getCoefficients(space);
  // The same matrix serves both sides, so only the range can differ between them. Brightness 0 and
  // 1 << 16, which is 1.0 in 16.16 fixed point, for contrast and saturation leave the picture
  // otherwise unadjusted.
  sws_setColorspaceDetails(sws, coefficients, range, coefficients, outRange, 0, 1 << 16, 1 << 16);
  FramePtr out = makeFrame();
  out->format = format;
  out->width = width;
  out->height = height;
  EXPECT_GE(av_frame_get_buffer(out.get(), 64), 0);
  sws_scale(sws, frame.data, frame.linesize, 0, frame.height, out->data, out->linesize);
  sws_freeContext(sws);
  return out;
}

// The frame through the scaler's packed 16-bit RGBA writer, set up as the converter sets itself up.
std::vector<std::uint16_t> packedReference(const AVFrame& frame, int space, int range) {
  const FramePtr packed = oneThreadReference(frame, AV_PIX_FMT_RGBA64LE, frame.width, frame.height, space, range, 0);
  // Four 16-bit samples make a pixel, hence 8 bytes per pixel in the copy. The rows are stored
  // without padding, so sample i of row y lies at y * width * 4 + i.
  std::vector<std::uint16_t> out(std::size_t(frame.width) * std::size_t(frame.height) * 4);
  for (int y = 0; y < frame.height; ++y)
    std::memcpy(out.data() + std::size_t(y) * std::size_t(frame.width) * 4, packed->data[0] + std::ptrdiff_t(y) * packed->linesize[0],
                std::size_t(frame.width) * 8);
  return out;
}

TEST(VideoFrameConverter, LargePicturesComeOutAsOneThreadScalesThem) {
  struct Case {
    const char* name;
    AVPixelFormat source;
    AVColorSpace matrix;
    int swsSpace;
    AVColorRange range;
    FourCharCode format;
    AVPixelFormat avFormat;
    int outRange;
    int width, height;  // of the picture
    int divisor;        // of its sides
  };
  // The halved cases here change the range or leave Y'CbCr for BGRA, so the scaler's output is
  // expected even at exactly half size. The cases of the next test keep range and colour model,
  // and expect the halving filter instead.
  const Case cases[] = {
      {"a phone's portrait 4K to video-range 4:2:0 at a third", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, SWS_CS_ITU709,
       AVCOL_RANGE_MPEG, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, AV_PIX_FMT_NV12, 0, 2160, 3840, 3},
      {"full-range 4K to video-range 4:2:0 at half", AV_PIX_FMT_YUVJ420P, AVCOL_SPC_BT709, SWS_CS_ITU709,
       AVCOL_RANGE_JPEG, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, AV_PIX_FMT_NV12, 0, 3840, 2160, 2},
      {"full-range 1080p to BGRA", AV_PIX_FMT_YUVJ420P, AVCOL_SPC_BT709, SWS_CS_ITU709, AVCOL_RANGE_JPEG,
       kCVPixelFormatType_32BGRA, AV_PIX_FMT_BGRA, 1, 1920, 1080, 2},
      {"BT.601 720p to BGRA", AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M, SWS_CS_SMPTE170M, AVCOL_RANGE_MPEG,
       kCVPixelFormatType_32BGRA, AV_PIX_FMT_BGRA, 1, 1280, 720, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FramePtr frame = pattern(c.source, c.width, c.height, 8);
    frame->colorspace = c.matrix;
    frame->color_range = c.range;
    const int width = c.width / c.divisor, height = c.height / c.divisor;
    VideoFrameConverter converter(c.format, width, height);
    const auto want = oneThreadReference(*frame, c.avFormat, width, height, c.swsSpace,
                                         c.range == AVCOL_RANGE_JPEG ? 1 : 0, c.outRange);
    // The second pass sends the same frame through a converter that is already set up, and must
    // reproduce the same reference.
    for (int pass = 0; pass < 2; ++pass) {
      const auto buffer = converter.convert(frame.get(), ColorTags{});
      ASSERT_TRUE(buffer);
      ASSERT_EQ(buffer->width(), width);
      for (int plane = 0; plane < buffer->planeCount(); ++plane) {
        // Only the visible bytes of a row are compared, never its padding. BGRA has 4 bytes per
        // pixel, luma 1, and interleaved chroma 2: a picture 720 wide has 360 chroma pairs, again
        // 720 bytes.
        const std::size_t bytes = std::size_t(buffer->widthOfPlane(plane)) * (c.avFormat == AV_PIX_FMT_BGRA ? 4 : plane ? 2 : 1);
        for (int y = 0; y < buffer->heightOfPlane(plane); ++y)
          ASSERT_EQ(std::memcmp(buffer->baseAddressOfPlane(plane) + std::size_t(y) * buffer->bytesPerRowOfPlane(plane),
                                want->data[plane] + std::ptrdiff_t(y) * want->linesize[plane], bytes),
                    0)
              << "row " << y << " of plane " << plane;
      }
    }
  }
}

TEST(VideoFrameConverter, PicturesAtHalfTheirSizeInTheirOwnYCbCrAreHalvedThroughAFilter) {
  struct Case {
    const char* name;
    AVPixelFormat source;
    AVColorRange range;
    FourCharCode format;
    int width, height;  // of the picture
  };
  // The sizes reach the filter's edge cases. 1000 halves to 500, which is 31 blocks of sixteen and
  // 4 samples over, and its 4:2:0 chroma to 250, 15 blocks and 10 over. The 4x8 picture is
  // narrower than the eight taps, so its rows need repeated edges on both sides.
  const Case cases[] = {
      {"a phone's portrait 4K", AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
       2160, 3840},
      {"full range", AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 1920, 1080},
      {"rows that end between blocks of sixteen", AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG,
       kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 1000, 612},
      {"into 4:4:4", AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, kCVPixelFormatType_444YpCbCr8BiPlanarVideoRange, 1000, 612},
      {"a picture of a few pixels", AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
       4, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FramePtr frame = pattern(c.source, c.width, c.height, 8);
    frame->colorspace = AVCOL_SPC_BT709;
    frame->color_range = c.range;
    VideoFrameConverter converter(c.format, c.width / 2, c.height / 2);
    const auto buffer = converter.convert(frame.get(), ColorTags{});
    ASSERT_TRUE(buffer);
    // A wrong size has to stop the test here, because the loops below index the expected planes by
    // the buffer's own dimensions.
    ASSERT_EQ(buffer->width(), c.width / 2);
    ASSERT_EQ(buffer->height(), c.height / 2);
    EXPECT_EQ(buffer->colorTags().fullRangeVideo, c.range == AVCOL_RANGE_JPEG);
    const bool fullChroma = c.format == kCVPixelFormatType_444YpCbCr8BiPlanarVideoRange;
    // Plane `plane` halved: down, then across (64ths each way), rounded once, edges repeated.
    const auto halved = [&](int plane) {
      // Plain halving is enough for the chroma sides because the sides of every case are even.
      const int width = plane ? c.width / 2 : c.width, height = plane ? c.height / 2 : c.height;
      const auto sample = [&](int x, int y) {
        return int(frame->data[plane][std::ptrdiff_t(std::clamp(y, 0, height - 1)) * frame->linesize[plane] +
                                      std::clamp(x, 0, width - 1)]);
      };
      // The taps add up to 64, so both directions together scale by 4096 and a flat area keeps its
      // value: for 100, (100 * 4096 + 2048) >> 12 = 100. The negative taps can overshoot at sharp
      // edges, which is why the result is clamped to 0..255.
      constexpr int taps[8] = {-2, -4, 9, 29, 29, 9, -4, -2};
      std::vector<int> out, down(static_cast<std::size_t>(width));
      for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width; ++x) {
          down[std::size_t(x)] = 0;
          // Output row y draws on source rows 2y - 3 to 2y + 4, with the two weights of 29 on rows
          // 2y and 2y + 1. For y = 0, rows -3 to -1 repeat row 0. The sum stays unrounded, since
          // rounding here as well as after the second direction could change the last bit.
          for (int j = 0; j < 8; ++j) down[std::size_t(x)] += taps[j] * sample(x, 2 * y - 3 + j);
        }
        for (int x = 0; x < width / 2; ++x) {
          int sum = 0;
          for (int i = 0; i < 8; ++i) sum += taps[i] * down[std::size_t(std::clamp(2 * x - 3 + i, 0, width - 1))];
          out.push_back(std::clamp((sum + 2048) >> 12, 0, 255));
        }
      }
      return out;
    };
    const auto luma = halved(0), cb = halved(1), cr = halved(2);
    // Mismatches are counted and checked once, so a broken filter gives one failure with its
    // extent and not one per sample.
    int wrong = 0;
    for (int y = 0; y < buffer->height(); ++y)
      for (int x = 0; x < buffer->width(); ++x)
        wrong += buffer->baseAddressOfPlane(0)[std::size_t(y) * buffer->bytesPerRowOfPlane(0) + std::size_t(x)] !=
                 luma[std::size_t(y) * std::size_t(buffer->width()) + std::size_t(x)];
    for (int y = 0; y < buffer->heightOfPlane(1); ++y)
      for (int x = 0; x < buffer->widthOfPlane(1); ++x) {
        const std::uint8_t* pair = buffer->baseAddressOfPlane(1) + std::size_t(y) * buffer->bytesPerRowOfPlane(1) + 2 * std::size_t(x);
        // In 4:4:4 the output chroma has the size the source chroma already has, 500x306 for a
        // 1000x612 picture, so samples are compared at the same position unfiltered. In 4:2:0 the
        // halved plane applies.
        const auto want = [&](int plane, const std::vector<int>& half) {
          return fullChroma ? int(frame->data[plane][std::ptrdiff_t(y) * frame->linesize[plane] + x])
                            : half[std::size_t(y) * std::size_t(buffer->widthOfPlane(1)) + std::size_t(x)];
        };
        // Each pair holds Cb first and then Cr, and adds up to two mismatches.
        wrong += (pair[0] != want(1, cb)) + (pair[1] != want(2, cr));
      }
    EXPECT_EQ(wrong, 0);
    // The form for processors without AVX2 gives the same bytes.
    std::vector<std::int16_t> scratch(planeHalving::scratchSize(c.width / 2));
    std::vector<std::uint8_t> row(std::size_t(c.width / 2));
    int wrongWithout = 0;
    for (int y = 0; y < c.height / 2; ++y) {
      // The final false selects the form without AVX2. It is called directly for each output row,
      // with the output's dimensions and the source's luma, and compared with the same expected
      // plane as the converter. The scratch space is reused from row to row.
      planeHalving::halvedRow(frame->data[0], frame->linesize[0], c.width / 2, c.height / 2, y, scratch.data(), row.data(),
                              false);
      for (int x = 0; x < c.width / 2; ++x) wrongWithout += row[std::size_t(x)] != luma[std::size_t(y * (c.width / 2) + x)];
    }
    EXPECT_EQ(wrongWithout, 0);
  }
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
    // No target size is given, so the output is expected at the frame's own size, which is also
    // what packedReference produces.
    VideoFrameConverter converter(kCVPixelFormatType_64RGBALE, std::nullopt, std::nullopt);
    // Twice: the second frame reuses the set-up of the first.
    for (int pass = 0; pass < 2; ++pass) {
      const auto buffer = converter.convert(frame.get(), ColorTags{});
      ASSERT_TRUE(buffer);
      const auto want = packedReference(*frame, c.swsSpace, c.range == AVCOL_RANGE_JPEG ? 1 : 0);
      for (int y = 0; y < c.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint16_t*>(buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow());
        // All four channels are compared exactly, alpha included. The bound covers only the
        // visible samples, as the buffer's rows may be longer than the tightly packed reference's.
        for (int i = 0; i < c.width * 4; ++i)
          ASSERT_EQ(row[i], want[std::size_t(y * c.width * 4 + i)]) << "sample " << i << " of row " << y;
      }
    }
  }
}

}  // namespace
}  // namespace platform
