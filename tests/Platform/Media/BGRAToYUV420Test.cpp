// The encoders' direct BGRA → 4:2:0 conversion: known colours per matrix, both forms on a real
// frame, and the general scaler's bytes on the same frame.

#include "Platform/Media/BGRAToYUV420.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace platform {
namespace {

struct Converted {
  // One byte per pixel in `y`, one per 2×2 block in `cb` and `cr`, with rows packed tightly and no
  // padding.
  std::vector<std::uint8_t> y, cb, cr;
};

// `bgra` must hold width * 4 bytes per row with no gap, since that is the stride passed on. Chroma
// sides round up, so 19×5 gives planes of 10×3. Each plane starts as 0xEE (238), a value none of
// the known colours expects, so a byte the conversion skips shows up as a mismatch there. `vector`
// picks which of the two forms runs.
Converted convert(const std::vector<std::uint8_t>& bgra, int width, int height, yuv420::Matrix matrix, bool vector = true) {
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  Converted out{std::vector<std::uint8_t>(std::size_t(width * height), 0xEE), std::vector<std::uint8_t>(std::size_t(cw * ch), 0xEE),
                std::vector<std::uint8_t>(std::size_t(cw * ch), 0xEE)};
  yuv420::fromBGRA(bgra.data(), std::size_t(width) * 4, width, height, matrix,
                   {out.y.data(), std::size_t(width), out.cb.data(), std::size_t(cw), out.cr.data(), std::size_t(cw)}, vector);
  return out;
}

// The weights of red and blue in luma; green is what remains up to 1, as in 1 - 0.2126 - 0.0722 =
// 0.7152 for BT.709.
constexpr yuv420::Matrix kBT709{0.2126, 0.0722}, kBT601{0.299, 0.114}, kBT2020{0.2627, 0.0593};

TEST(BGRAToYUV420, KnownColoursInEachMatrix) {
  struct Case {
    const char* name;
    yuv420::Matrix matrix;
    std::uint8_t b, g, r;
    int y, cb, cr;
  };
  // Bytes go in as B, G, R, so red is 0, 0, 255. The expected values are video range: 709 red has
  // luma 16 + 219 * 0.2126 = 62.6, so 63, and Cr at its top of 240. White stops at 235 and black
  // at 16, both with neutral chroma of 128.
  const Case cases[] = {
      {"white", kBT709, 255, 255, 255, 235, 128, 128}, {"black", kBT709, 0, 0, 0, 16, 128, 128},
      {"709 red", kBT709, 0, 0, 255, 63, 102, 240},    {"709 blue", kBT709, 255, 0, 0, 32, 240, 118},
      {"601 red", kBT601, 0, 0, 255, 81, 90, 240},     {"2020 green", kBT2020, 0, 255, 0, 164, 47, 25},
  };
  for (const auto& c : cases) {
    // 19×5: a part-group of eight, an odd last column and an odd last row.
    const int w = 19, h = 5;
    std::vector<std::uint8_t> bgra;
    for (int i = 0; i < w * h; ++i) bgra.insert(bgra.end(), {c.b, c.g, c.r, 255});
    // Both forms are held to the same numbers, so neither can drift along with the other
    // unnoticed.
    for (const bool vector : {false, true}) {
      const auto out = convert(bgra, w, h, c.matrix, vector);
      for (auto v : out.y) ASSERT_EQ(int(v), c.y) << c.name << (vector ? " vector" : " plain");
      for (auto v : out.cb) ASSERT_EQ(int(v), c.cb) << c.name << (vector ? " vector" : " plain");
      for (auto v : out.cr) ASSERT_EQ(int(v), c.cr) << c.name << (vector ? " vector" : " plain");
    }
  }
}

// A file that can't be opened gives an empty vector, not an error; the size checks in the tests
// catch that.
std::vector<std::uint8_t> readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// testsrc2 (bars, gradients, moving shapes, text) as BGRA, and the general scaler's 4:2:0 of it.
struct RealFrame {
  int width, height;
  std::vector<std::uint8_t> bgra, scaled;
};

RealFrame realFrame(int width, int height) {
  tamrin::test::TempDir dir("bgra-yuv420");
  // The source is drawn with even sides and cropped from the top left: 317×37 is cut out of
  // 318×38. The crop follows the change to BGRA, where every pixel has its own bytes, so an odd
  // side is exact.
  const std::string size = std::to_string(width + width % 2) + "x" + std::to_string(height + height % 2);
  const std::string crop = "crop=" + std::to_string(width) + ":" + std::to_string(height) + ":0:0";
  tamrin::test::runCommand("ffmpeg -v error -f lavfi -i testsrc2=size=" + size + ":rate=1 -frames:v 1 -vf format=bgra," + crop +
                           " -f rawvideo -y '" + (dir / "frame.bgra").string() + "'");
  // Reads the file the first command wrote. Raw video has no header, so format and size are given
  // again.
  tamrin::test::runCommand("ffmpeg -v error -f rawvideo -pix_fmt bgra -s " + std::to_string(width) + "x" + std::to_string(height) +
                           " -i '" + (dir / "frame.bgra").string() +
                           "' -vf scale=out_color_matrix=bt709:out_range=tv:flags=bicubic,format=yuv420p -f rawvideo -y '" +
                           (dir / "frame.yuv").string() + "'");
  return {width, height, readAll(dir / "frame.bgra"), readAll(dir / "frame.yuv")};
}

TEST(BGRAToYUV420, BothFormsGiveTheSameBytesOnARealFrame) {
  // Neither width is a multiple of eight (318 leaves 6, 317 leaves 5), so the ends of rows are
  // compared too; the second size also has an odd last row and column.
  for (const auto& [w, h] : {std::pair{318, 40}, std::pair{317, 37}}) {
    const RealFrame frame = realFrame(w, h);
    // Stops here on a short frame, which `convert` would read past.
    ASSERT_EQ(frame.bgra.size(), std::size_t(w * h * 4));
    const auto plain = convert(frame.bgra, w, h, kBT709, false), vector = convert(frame.bgra, w, h, kBT709, true);
    EXPECT_EQ(plain.y, vector.y) << w << "×" << h;
    EXPECT_EQ(plain.cb, vector.cb) << w << "×" << h;
    EXPECT_EQ(plain.cr, vector.cr) << w << "×" << h;
  }
}

TEST(BGRAToYUV420, AgreesWithTheGeneralScaler) {
  const int w = 320, h = 180;
  const RealFrame frame = realFrame(w, h);
  ASSERT_EQ(frame.scaled.size(), std::size_t(w * h * 3 / 2));
  // Runs the vector form, the default; the test above ties the plain form to it.
  const auto ours = convert(frame.bgra, w, h, kBT709);
  int worstLuma = 0;
  for (std::size_t i = 0; i < ours.y.size(); ++i) worstLuma = std::max(worstLuma, std::abs(int(ours.y[i]) - int(frame.scaled[i])));
  EXPECT_LE(worstLuma, 1);
  // Chroma is the mean of each 2×2 block, where the scaler filters wider vertically: equal on
  // flat areas, close on average across edges.
  double chromaError = 0;
  // The scaler's planes lie end to end: 57600 bytes of luma, then 14400 of Cb, then 14400 of Cr.
  // Taking a quarter of the luma size holds because both sides are even.
  const std::size_t luma = std::size_t(w * h), quarter = luma / 4;
  for (std::size_t i = 0; i < quarter; ++i)
    chromaError += std::abs(int(ours.cb[i]) - int(frame.scaled[luma + i])) + std::abs(int(ours.cr[i]) - int(frame.scaled[luma + quarter + i]));
  EXPECT_LE(chromaError / double(2 * quarter), 1.0);
}

}  // namespace
}  // namespace platform
