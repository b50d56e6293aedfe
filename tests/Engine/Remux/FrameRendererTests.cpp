/*
 * Paints BGRA frames, sends them through MatroskaDecodedFrameRenderer and samples single pixels to
 * check pass-through, cropping and stretching. A test describes the geometry with meta, paints its
 * input with frame where the content matters, and reads the output back through pixel. Geometry
 * that leaves no usable picture has to be refused by make, before there is a frame to render.
 */
#include <gtest/gtest.h>

#include "Engine/Remux/MatroskaDecodedFrameRenderer.h"

namespace tamrin {
namespace {

// Coded size first, then display size, where nullopt stands for a value the track does not give.
// Crops keep their defaults, so a test sets them afterwards.
MatroskaVideoMeta meta(std::int64_t w, std::int64_t h, std::optional<std::int64_t> dw, std::optional<std::int64_t> dh) {
  MatroskaVideoMeta video;
  video.pixelWidth = w;
  video.pixelHeight = h;
  video.displayWidth = dw;
  video.displayHeight = dh;
  return video;
}

// BGRA whose colour is chosen per pixel.
template <typename Colour>
std::shared_ptr<platform::PixelBuffer> frame(int w, int h, Colour colour) {
  auto buffer = platform::PixelBuffer::create(platform::kCVPixelFormatType_32BGRA, w, h);
  for (int y = 0; y < h; ++y) {
    // Rows lie bytesPerRow apart, which may be more than w * 4, so each row's start is worked out
    // afresh.
    std::uint8_t* row = buffer->baseAddress() + y * buffer->bytesPerRow();
    for (int x = 0; x < w; ++x) {
      const std::array<std::uint8_t, 3> bgr = colour(x, y);
      row[x * 4] = bgr[0], row[x * 4 + 1] = bgr[1], row[x * 4 + 2] = bgr[2], row[x * 4 + 3] = 255;
    }
  }
  return buffer;
}

// Blue, green, red, as in frame, so index 0 is blue and 2 is red. The values are widened to int,
// so a failed check prints numbers instead of characters.
std::array<int, 3> pixel(const platform::PixelBuffer& b, int x, int y) {
  const std::uint8_t* p = b.baseAddress() + y * b.bytesPerRow() + x * 4;
  return {p[0], p[1], p[2]};
}

TEST(FrameRenderer, UncroppedFrameAtDisplaySizeIsHandedBackAsItIs) {
  const auto renderer = MatroskaDecodedFrameRenderer::make(meta(1920, 1080, 1920, 1080));
  ASSERT_TRUE(renderer);
  const auto input = platform::PixelBuffer::create(platform::kCVPixelFormatType_32BGRA, 1920, 1080);
  // Compares pointers: the very same buffer must come back, not an equal copy.
  EXPECT_EQ(renderer->render(input, std::nullopt), input);
  // With a tone map the frame is always drawn anew.
  const auto mapped = renderer->render(input, HDRToneMap::hlg());
  ASSERT_TRUE(mapped);
  EXPECT_NE(mapped, input);
  EXPECT_EQ(platform::fourCharCodeString(mapped->pixelFormatType()), "BGRA");
  EXPECT_EQ(mapped->width(), 1920);
}

TEST(FrameRenderer, BottomCropKeepsTheTopRows) {
  auto video = meta(1920, 1088, 1920, 1080);
  video.pixelCropBottom = 8;
  const auto renderer = MatroskaDecodedFrameRenderer::make(video);
  ASSERT_TRUE(renderer);
  // Rows below 1080 are red; above, the blue channel counts rows in steps of 1080/255.
  const auto input = frame(1920, 1088, [](int, int y) -> std::array<std::uint8_t, 3> {
    if (y >= 1080) return {0, 0, 255};
    // Row 0 gives 0, row 540 gives 127 and row 1079 gives 255.
    return {static_cast<std::uint8_t>(y * 255 / 1079), 0, 0};
  });
  const auto out = renderer->render(input, std::nullopt);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width(), 1920);
  EXPECT_EQ(out->height(), 1080);
  // Row 1079 is the telling one: had the crop taken the top 8 rows, or had all 1088 been squeezed
  // into 1080, red would show there.
  for (int y : {0, 540, 1079}) {
    const auto p = pixel(*out, 960, y);
    EXPECT_NEAR(p[0], y * 255 / 1079, 2) << y;
    EXPECT_LE(p[2], 2) << y;
  }
  // A decoder that already cropped is not cropped again.
  const auto already = platform::Image::fromPixelBuffer(frame(1920, 1080, [](int, int) -> std::array<std::uint8_t, 3> {
                                                          return {1, 2, 3};
                                                        }),
                                                        std::nullopt);
  // The metadata still asks for 8 rows off the bottom; obeying it again would leave only 1072 of
  // the picture.
  const auto conformed = MatroskaDecodedFrameRenderer::conformedImage(already, video, 1920, 1080);
  ASSERT_TRUE(conformed);
  EXPECT_EQ(conformed->extent(), platform::CGRectMake(0, 0, 1920, 1080));
}

TEST(FrameRenderer, AnamorphicFrameIsStretchedToItsDisplayShape) {
  const auto renderer = MatroskaDecodedFrameRenderer::make(meta(1440, 1080, 1920, 1080));
  ASSERT_TRUE(renderer);
  // Stretching by 4/3 moves the edge from column 720 to 960. The samples at 950 and 970 keep clear
  // of blending at the edge, and 950 would be white without the stretch.
  const auto input = frame(1440, 1080, [](int x, int) -> std::array<std::uint8_t, 3> {
    return x < 720 ? std::array<std::uint8_t, 3>{0, 0, 0} : std::array<std::uint8_t, 3>{255, 255, 255};
  });
  const auto out = renderer->render(input, std::nullopt);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width(), 1920);
  EXPECT_EQ(out->height(), 1080);
  EXPECT_LE(pixel(*out, 950, 500)[0], 2);    // left half black up to column 960
  EXPECT_GE(pixel(*out, 970, 500)[0], 253);  // right half white
}

TEST(FrameRenderer, UnusableGeometryGivesNoRenderer) {
  struct Case {
    const char* name;
    MatroskaVideoMeta video;
  };
  auto allCropped = meta(1920, 1080, std::nullopt, std::nullopt);
  // 1000 + 920 takes away all 1920 columns.
  allCropped.pixelCropLeft = 1000, allCropped.pixelCropRight = 920;
  auto negative = meta(1920, 1080, std::nullopt, std::nullopt);
  negative.pixelCropLeft = -2;
  for (const Case& c : {Case{"crops cover the width", allCropped}, Case{"negative crop", negative},
                        Case{"display width 0", meta(1920, 1080, 0, 1080)}, Case{"no pixels", meta(0, 1080, 1920, 1080)}})
    EXPECT_FALSE(MatroskaDecodedFrameRenderer::make(c.video)) << c.name;
}

}  // namespace
}  // namespace tamrin
