// Frames into the encoders' planar input: composed 16-bit frames and 10-bit bi-planar ones go
// through our own row writers, with the target's matrix, at odd sizes too.

#include "Platform/Media/EncoderInputConverter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace platform {
namespace {

// Reads one sample at column x and row y of a plane. linesize counts bytes, so the row offset is
// added before any widening, and a 10-bit sample takes two bytes: x = 3 starts at byte 6. The
// memcpy avoids reading a 16-bit value through a byte pointer.
int sampleAt(const AVFrame& frame, int plane, int x, int y, bool tenBit) {
  const std::uint8_t* row = frame.data[plane] + std::ptrdiff_t(y) * frame.linesize[plane];
  if (!tenBit) return row[x];
  std::uint16_t v;
  std::memcpy(&v, row + 2 * x, 2);
  return v;
}

// Makes a buffer of one flat colour tagged with the given matrix. Any format other than 64RGBALE
// falls through to the two-plane 16-bit writer, so a new format needs its own branch unless it
// shares that layout.
std::shared_ptr<PixelBuffer> filled(FourCharCode format, int w, int h, std::array<std::uint16_t, 3> value,
                                    const char* matrix) {
  auto buffer = PixelBuffer::create(format, w, h);
  ColorTags tags;
  tags.yCbCrMatrix = matrix;
  buffer->setColorTags(tags);
  if (format == kCVPixelFormatType_64RGBALE) {
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<std::uint16_t*>(buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow());
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) row[4 * x + c] = c < 3 ? value[std::size_t(c)] : 65535;
    }
    return buffer;
  }
  // 'x420': the values are 10-bit samples, stored in the high bits.
  for (int y = 0; y < h; ++y) {
    auto* luma = reinterpret_cast<std::uint16_t*>(buffer->baseAddressOfPlane(0) + std::size_t(y) * buffer->bytesPerRowOfPlane(0));
    // The shift puts ten bits at the top of the word: 700 becomes 44800, and even 1023 still fits
    // at 65472.
    for (int x = 0; x < w; ++x) luma[x] = std::uint16_t(value[0] << 6);
  }
  // Rounding up keeps chroma for the last odd row and column: 19×5 luma needs 10×3 pairs, Cb first
  // and Cr second.
  for (int y = 0; y < (h + 1) / 2; ++y) {
    auto* chroma =
        reinterpret_cast<std::uint16_t*>(buffer->baseAddressOfPlane(1) + std::size_t(y) * buffer->bytesPerRowOfPlane(1));
    for (int x = 0; x < (w + 1) / 2; ++x) chroma[2 * x] = std::uint16_t(value[1] << 6), chroma[2 * x + 1] = std::uint16_t(value[2] << 6);
  }
  return buffer;
}

TEST(EncoderInputConverter, WideAndTenBitFramesBecomeTheEncodersPlanes) {
  struct Case {
    const char* name;
    FourCharCode source;
    AVPixelFormat target;
    AVColorSpace matrix;
    const char* matrixTag;
    std::array<std::uint16_t, 3> value;  // RGB for 'l64r', Y′CbCr samples for 'x420'
    // Expected video-range results. Red under BT.2020 has luma 64 + 876 × 0.2627 = 294 and Cr 512
    // + 448 = 960; in 8-bit BT.709 its luma is 16 + 219 × 0.2126 = 63.
    int y, cb, cr;
  };
  const Case cases[] = {
      {"red l64r into 10-bit BT.2020", kCVPixelFormatType_64RGBALE, AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT2020_NCL,
       kCVImageBufferYCbCrMatrix_ITU_R_2020, {65535, 0, 0}, 294, 387, 960},
      {"white l64r into 10-bit", kCVPixelFormatType_64RGBALE, AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT2020_NCL,
       kCVImageBufferYCbCrMatrix_ITU_R_2020, {65535, 65535, 65535}, 940, 512, 512},
      {"red l64r into 8-bit BT.709", kCVPixelFormatType_64RGBALE, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709,
       kCVImageBufferYCbCrMatrix_ITU_R_709_2, {65535, 0, 0}, 63, 102, 240},
      {"x420 into 10-bit planes", kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange, AV_PIX_FMT_YUV420P10LE,
       AVCOL_SPC_BT2020_NCL, kCVImageBufferYCbCrMatrix_ITU_R_2020, {700, 300, 901}, 700, 300, 901},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 19 is two groups of eight and three left over. As the colour is flat, a tail or last row
    // left unwritten shows up as a differing sample.
    const int w = 19, h = 5;  // odd both ways, and a part-group of eight
    EncoderInputConverter converter({w, h, c.target, c.matrix});
    const auto frame = converter.convert(*filled(c.source, w, h, c.value, c.matrixTag));
    // Fatal, because the loops below dereference the frame.
    ASSERT_TRUE(frame.frame);
    EXPECT_TRUE(frame.ownMemory);
    const bool tenBit = c.target == AV_PIX_FMT_YUV420P10LE;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(sampleAt(*frame.frame, 0, x, y, tenBit), c.y) << x << "," << y;
    for (int y = 0; y < (h + 1) / 2; ++y)
      for (int x = 0; x < (w + 1) / 2; ++x) {
        // The output is planar, so Cb and Cr are read from planes 1 and 2, though 'x420' holds
        // them interleaved in one.
        ASSERT_EQ(sampleAt(*frame.frame, 1, x, y, tenBit), c.cb) << x << "," << y;
        ASSERT_EQ(sampleAt(*frame.frame, 2, x, y, tenBit), c.cr) << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace platform
