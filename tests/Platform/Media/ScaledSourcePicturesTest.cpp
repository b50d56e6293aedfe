// Pictures brought down to the size a compositor taking 4:2:0 pictures draws them at keep their
// colour: a picture of crisp colour edges reads back, over RGB, close to a Lanczos downscale that
// interpolates its chroma for every pixel, whatever format the scaled picture comes in; and a part
// of a picture, as a fill shows it, is the same downscale of that part.

#include "Platform/Media/ScaledSourcePictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace platform {
namespace {

// Smooth light under cells of random colour: colour edges everywhere, between the pixels and
// across them, and nothing else a filter could make differ.
FramePtr colourCells(int width, int height, bool fullRange) {
  FramePtr frame = makeFrame();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  frame->colorspace = AVCOL_SPC_BT709;
  frame->color_range = fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  EXPECT_GE(av_frame_get_buffer(frame.get(), 64), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      frame->data[0][std::ptrdiff_t(y) * frame->linesize[0] + x] = std::uint8_t(70 + (x + y) * 110 / (width + height));
  std::mt19937 rng(unsigned(width + height));
  constexpr int kCell = 5;  // chroma samples, so that cells begin between pixels and across them
  const int w = width / 2, h = height / 2, across = w / kCell + 1;
  for (int plane = 1; plane < 3; ++plane) {
    std::vector<std::uint8_t> values(std::size_t(across) * std::size_t(h / kCell + 1));
    for (auto& v : values) v = std::uint8_t(64 + rng() % 129);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        frame->data[plane][std::ptrdiff_t(y) * frame->linesize[plane] + x] =
            values[std::size_t(y / kCell) * std::size_t(across) + std::size_t(x / kCell)];
  }
  return frame;
}

// Planes (any format the scaler reads) into packed RGB at `width` × `height`, the chroma
// interpolated for every pixel.
std::vector<std::uint8_t> rgbOf(const std::uint8_t* const* data, const int* linesize, AVPixelFormat format,
                                int fromWidth, int fromHeight, int width, int height, bool fullRange, int flags) {
  SwsContext* sws = sws_alloc_context();
  av_opt_set_int(sws, "srcw", fromWidth, 0);
  av_opt_set_int(sws, "srch", fromHeight, 0);
  av_opt_set_int(sws, "src_format", format, 0);
  av_opt_set_int(sws, "dstw", width, 0);
  av_opt_set_int(sws, "dsth", height, 0);
  av_opt_set_int(sws, "dst_format", AV_PIX_FMT_RGB24, 0);
  av_opt_set_int(sws, "sws_flags", flags | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND, 0);
  EXPECT_GE(sws_init_context(sws, nullptr, nullptr), 0);
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(sws, coefficients, fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
  std::vector<std::uint8_t> rgb(std::size_t(width) * std::size_t(height) * 3);
  std::uint8_t* out[4] = {rgb.data(), nullptr, nullptr, nullptr};
  const int outLinesize[4] = {width * 3, 0, 0, 0};
  sws_scale(sws, data, linesize, 0, fromHeight, out, outLinesize);
  sws_freeContext(sws);
  return rgb;
}

double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  const double mse = sum / double(a.size());
  return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

TEST(ScaledSourcePictures, PicturesBroughtDownKeepTheirColourEdges) {
  struct Case {
    const char* name;
    int width, height;  // of the picture
    int toWidth, toHeight;
    bool fullRange;
    int x = 0, y = 0, partWidth = 0, partHeight = 0;  // the part scaled; none: all of it
  };
  const Case cases[] = {
      {"a landscape 4K picture at a vertical reel's width", 3840, 2160, 1080, 608, false},
      {"a phone's 4K at exactly half its size", 3840, 2160, 1920, 1080, false},
      {"full-range 1080p at a third", 1920, 1080, 640, 360, true},
      {"the middle of a landscape 4K picture filling a vertical reel", 3840, 2160, 1113, 1920, false, 1280, 0, 1252, 2160},
      {"a part of 1080p cut below its top", 1920, 1080, 500, 300, false, 64, 100, 1000, 600},
  };
  ScaledSourcePictures pictures;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FramePtr frame = colourCells(c.width, c.height, c.fullRange);
    const int w = c.partWidth ? c.partWidth : c.width, h = c.partHeight ? c.partHeight : c.height;
    const std::uint8_t* part[3] = {frame->data[0] + std::ptrdiff_t(c.y) * frame->linesize[0] + c.x,
                                   frame->data[1] + std::ptrdiff_t(c.y / 2) * frame->linesize[1] + c.x / 2,
                                   frame->data[2] + std::ptrdiff_t(c.y / 2) * frame->linesize[2] + c.x / 2};
    const auto lanczos =
        rgbOf(part, frame->linesize, AV_PIX_FMT_YUV420P, w, h, c.toWidth, c.toHeight, c.fullRange, SWS_LANCZOS);
    const auto buffer = pictures.scaled(frame.get(), ColorTags{}, {c.x, c.y, w, h, {c.toWidth, c.toHeight}});
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer->width(), c.toWidth);
    ASSERT_EQ(buffer->height(), c.toHeight);
    const AVFrame* scaled = buffer->frame();
    // Y'CbCr by the range its tags give; RGB has none.
    const auto shown = rgbOf(scaled->data, scaled->linesize, AVPixelFormat(scaled->format), c.toWidth, c.toHeight,
                             c.toWidth, c.toHeight, buffer->colorTags().fullRangeVideo.value_or(true), SWS_BICUBIC);
    EXPECT_GE(psnr(shown, lanczos), 36.0);
  }
  // A part that would split a 4:2:0 picture's chroma is not made.
  const FramePtr frame = colourCells(1920, 1080, false);
  EXPECT_FALSE(pictures.scaled(frame.get(), ColorTags{}, {33, 0, 1000, 1080, {500, 540}}));
  EXPECT_FALSE(pictures.scaled(frame.get(), ColorTags{}, {32, 1, 1000, 1000, {500, 500}, {}}));
}

// A rectangle given to a fraction of a pixel (a picture that moves) is brought to its size in one
// step: a dark and a bright half, their edge at column 640, sampled from a quarter of a pixel
// further each time at half its size, have it that much further left; in its own Y'CbCr (4:2:0
// or 4:4:4), and a 10-bit picture converted into 16-bit RGBA. A picture not in planes (NV12) is made from the part.
TEST(ScaledSourcePictures, ARectangleGivenToAFractionOfAPixelComesInOneStep) {
  const auto halves = [](AVPixelFormat format, int dark, int bright) {
    FramePtr frame = makeFrame();
    frame->format = format;
    frame->width = 1280, frame->height = 720;
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->colorspace = AVCOL_SPC_BT709;
    EXPECT_GE(av_frame_get_buffer(frame.get(), 64), 0);
    const bool deep = format == AV_PIX_FMT_YUV420P10LE;
    const auto put = [&](int plane, int x, int y, int v) {
      std::uint8_t* row = frame->data[plane] + std::ptrdiff_t(y) * frame->linesize[plane];
      if (deep)
        reinterpret_cast<std::uint16_t*>(row)[x] = std::uint16_t(v);
      else
        row[x] = std::uint8_t(v);
    };
    for (int y = 0; y < 720; ++y)
      for (int x = 0; x < 1280; ++x) put(0, x, y, x < 640 ? dark : bright);
    const bool full = format == AV_PIX_FMT_YUV444P;
    for (int plane = 1; plane < 3; ++plane)
      for (int y = 0; y < (full ? 720 : 360); ++y)
        for (int x = 0; x < (full ? 1280 : 640); ++x) put(plane, x, y, deep ? 512 : 128);
    return frame;
  };
  struct Case {
    const char* name;
    FramePtr frame;
    std::optional<FourCharCode> otherwise;
  };
  Case cases[] = {{"8-bit, in its own Y'CbCr", halves(AV_PIX_FMT_YUV420P, 40, 200), std::nullopt},
                  {"8-bit 4:4:4, in its own Y'CbCr", halves(AV_PIX_FMT_YUV444P, 40, 200), std::nullopt},
                  {"10-bit, into 16-bit RGBA", halves(AV_PIX_FMT_YUV420P10LE, 160, 800), kCVPixelFormatType_64RGBALE}};
  for (const auto& c : cases) {
    ScaledSourcePictures pictures(std::nullopt, c.otherwise);
    for (const double shift : {0.0, 0.25, 0.5, 0.75}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(shift));
      const CGRect sampled = CGRectMake(100 + shift, 10.3, 1000, 600);
      const auto scaling = ScaledSourcePictures::scaling({CGRectMake(96, 10, 1008, 602), {500, 300}, sampled}, 1280, 720);
      ASSERT_TRUE(scaling);
      EXPECT_EQ(pictures.madeFrom(c.frame.get(), ColorTags{}, *scaling), sampled);
      const auto picture = pictures.scaled(c.frame.get(), ColorTags{}, *scaling);
      ASSERT_TRUE(picture);
      ASSERT_EQ(picture->width(), 500);
      ASSERT_EQ(picture->height(), 300);
      // Each column's share of the way from dark to bright (luma, or red), summed, puts the edge.
      const bool own = !c.otherwise;
      ASSERT_EQ(picture->pixelFormatType(), own ? kPixelFormat444YpCbCr8PlanarVideoRange : *c.otherwise);
      const std::uint8_t* row = picture->baseAddressOfPlane(0) + 150 * picture->bytesPerRowOfPlane(0);
      const auto at = [&](int x) {
        return own ? double(row[x]) : double(reinterpret_cast<const std::uint16_t*>(row)[4 * x]);
      };
      double edge = 250;
      for (int x = 250; x < 290; ++x) edge += 1 - (at(x) - at(200)) / (at(400) - at(200));
      EXPECT_NEAR(edge, (640 - (100 + shift)) / 2, 0.05);
      if (own)
        for (const int plane : {1, 2}) {
          const std::uint8_t* chroma = picture->baseAddressOfPlane(plane) + 150 * picture->bytesPerRowOfPlane(plane);
          EXPECT_TRUE(std::all_of(chroma, chroma + 500, [](std::uint8_t v) { return v == 128; })) << plane;
        }
    }
  }
  FramePtr biPlanar = makeFrame();
  biPlanar->format = AV_PIX_FMT_NV12;
  biPlanar->width = 1280, biPlanar->height = 720;
  ASSERT_GE(av_frame_get_buffer(biPlanar.get(), 64), 0);
  const auto scaling =
      ScaledSourcePictures::scaling({CGRectMake(96, 10, 1008, 602), {500, 300}, CGRectMake(100.5, 10.3, 1000, 600)}, 1280, 720);
  ASSERT_TRUE(scaling);
  EXPECT_EQ(ScaledSourcePictures().madeFrom(biPlanar.get(), ColorTags{}, *scaling), scaling->region());
  // Nor one of an odd side under 4:2:0 chroma, which the fractional scaler does not take.
  FramePtr odd = makeFrame();
  odd->format = AV_PIX_FMT_YUV420P;
  odd->width = 1279, odd->height = 720;
  ASSERT_GE(av_frame_get_buffer(odd.get(), 64), 0);
  EXPECT_EQ(ScaledSourcePictures().madeFrom(odd.get(), ColorTags{}, *scaling), scaling->region());
  EXPECT_TRUE(ScaledSourcePictures().scaled(odd.get(), ColorTags{}, *scaling));
}

}  // namespace
}  // namespace platform
