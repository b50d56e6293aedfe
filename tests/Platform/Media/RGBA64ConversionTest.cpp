// Composed 16-bit frames to the reader's output formats: known colours, both forms and the
// threaded whole-frame path on real frames, and the general scaler's bytes on the same frames.

#include "Platform/Media/RGBA64Conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/Media/PixelBuffer.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace platform {
namespace {

// The output formats that the real-frame comparison runs through. A format added here also needs
// its sample size in bytesOf and, unless it is BGRA, weights from weightsFor.
constexpr FourCharCode kFormats[] = {kCVPixelFormatType_32BGRA, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                                     kCVPixelFormatType_420YpCbCr8BiPlanarFullRange,
                                     kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange};

// Expects tightly packed RGBA, four 16-bit samples or 8 bytes a pixel, with at least width ×
// height × 4 entries. Rows are copied one at a time because the buffer's stride may be longer than
// width × 8.
std::shared_ptr<PixelBuffer> rgba64(int width, int height, const std::vector<std::uint16_t>& pixels) {
  auto buffer = PixelBuffer::create(kCVPixelFormatType_64RGBALE, width, height);
  for (int y = 0; y < height; ++y)
    std::memcpy(buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow(), pixels.data() + std::size_t(y) * width * 4,
                std::size_t(width) * 8);
  return buffer;
}

// Every plane's meaningful bytes, row by row.
std::vector<std::uint8_t> bytesOf(const PixelBuffer& buffer) {
  std::vector<std::uint8_t> out;
  // The floor of 1 makes the loop visit the pixels even where a buffer reports no separate planes.
  for (int plane = 0; plane < std::max(1, buffer.planeCount()); ++plane) {
    const int sampleBytes = buffer.pixelFormatType() == kCVPixelFormatType_32BGRA ? 4
                            : buffer.pixelFormatType() == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange ? 2
                                                                                                            : 1;
    // Plane 1 interleaves Cb and Cr, hence the factor 2. At 317 pixels wide in 10 bits, its width
    // is 159 pairs, so a row is 159 × 2 × 2 = 636 bytes. Leaving out the padding keeps comparisons
    // independent of the stride.
    const std::size_t row = std::size_t(buffer.widthOfPlane(plane)) * sampleBytes * (plane == 1 ? 2 : 1);
    for (int y = 0; y < buffer.heightOfPlane(plane); ++y) {
      const std::uint8_t* p = buffer.baseAddressOfPlane(plane) + std::size_t(y) * buffer.bytesPerRowOfPlane(plane);
      out.insert(out.end(), p, p + row);
    }
  }
  return out;
}

// Converts a whole frame, with the last argument choosing the vector or the plain form. The output
// is tagged BT.709 before converting; tests that call the row functions directly pass the matching
// weights 0.2126 and 0.0722, so the two must change together.
std::shared_ptr<PixelBuffer> converted(const PixelBuffer& source, FourCharCode format, bool vector) {
  auto out = PixelBuffer::create(format, source.width(), source.height());
  ColorTags bt709;
  bt709.yCbCrMatrix = kCVImageBufferYCbCrMatrix_ITU_R_709_2;
  out->setColorTags(bt709);
  EXPECT_TRUE(rgba64::convert(source, *out, vector));
  return out;
}

// Sample i of a row of a bi-planar 4:2:0 buffer, as a code value (10-bit samples sit high in 16).
int sampleOf(const PixelBuffer& buffer, int plane, int y, int i) {
  const std::uint8_t* row = buffer.baseAddressOfPlane(plane) + std::size_t(y) * buffer.bytesPerRowOfPlane(plane);
  // In 8 bits a sample is one byte. For 10 bits, a stored 60160 shifts down to the code 940. In
  // plane 1, i counts Cb and Cr separately, so pair x lies at 2x and 2x + 1.
  if (buffer.pixelFormatType() != kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange) return int(row[i]);
  std::uint16_t v;
  std::memcpy(&v, row + 2 * i, 2);
  return int(v >> 6);
}

TEST(RGBA64Conversion, KnownColoursInEachFormat) {
  struct Case {
    const char* name;
    FourCharCode format;
    std::uint16_t r, g, b;
    int y, cb, cr;  // BGRA: y = B, cb = G, cr = R
  };
  // Red in video range: Y = 16 + 219 × 0.2126 = 62.6, so 63; Cb = 128 − 224 × 0.2126 / 1.8556 =
  // 102.3, so 102; Cr = 128 + 112 = 240. In full range Cr would come to 255.5 and is held at 255.
  // For BGRA, 32896 / 257 is exactly 128, while 128 / 257 rounds down to 0.
  const Case cases[] = {
      {"white 420v", kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 65535, 65535, 65535, 235, 128, 128},
      {"black 420v", kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 0, 0, 0, 16, 128, 128},
      {"red 420v", kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 65535, 0, 0, 63, 102, 240},
      {"blue 420v", kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 0, 0, 65535, 32, 240, 118},
      {"white 420f", kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 65535, 65535, 65535, 255, 128, 128},
      {"red 420f", kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 65535, 0, 0, 54, 99, 255},
      {"white x420", kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange, 65535, 65535, 65535, 940, 512, 512},
      {"red x420", kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange, 65535, 0, 0, 250, 409, 960},
      {"grey BGRA", kCVPixelFormatType_32BGRA, 32896, 128, 65535, 255, 0, 128},
  };
  for (const auto& c : cases) {
    // 19×5: a part-group of eight, an odd last column and an odd last row.
    const int w = 19, h = 5;
    std::vector<std::uint16_t> pixels;
    for (int i = 0; i < w * h; ++i) pixels.insert(pixels.end(), {c.r, c.g, c.b, 65535});
    const auto source = rgba64(w, h, pixels);
    // Both forms are held to the same table, so neither can drift along with the other unnoticed.
    for (const bool vector : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (vector ? " vector" : " plain"));
      const auto out = converted(*source, c.format, vector);
      if (c.format == kCVPixelFormatType_32BGRA) {
        // One pixel is enough for channel order and opaque alpha; a later test walks the BGRA
        // rounding through all 65536 values.
        const std::uint8_t* p = out->baseAddress();
        EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{c.y, c.cb, c.cr, 255}));
        continue;
      }
      auto sample = [&](int plane, int y, int i) { return sampleOf(*out, plane, y, i); };
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(sample(0, y, x), c.y) << x << "," << y;
      // Chroma sizes round up, so 19×5 pixels give 10×3 pairs. The last column and row of pairs
      // are built from pixels without a neighbour, and a flat colour must survive that unchanged.
      for (int y = 0; y < (h + 1) / 2; ++y)
        for (int x = 0; x < (w + 1) / 2; ++x) {
          ASSERT_EQ(sample(1, y, 2 * x), c.cb) << x << "," << y;
          ASSERT_EQ(sample(1, y, 2 * x + 1), c.cr) << x << "," << y;
        }
    }
  }
}

// A file that cannot be opened yields an empty vector and no error, so callers that index the
// result should check its size first.
std::vector<std::uint8_t> readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// testsrc2 as 16-bit RGBA with a soft alpha ramp, and the general scaler's BGRA and 4:2:0 of it.
struct RealFrame {
  // The two byte vectors are tightly packed, without row padding, which is the layout bytesOf
  // produces.
  int width, height;
  std::shared_ptr<PixelBuffer> rgba;
  std::vector<std::uint8_t> bgra, nv12;
};

// Writes the raw frame to a temporary directory, has ffmpeg convert that same file to BGRA and
// NV12, then loads all three. The references therefore start from exactly the samples that the
// tests convert.
RealFrame realFrame(int width, int height) {
  tamrin::test::TempDir dir("rgba64-conversion");
  // The source is generated at even dimensions and cropped afterwards: 317×37 is made as 318×38
  // and then loses its last column and row.
  const std::string size = std::to_string(width + width % 2) + "x" + std::to_string(height + height % 2);
  const std::string crop = "crop=" + std::to_string(width) + ":" + std::to_string(height) + ":0:0";
  const std::string raw = (dir / "frame.rgba64").string();
  tamrin::test::runCommand("ffmpeg -v error -f lavfi -i testsrc2=size=" + size + ":rate=1 -frames:v 1 -vf format=rgba64le," +
                           crop + " -f rawvideo -y '" + raw + "'");
  const std::string input = "ffmpeg -v error -f rawvideo -pix_fmt rgba64le -s " + std::to_string(width) + "x" +
                            std::to_string(height) + " -i '" + raw + "' ";
  tamrin::test::runCommand(input + "-vf format=bgra -f rawvideo -y '" + (dir / "frame.bgra").string() + "'");
  // Matrix and range are spelled out to match the BT.709 video-range output the tests compare
  // with; other settings would shift every code.
  tamrin::test::runCommand(input + "-vf scale=out_color_matrix=bt709:out_range=tv:flags=bicubic,format=nv12 -f rawvideo -y '" +
                           (dir / "frame.nv12").string() + "'");
  const auto bytes = readAll(raw);
  std::vector<std::uint16_t> pixels(bytes.size() / 2);
  std::memcpy(pixels.data(), bytes.data(), pixels.size() * 2);
  // A ramp of alpha over the rows: 4:2:0 ignores it, BGRA keeps it.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[std::size_t(y * width + x) * 4 + 3] = std::uint16_t(65535 - 97 * y);
  // The ramp exists only in memory. The reference files were made before it, so their alpha
  // differs from this buffer's and cannot be compared. At 180 rows the lowest alpha is 65535 − 97
  // × 179 = 48172, so the subtraction does not wrap.
  return {width, height, rgba64(width, height, pixels), readAll(dir / "frame.bgra"), readAll(dir / "frame.nv12")};
}

TEST(RGBA64Conversion, BothFormsAndEveryRowSplitGiveTheSameBytesOnARealFrame) {
  // One even and one odd size. Neither width is a multiple of eight (318 leaves 6 pixels over, 317
  // leaves 5), so the ends of rows are exercised too.
  for (const auto& [w, h] : {std::pair{318, 40}, std::pair{317, 37}}) {
    const RealFrame frame = realFrame(w, h);
    for (FourCharCode format : kFormats) {
      SCOPED_TRACE(fourCharCodeString(format) + " " + std::to_string(w) + "×" + std::to_string(h));
      // The plain whole-frame result is the reference for both the vector form and the row-by-row
      // form.
      const auto plain = bytesOf(*converted(*frame.rgba, format, false));
      EXPECT_EQ(plain, bytesOf(*converted(*frame.rgba, format, true)));
      // Row by row on this thread, as a render band writes them.
      auto rows = PixelBuffer::create(format, w, h);
      const auto* base = frame.rgba->baseAddress();
      auto row = [&](int y) { return reinterpret_cast<const std::uint16_t*>(base + std::size_t(y) * frame.rgba->bytesPerRow()); };
      if (format == kCVPixelFormatType_32BGRA) {
        for (int y = 0; y < h; ++y) rgba64::toBGRARow(row(y), rows->baseAddress() + std::size_t(y) * rows->bytesPerRow(), w, false);
      } else {
        // The red and blue weights of BT.709; green is what remains, 1 − 0.2126 − 0.0722 = 0.7152.
        const auto weights = rgba64::weightsFor(format, 0.2126, 0.0722);
        for (int y = 0; y < h; y += 2) {
          // With 37 rows the last step has y = 36 and y1 = 36. The final row is then paired with
          // itself, both luma pointers name the same output row, and nothing past the image is
          // read or written.
          const int y1 = std::min(y + 1, h - 1);
          rgba64::toYCbCr420Rows(row(y), row(y1), w, weights, rows->baseAddressOfPlane(0) + std::size_t(y) * rows->bytesPerRowOfPlane(0),
                                 rows->baseAddressOfPlane(0) + std::size_t(y1) * rows->bytesPerRowOfPlane(0),
                                 rows->baseAddressOfPlane(1) + std::size_t(y / 2) * rows->bytesPerRowOfPlane(1), false);
        }
      }
      EXPECT_EQ(plain, bytesOf(*rows));
    }
  }
}

// The encoders' planar form carries the bi-planar samples, split into planes, in the low bits.
TEST(RGBA64Conversion, PlanarFormIsTheBiPlanarOneSplit) {
  for (const auto& [w, h] : {std::pair{318, 40}, std::pair{317, 37}}) {
    const RealFrame frame = realFrame(w, h);
    for (FourCharCode format :
         {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange}) {
      const bool ten = format == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange;
      const auto biPlanar = converted(*frame.rgba, format, true);
      auto sample = [&](int plane, int y, int i) { return sampleOf(*biPlanar, plane, y, i); };
      const int cw = (w + 1) / 2, ch = (h + 1) / 2, bytes = ten ? 2 : 1;
      for (const bool vector : {false, true}) {
        SCOPED_TRACE(fourCharCodeString(format) + " " + std::to_string(w) + "×" + std::to_string(h) +
                     (vector ? " vector" : " plain"));
        // Planes without padding, so row r starts at r × width. At 317×37 each chroma plane is
        // 159×19 samples.
        std::vector<std::uint8_t> y(std::size_t(w * h * bytes)), cb(std::size_t(cw * ch * bytes)), cr(cb.size());
        // Strides are given in bytes, so a 10-bit row counts twice its samples.
        ASSERT_TRUE(rgba64::convertToPlanar(*frame.rgba, rgba64::weightsFor(format, 0.2126, 0.0722),
                                            {y.data(), std::size_t(w * bytes), cb.data(), std::size_t(cw * bytes),
                                             cr.data(), std::size_t(cw * bytes)},
                                            vector));
        auto planar = [&](const std::vector<std::uint8_t>& plane, std::size_t i) {
          if (!ten) return int(plane[i]);
          std::uint16_t v;
          std::memcpy(&v, plane.data() + 2 * i, 2);
          // No shift here, unlike in sampleOf: code 940 is stored as 940 in the planar form and as
          // 60160 in the bi-planar one.
          return int(v);
        };
        for (int r = 0; r < h; ++r)
          for (int x = 0; x < w; ++x) ASSERT_EQ(planar(y, std::size_t(r * w + x)), sample(0, r, x)) << x << "," << r;
        for (int r = 0; r < ch; ++r)
          for (int x = 0; x < cw; ++x) {
            ASSERT_EQ(planar(cb, std::size_t(r * cw + x)), sample(1, r, 2 * x)) << x << "," << r;
            ASSERT_EQ(planar(cr, std::size_t(r * cw + x)), sample(1, r, 2 * x + 1)) << x << "," << r;
          }
      }
    }
  }
}

// Float rows within 0…1 give the bytes of the 16-bit rows they are written to (each sample
// scaled to 65535 and rounded); past it, both forms agree and keep to the legal range.
TEST(RGBA64Conversion, FloatRowsGiveTheBytesOfTheirSixteenBitRows) {
  const float nan = std::nanf(""), inf = HUGE_VALF;
  for (const bool beyond : {false, true}) {
    // Widths below, at and just above a group of eight, down to a single pixel, plus a long odd
    // row.
    for (const int w : {1, 2, 5, 7, 8, 9, 16, 23, 1081}) {
      // Two rows of w RGBA pixels back to back, 4 × w floats each.
      std::vector<float> rows(std::size_t(w) * 8);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        // A repeatable scatter of values: 0 to 1 in the plain case, and −0.9 to about 1.6 beyond
        // it.
        const float v = float((i * 7919) % 1000) / (beyond ? 400.0f : 999.0f) - (beyond ? 0.9f : 0.0f);
        // The first match wins, so an index that fits several patterns takes the earlier one. The
        // value 0.5 / 65535 sits on the rounding boundary between codes 0 and 1, where float and
        // 16-bit input would most easily part.
        rows[i] = beyond && i % 37 == 5 ? nan : beyond && i % 41 == 9 ? inf : beyond && i % 43 == 3 ? -inf
                  : i % 29 == 1 ? 0.5f / 65535.0f : v;
      }
      std::vector<std::uint16_t> codes(rows.size());
      // Filled only for values within 0…1, because casting NaN, infinity or a negative number to
      // an unsigned integer is undefined. The beyond case never reads these codes.
      if (!beyond)
        for (std::size_t i = 0; i < rows.size(); ++i) codes[i] = std::uint16_t(rows[i] * 65535.0f + 0.5f);
      for (FourCharCode format : {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange,
                                  kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange}) {
        // BT.2020 weights, so the row function is also tested with a matrix other than the BT.709
        // one used elsewhere here.
        const auto weights = rgba64::weightsFor(format, 0.2627, 0.0593);
        const bool ten = format == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange;
        const bool full = format == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
        const std::size_t bytes = ten ? 2 : 1;
        for (const bool oneRow : {false, true}) {
          // With one row, both inputs are the same row, as at the bottom of a frame of odd height.
          const std::size_t second = oneRow ? 0 : std::size_t(w) * 4;
          auto run = [&](auto* row0, auto* row1, bool vector) {
            // Laid out in samples as luma row 0 at 0, luma row 1 at w and chroma at 2w. Chroma
            // needs up to w + 1 samples when w is odd, which the size allows for. The filler makes
            // a stray write by one form alone show up when whole vectors are compared.
            std::vector<std::uint8_t> out(std::size_t(w + 1) * 3 * bytes, 0xAB);
            std::uint8_t* y1 = oneRow ? out.data() : out.data() + std::size_t(w) * bytes;
            rgba64::toYCbCr420Rows(row0, row1, w, weights, out.data(), y1, out.data() + std::size_t(2 * w) * bytes, vector);
            return out;
          };
          SCOPED_TRACE(fourCharCodeString(format) + " " + std::to_string(w) + (oneRow ? " one row" : "") +
                       (beyond ? " beyond 0…1" : ""));
          const auto plain = run(rows.data(), rows.data() + second, false);
          EXPECT_EQ(run(rows.data(), rows.data() + second, true), plain);
          if (!beyond) {
            // The converted codes go through the 16-bit overload of the same row function, so
            // equality ties the two input types together byte for byte.
            EXPECT_EQ(plain, run(codes.data(), codes.data() + second, false));
            continue;
          }
          // Samples as codes: luma then chroma, all within the legal range.
          std::size_t outside = 0;
          for (std::size_t i = 0; i < std::size_t(3 * w); ++i) {
            // With one row the second luma slot is never written and still holds the filler, which
            // is no sample.
            if (oneRow && i >= std::size_t(w) && i < std::size_t(2 * w)) continue;
            int v = plain[i * bytes];
            // The low byte comes first, then the six unused low bits are dropped.
            if (ten) v = (plain[i * 2] | plain[i * 2 + 1] << 8) >> 6;
            const bool chroma = i >= std::size_t(2 * w) && i < std::size_t(2 * w + 2 * ((w + 1) / 2));
            const bool luma = i < std::size_t(2 * w);
            if (!luma && !chroma) continue;
            // Video range allows luma 16–235 and chroma 16–240, or 64–940 and 64–960 in 10 bits;
            // full range allows 0–255.
            const int lo = full ? 0 : ten ? 64 : 16, hi = full ? 255 : ten ? (luma ? 940 : 960) : (luma ? 235 : 240);
            // Counted instead of asserted per sample, so one failure reports how many codes fell
            // outside.
            outside += v < lo || v > hi;
          }
          EXPECT_EQ(outside, 0u);
        }
      }
    }
  }
}

TEST(RGBA64Conversion, BGRAIsTheNearestCodeOfEverySixteenBitValue) {
  // Four channels to a pixel, so 16384 pixels in one row carry each 16-bit value exactly once,
  // with value v in channel v % 4.
  const int w = 65536 / 4;
  std::vector<std::uint16_t> pixels(65536);
  for (std::size_t v = 0; v < pixels.size(); ++v) pixels[v] = std::uint16_t(v);
  const auto source = rgba64(w, 1, pixels);
  for (const bool vector : {false, true}) {
    const auto out = converted(*source, kCVPixelFormatType_32BGRA, vector);
    const std::uint8_t* p = out->baseAddress();
    for (int v = 0; v < 65536; ++v) {
      // Red and blue trade places while green and alpha stay. For v = 4, channel 0 maps to 2, so
      // the result is read at p[4 − 0 + 2] = p[6].
      const int channel = v % 4, swapped = channel == 3 ? 3 : 2 - channel;  // RGBA in, BGRA out
      // 65535 / 255 is 257, so dividing by 257 gives the ideal code: 128 gives 0 and 129 gives 1.
      // As 257 is odd, no value falls exactly halfway and the nearest code is always unique.
      ASSERT_EQ(int(p[v - channel + swapped]), int(std::lround(v / 257.0))) << v << (vector ? " vector" : " plain");
    }
  }
}

// The general scaler takes 16-bit RGB through its own intermediate format and is itself up to
// two codes from the nearest one in a few pixels; ours are the nearest codes.
TEST(RGBA64Conversion, AgreesWithTheGeneralScaler) {
  const int w = 320, h = 180;
  const RealFrame frame = realFrame(w, h);
  // The loops below index the references by the size of our own output, so a short or empty file
  // has to stop the test here.
  ASSERT_EQ(frame.bgra.size(), std::size_t(w * h * 4));
  ASSERT_EQ(frame.nv12.size(), std::size_t(w * h * 3 / 2));
  const auto bgra = bytesOf(*converted(*frame.rgba, kCVPixelFormatType_32BGRA, true));
  int worst = 0;
  std::size_t beyondOne = 0;
  // Colour only: the frame's alpha ramp is ours.
  for (std::size_t i = 0; i < bgra.size(); ++i)
    if (i % 4 != 3) {
      const int d = std::abs(int(bgra[i]) - int(frame.bgra[i]));
      worst = std::max(worst, d);
      beyondOne += d > 1;
    }
  EXPECT_LE(worst, 2);
  // Of 320 × 180 × 3 = 172800 colour samples, at most 172 may differ by more than one code.
  EXPECT_LT(double(beyondOne), 0.001 * double(w * h * 3));
  const auto nv12 = bytesOf(*converted(*frame.rgba, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, true));
  // Luma against the formula itself (the scaler rounds its 16-bit input first).
  int worstLuma = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The row offset is added in bytes before the cast; 4 × x then steps in 16-bit samples.
      const auto* p = reinterpret_cast<const std::uint16_t*>(frame.rgba->baseAddress() + std::size_t(y) * frame.rgba->bytesPerRow()) + 4 * x;
      const double exact = 16 + 219 * (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 65535.0;
      // Scaled to thousandths to keep the maximum an integer: an error of exactly half a code
      // becomes 500.
      worstLuma = std::max(worstLuma, int(std::abs(nv12[std::size_t(y * w + x)] - exact) * 1000));
    }
  EXPECT_LE(worstLuma, 510);  // thousandths of a code: the nearest code, to the weights' rounding
  // Chroma is the mean of each 2×2 block, where the scaler filters wider vertically.
  double chromaError = 0;
  // Chroma follows the w × h luma bytes in both vectors, as interleaved pairs, so one index
  // addresses the same sample in each.
  for (std::size_t i = std::size_t(w * h); i < nv12.size(); ++i) chromaError += std::abs(int(nv12[i]) - int(frame.nv12[i]));
  // The limit is on the mean over 28800 chroma bytes, so single samples at sharp edges may differ
  // by more than one code.
  EXPECT_LE(chromaError / double(nv12.size() - std::size_t(w * h)), 1.0);
}

}  // namespace
}  // namespace platform
