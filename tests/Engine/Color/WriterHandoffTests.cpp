/*
 * Checks the step that turns a frame into the buffer a video writer takes: two-plane 4:2:0,
 * limited range, tagged as Rec. 709. A handoff is built for one frame size and answers input it
 * will not take with a null result. The tests first pin how pixel format and range attachment are
 * read together, then which buffers pass through, are converted or are refused. After that they
 * compare the direct BGRA conversion with the rendered one and check code values and frame
 * geometry for images. The helpers at the top make the input buffers and judge the tags of the
 * output.
 */
#include <gtest/gtest.h>

#include "ColorTestSupport.h"
#include "Engine/Color/Rec709LimitedRangeHandoff.h"
#include "Engine/Color/VideoRenderContext.h"

namespace tamrin {
namespace {

using platform::PixelBuffer;
using C = PixelBufferRangeClassification;
// Both 420 formats hold a luma plane followed by a plane of interleaved Cb and Cr. They differ in
// their codes: luma runs from 16 to 235 in the video-range one and from 0 to 255 in the full-range
// one.
constexpr auto k420v = platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
constexpr auto k420f = platform::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
constexpr auto kBGRA = platform::kCVPixelFormatType_32BGRA;
constexpr auto kFloat = platform::kCVPixelFormatType_128RGBAFloat;

// An empty fullRange leaves the attachment off, which is a different input from attaching false.
// The default size matches the 4 × 2 handoffs used below.
std::shared_ptr<PixelBuffer> buffer(platform::FourCharCode format, std::optional<bool> fullRange, int w = 4, int h = 2) {
  auto b = PixelBuffer::create(format, w, h);
  if (fullRange) b->setAttachment(platform::kCMFormatDescriptionExtension_FullRangeVideo, *fullRange, platform::AttachmentMode::shouldPropagate);
  return b;
}

bool hasCanonicalTags(const PixelBuffer& b) {
  const auto tags = b.colorTags();
  return tags.fullRangeVideo == false && tags.colorPrimaries == platform::kCVImageBufferColorPrimaries_ITU_R_709_2 &&
         tags.transferFunction == platform::kCVImageBufferTransferFunction_ITU_R_709_2 &&
         tags.yCbCrMatrix == platform::kCVImageBufferYCbCrMatrix_ITU_R_709_2;
}

TEST(Rec709LimitedRangeHandoff, ClassifiesRangeSignalling) {
  struct Case {
    platform::FourCharCode format;
    std::optional<bool> full;
    C expected;
  };
  // A 420 format already states its range, so the attachment can only agree with it or contradict
  // it. BGRA states none: there the attachment alone decides, and without one the range is
  // unsignalled.
  const Case cases[] = {{k420v, std::nullopt, C::limited}, {k420v, false, C::limited}, {k420v, true, C::contradictory},
                        {k420f, std::nullopt, C::full},    {k420f, true, C::full},     {k420f, false, C::contradictory},
                        {kBGRA, std::nullopt, C::unsignalled}, {kBGRA, false, C::limited}, {kBGRA, true, C::full}};
  for (const auto& c : cases) EXPECT_EQ(Rec709LimitedRangeHandoff::classify(*buffer(c.format, c.full)), c.expected);
  auto text = buffer(k420v, std::nullopt);
  // If the string were taken as true, this video-range buffer would come out as contradictory.
  text->setAttachment(platform::kCMFormatDescriptionExtension_FullRangeVideo, std::string("true"), platform::AttachmentMode::shouldPropagate);
  EXPECT_EQ(Rec709LimitedRangeHandoff::classify(*text), C::limited);  // only a number counts
}

TEST(Rec709LimitedRangeHandoff, ConformsCopiesRendersOrRefuses) {
  const Rec709LimitedRangeHandoff handoff(4, 2);
  const auto limited = buffer(k420v, std::nullopt);
  limited->setAttachment("custom", std::string("kept"), platform::AttachmentMode::shouldPropagate);
  // The same pointer comes back: a buffer whose codes are already limited is passed through
  // without a copy.
  EXPECT_EQ(handoff.conformRangeCodes(limited), limited);
  // Conforming concerns the codes only, so the buffer has not gained any colour tags on the way.
  EXPECT_FALSE(limited->attachment(platform::kCVImageBufferColorPrimariesKey));

  for (const auto& input : {limited, buffer(kBGRA, std::nullopt), buffer(kBGRA, true), buffer(k420f, std::nullopt)}) {
    const auto out = handoff.makeCanonicalWriterHandoff(input);
    ASSERT_TRUE(out);
    // Unlike conformRangeCodes, this gives a separate buffer even when the input already has the
    // right format and range.
    EXPECT_NE(out, input);
    EXPECT_EQ(out->pixelFormatType(), k420v);
    EXPECT_TRUE(hasCanonicalTags(*out));
  }
  EXPECT_EQ(handoff.makeCanonicalWriterHandoff(limited)->attachment("custom"), platform::AttachmentValue(std::string("kept")));
  // Two contradictory range signals, a float format, a wrong width (6 for 4) and a wrong height (3
  // for 2). Each is refused by both methods.
  for (const auto& refused : {buffer(k420v, true), buffer(k420f, false), buffer(kFloat, std::nullopt), buffer(k420v, std::nullopt, 6, 2),
                              buffer(kBGRA, std::nullopt, 4, 3)}) {
    EXPECT_FALSE(handoff.conformRangeCodes(refused));
    EXPECT_FALSE(handoff.makeCanonicalWriterHandoff(refused));
  }

  const Rec709LimitedRangeHandoff poolless(0, 0);
  EXPECT_FALSE(poolless.hasPool());
}

// BGRA frames take a direct conversion; it must give what rendering the frame gives, whatever
// its alpha and for odd sides too.
TEST(Rec709LimitedRangeHandoff, BGRAFramesConvertAsTheyRender) {
  // Odd sides leave the last column and the last row without a full 2 × 2 block to take chroma
  // from.
  constexpr int w = 33, h = 17;
  auto frame = PixelBuffer::create(kBGRA, w, h);
  for (int y = 0; y < h; ++y) {
    // Rows are found through bytesPerRow, because a row may be longer than its 33 × 4 = 132 bytes
    // of pixels.
    auto* row = frame->baseAddress() + y * frame->bytesPerRow();
    for (int x = 0; x < w; ++x) {
      // Blue reaches 32 × 7 = 224 and green falls to 255 - 16 × 13 = 47, so both fit a byte. Only
      // the red product, up to 512, needs the modulo. Every third column is translucent.
      const std::uint8_t px[4] = {std::uint8_t(x * 7), std::uint8_t(255 - y * 13), std::uint8_t((x * y) % 256),
                                  std::uint8_t(x % 3 == 0 ? 199 : 255)};
      std::copy(px, px + 4, row + 4 * x);
    }
  }
  const Rec709LimitedRangeHandoff handoff(w, h);
  const auto direct = handoff.makeCanonicalWriterHandoff(frame);
  const auto rendered =
      handoff.makeCanonicalWriterHandoff(platform::Image::fromPixelBuffer(frame, VideoRenderContext::rec709()),
                                         platform::CGRectMake(0, 0, w, h));
  ASSERT_TRUE(direct && rendered);
  EXPECT_TRUE(hasCanonicalTags(*direct));
  for (int plane = 0; plane < 2; ++plane) {
    for (int y = 0; y < direct->heightOfPlane(plane); ++y) {
      // The second plane has two bytes per sample, hence the factor plane + 1: a chroma width of
      // 17 means 34 bytes to compare.
      for (int x = 0; x < direct->widthOfPlane(plane) * (plane + 1); ++x) {
        const int a = direct->baseAddressOfPlane(plane)[y * direct->bytesPerRowOfPlane(plane) + x];
        const int b = rendered->baseAddressOfPlane(plane)[y * rendered->bytesPerRowOfPlane(plane) + x];
        // One code of difference is allowed, since the two routes may round differently.
        ASSERT_LE(std::abs(a - b), 1) << "plane " << plane << " at " << x << "," << y;
      }
    }
  }
}

TEST(Rec709LimitedRangeHandoff, RendersBakedImagesOfExactlyItsFrame) {
  const Rec709LimitedRangeHandoff handoff(4, 2);
  const auto grey = test::flat(4, 2, {0.5f, 0.5f, 0.5f, 1});
  const auto out = handoff.makeCanonicalWriterHandoff(grey, platform::CGRectMake(0, 0, 4, 2));
  ASSERT_TRUE(out);
  EXPECT_TRUE(hasCanonicalTags(*out));
  // The exact value is 125.5, so this also pins that halves round up.
  EXPECT_EQ(out->baseAddressOfPlane(0)[0], 126);  // 16 + 219 · 0.5
  EXPECT_EQ(out->baseAddressOfPlane(1)[0], 128);
  EXPECT_EQ(out->baseAddressOfPlane(1)[1], 128);
  const auto red = handoff.makeCanonicalWriterHandoff(test::flat(4, 2, {1, 0, 0, 1}), platform::CGRectMake(0, 0, 4, 2));
  // 62.56 before rounding.
  EXPECT_EQ(red->baseAddressOfPlane(0)[0], 63);   // 16 + 219 · 0.2126
  // Byte 0 of this plane is Cb and byte 1 is Cr. Pure red has Cr = 0.5, which gives 128 + 224 ·
  // 0.5 = 240.
  EXPECT_EQ(red->baseAddressOfPlane(1)[1], 240);  // Cr at its top

  // The four refusals: a rectangle half a row off, an image wider than the rectangle, a rectangle
  // taller than the handoff, and a handoff without a pool.
  EXPECT_FALSE(handoff.makeCanonicalWriterHandoff(grey, platform::CGRectMake(0, 0.5, 4, 2)));
  EXPECT_FALSE(handoff.makeCanonicalWriterHandoff(test::flat(5, 2, {0, 0, 0, 1}), platform::CGRectMake(0, 0, 4, 2)));
  EXPECT_FALSE(handoff.makeCanonicalWriterHandoff(grey, platform::CGRectMake(0, 0, 4, 3)));
  EXPECT_FALSE(Rec709LimitedRangeHandoff(0, 0).makeCanonicalWriterHandoff(grey, platform::CGRectMake(0, 0, 4, 2)));

  const Rec709LimitedRangeHandoff hd(1920, 1080);
  // A width of 1919.6 rounds to 1920, so a frame with a fractional side still counts as the size
  // of this handoff.
  const auto frame = test::flat(1920, 1080, {0.2f, 0.4f, 0.6f, 1}).cropped(platform::CGRectMake(0, 0, 1919.6, 1080));
  EXPECT_TRUE(hd.makeCanonicalWriterHandoff(frame, platform::CGRectMake(0, 0, 1919.6, 1080)));

  // Sides go to the nearest integer, 1919.5 up and 1079.4 down, and the odd height is kept.
  const auto attributes = Rec709LimitedRangeHandoff::sourcePixelBufferAttributes({1919.5, 1079.4});
  EXPECT_EQ(attributes.width, 1920);
  EXPECT_EQ(attributes.height, 1079);
  EXPECT_EQ(attributes.pixelFormatType, k420v);
  EXPECT_TRUE(attributes.ioSurfaceProperties);
}

}  // namespace
}  // namespace tamrin
