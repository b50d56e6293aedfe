#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <libheif/heif.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "Platform/Image/Image.h"
#include "Platform/Image/RenderContext.h"
#include "Platform/ImageIO/ImageIOError.h"
#include "Platform/ImageIO/PNGWriter.h"
#include "Platform/ImageIO/StillImageReader.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/PixelBufferLimits.h"
#include "Platform/System/FileError.h"
#include "Platform/System/SafeFile.h"
#include "Support/GuiApplication.h"
#include "Support/HeifFixtures.h"
#include "Support/TempDir.h"

namespace {

using platform::ImageIOError;
using platform::PixelBuffer;
using platform::PNGWriter;
using platform::StillImageReader;
using tamrin::test::heicOf;
using Bytes = std::vector<std::uint8_t>;

// 3×2 premultiplied BGRA: opaque red, green, blue over half-transparent white, clear, and grey.
std::shared_ptr<PixelBuffer> sampleBGRA() {
  auto buffer = PixelBuffer::create(platform::kCVPixelFormatType_32BGRA, 3, 2);
  const std::uint8_t rows[2][12] = {{0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255},
                                    {128, 128, 128, 128, 0, 0, 0, 0, 90, 90, 90, 255}};
  for (int y = 0; y < 2; ++y) std::memcpy(buffer->baseAddress() + y * buffer->bytesPerRow(), rows[y], 12);
  return buffer;
}

Bytes row(const PixelBuffer& buffer, int y, int bytesPerPixel) {
  const std::uint8_t* p = buffer.baseAddress() + y * buffer.bytesPerRow();
  return Bytes(p, p + buffer.width() * bytesPerPixel);
}

Bytes qtEncoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer device(&bytes);
  device.open(QIODevice::WriteOnly);
  QImageWriter writer(&device, format);
  writer.setQuality(100);
  EXPECT_TRUE(writer.write(image));
  return Bytes(bytes.begin(), bytes.end());
}

template <typename Call>
void expectImageIOError(ImageIOError::Code code, Call call) {
  try {
    call();
    ADD_FAILURE() << "no error";
  } catch (const ImageIOError& e) {
    EXPECT_EQ(e.code(), code) << e.what();
  }
}

// The kind of file error a call throws (readFailed when it throws none).
template <typename Call>
platform::FileError::Kind fileError(Call call) {
  try {
    call();
  } catch (const platform::FileError& e) {
    return e.kind();
  }
  return platform::FileError::Kind::readFailed;
}

TEST(PNGWriterTest, EightBitRoundTripKeepsPremultipliedPixels) {
  const auto original = sampleBGRA();
  const Bytes png = PNGWriter::encode(*original, PNGWriter::BitDepth::eight);
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png[24], 8);  // IHDR bit depth
  EXPECT_EQ(png[25], 6);  // colour type RGBA
  const platform::StillImage still = StillImageReader::decode(png);
  EXPECT_EQ(still.pixels->pixelFormatType(), platform::kCVPixelFormatType_32BGRA);
  EXPECT_EQ(still.colorSpace, platform::ColorSpace::sRGB());
  for (int y = 0; y < 2; ++y) EXPECT_EQ(row(*still.pixels, y, 4), row(*original, y, 4)) << y;
}

TEST(PNGWriterTest, SixteenBitRoundTripKeepsEveryCode) {
  auto original = PixelBuffer::create(platform::kCVPixelFormatType_64RGBALE, 2, 1);
  const std::uint16_t values[8] = {0x1234, 0xFEDC, 0x0001, 0xFFFF, 0, 0x8000, 0xFFFF, 0xFFFF};
  std::memcpy(original->baseAddress(), values, sizeof values);
  const Bytes png = PNGWriter::encode(*original, PNGWriter::BitDepth::sixteen);
  EXPECT_EQ(png[24], 16);
  const platform::StillImage still = StillImageReader::decode(png);
  ASSERT_EQ(still.pixels->pixelFormatType(), platform::kCVPixelFormatType_64RGBALE);
  EXPECT_EQ(row(*still.pixels, 0, 8), row(*original, 0, 8));
}

TEST(PNGWriterTest, WritesByStagingAndRenameAndRefusesPlanarBuffers) {
  tamrin::test::TempDir dir;
  const auto path = dir / "out.png";
  platform::writeFileAtomically(path, std::string("old"));
  PNGWriter::write(path, *sampleBGRA(), PNGWriter::BitDepth::eight);
  EXPECT_EQ(StillImageReader::read(path).pixels->width(), 3);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // An image recipe renders into sRGB before it is written.
  const platform::Image grey =
      platform::Image::constantColor({0.5, 0.5, 0.5, 1}).cropped(platform::CGRectMake(0, 0, 4, 4));
  PNGWriter::write(path, grey, platform::RenderContext(), PNGWriter::BitDepth::eight);
  const platform::StillImage still = StillImageReader::read(path);
  EXPECT_EQ(still.pixels->width(), 4);
  EXPECT_EQ(still.pixels->baseAddress()[0], 128);

  auto planar = PixelBuffer::create(platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 4, 4);
  expectImageIOError(ImageIOError::Code::unsupportedPixelFormat,
                     [&] { PNGWriter::encode(*planar, PNGWriter::BitDepth::eight); });
}

// A JPEG of `image` with an EXIF block whose orientation tag is `orientation`.
Bytes jpegWithOrientation(const QImage& image, std::uint8_t orientation) {
  Bytes jpeg = qtEncoded(image, "jpeg");
  const Bytes exif = {0xFF, 0xE1, 0x00, 34,  'E', 'x', 'i', 'f', 0, 0,  // APP1, length 34
                      'I', 'I', 42, 0, 8, 0, 0, 0,                          // TIFF header, IFD at 8
                      1, 0,                                                  // one entry
                      0x12, 0x01, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0,    // orientation, SHORT
                      0, 0, 0, 0};                                           // no next IFD
  jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
  return jpeg;
}

TEST(StillImageReaderTest, AppliesTheExifOrientation) {
  QImage wide(8, 4, QImage::Format_RGB32);
  wide.fill(Qt::blue);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) wide.setPixel(x, y, qRgb(255, 0, 0));  // left half red
  const platform::StillImage upright = StillImageReader::decode(jpegWithOrientation(wide, 1));
  EXPECT_EQ(upright.pixels->width(), 8);
  // Orientation 6: turn a quarter clockwise to view, so the left half comes out on top.
  const platform::StillImage turned = StillImageReader::decode(jpegWithOrientation(wide, 6));
  ASSERT_EQ(turned.pixels->width(), 4);
  ASSERT_EQ(turned.pixels->height(), 8);
  const std::uint8_t* top = turned.pixels->baseAddress();
  const std::uint8_t* bottom = turned.pixels->baseAddress() + 7 * turned.pixels->bytesPerRow();
  EXPECT_GT(top[2], 200);     // red
  EXPECT_GT(bottom[0], 200);  // blue
}

// 64×32, the left half red and the right half blue.
QImage halves() {
  QImage wide(64, 32, QImage::Format_RGB32);
  wide.fill(Qt::blue);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) wide.setPixel(x, y, qRgb(255, 0, 0));
  return wide;
}

// The BGRA pixel at x, y of a still.
std::array<int, 4> pixelAt(const platform::StillImage& still, int x, int y) {
  const std::uint8_t* p = still.pixels->baseAddress() + y * still.pixels->bytesPerRow() + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// What a phone hands over besides PNG and JPEG: an Android screenshot or chat sticker in WebP, a
// scan in TIFF, and an iPhone photo in HEIC (turned by the file, not by its pixels).
TEST(StillImageReaderTest, ReadsWebPTiffAndHeic) {
  struct Case {
    const char* name;
    Bytes bytes;
    int width, height;
    int redX, redY;  // a pixel in the red half, as shown
  } cases[] = {
      {"WebP", qtEncoded(halves(), "webp"), 64, 32, 4, 16},
      {"TIFF", qtEncoded(halves(), "tiff"), 64, 32, 4, 16},
      {"HEIC", heicOf(halves()), 64, 32, 4, 16},
      {"HEIC turned a quarter clockwise", heicOf(halves(), {heif_orientation_rotate_90_cw}), 32, 64, 16, 4},
      {"HEIC turned half round", heicOf(halves(), {heif_orientation_rotate_180}), 64, 32, 60, 16},
      {"HEIC mirrored", heicOf(halves(), {heif_orientation_flip_horizontally}), 64, 32, 60, 16},
  };
  for (const auto& c : cases) {
    const platform::StillImage still = StillImageReader::decode(c.bytes);
    ASSERT_EQ(still.pixels->width(), c.width) << c.name;
    ASSERT_EQ(still.pixels->height(), c.height) << c.name;
    EXPECT_EQ(still.colorSpace, platform::ColorSpace::sRGB()) << c.name;
    const auto red = pixelAt(still, c.redX, c.redY);
    EXPECT_GT(red[2], 230) << c.name;
    EXPECT_LT(red[0], 25) << c.name;
    const auto blue = pixelAt(still, c.width - 1 - c.redX, c.height - 1 - c.redY);
    EXPECT_GT(blue[0], 230) << c.name;
    EXPECT_LT(blue[2], 25) << c.name;
    EXPECT_EQ(blue[3], 255) << c.name;
  }
}

TEST(StillImageReaderTest, HeicKeepsItsTransparencyAndNamesItsSpace) {
  QImage sticker(64, 32, QImage::Format_ARGB32);
  sticker.fill(Qt::transparent);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) sticker.setPixel(x, y, qRgba(255, 0, 0, 255));
  const platform::StillImage cut = StillImageReader::decode(heicOf(sticker, {.alpha = true}));
  EXPECT_EQ(pixelAt(cut, 4, 16)[3], 255);
  EXPECT_LT(pixelAt(cut, 60, 16)[3], 8);

  const auto p3 = heicOf(halves(), {.primaries = heif_color_primaries_SMPTE_EG_432_1});
  EXPECT_EQ(StillImageReader::decode(p3).colorSpace, platform::ColorSpace::displayP3());
  const auto bt709 = heicOf(halves(), {.primaries = heif_color_primaries_ITU_R_BT_709_5});
  EXPECT_EQ(StillImageReader::decode(bt709).colorSpace, platform::ColorSpace::sRGB());
  const auto iPhone = heicOf(halves(), {.icc = QColorSpace(QColorSpace::DisplayP3).iccProfile()});
  EXPECT_EQ(StillImageReader::decode(iPhone).colorSpace, platform::ColorSpace::displayP3());
}

TEST(StillImageReaderTest, HeicIsCappedAndFittedLikeTheOthers) {
  const Bytes heic = heicOf(halves(), {heif_orientation_rotate_90_cw});
  expectImageIOError(ImageIOError::Code::tooLarge, [&] { StillImageReader::decode(heic, 64 * 32 - 1); });
  EXPECT_EQ(StillImageReader::decode(heic, 64 * 32).pixels->height(), 64);
  expectImageIOError(ImageIOError::Code::damaged, [&] { StillImageReader::decode(std::span(heic).first(heic.size() * 3 / 4)); });
  Bytes scrambled = heic;
  for (std::size_t i = scrambled.size() / 2; i < scrambled.size(); ++i) scrambled[i] ^= 0x5a;
  try {
    StillImageReader::decode(scrambled);
  } catch (const ImageIOError&) {
    // a clear error, or a picture decoded from what is left: never a crash
  }

  // A grid that states a picture of 24992x12800 in a file that states 16x32 is refused before it
  // is decoded, rather than decoded into a gigabyte and refused then; so is the same grid in a
  // file that states a long thin picture of 31248x32, within the pixels allowed, whose long side
  // let libheif take a grid as high as it is long.
  const auto fixtures = std::filesystem::path(std::getenv("TAMRIN_SOURCE_DIR")) / "tests/fixtures/fuzz/still-image";
  expectImageIOError(ImageIOError::Code::damaged, [&] { StillImageReader::read(fixtures / "grid-larger-than-stated.heic"); });
  const Bytes longThin = platform::readFile(fixtures / "grid-larger-than-a-long-picture.heic", 1u << 20);
  expectImageIOError(ImageIOError::Code::damaged, [&] { StillImageReader::decode(longThin, 1u << 20); });

  tamrin::test::TempDir dir;
  const auto file = dir / "IMG_0042.HEIC";
  platform::writeFileAtomically(file, heic);
  const auto thumbnail = StillImageReader::readThumbnail(file, 16);
  EXPECT_EQ(thumbnail.pixels->width(), 8);
  EXPECT_EQ(thumbnail.pixels->height(), 16);
  EXPECT_GT(pixelAt(thumbnail, 4, 2)[2], 200) << "the left half comes out on top";
}

TEST(StillImageReaderTest, NamesTheEmbeddedProfileOrConvertsToSRGB) {
  QImage image(2, 2, QImage::Format_ARGB32);
  image.fill(qRgb(200, 100, 50));
  image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
  EXPECT_EQ(StillImageReader::decode(qtEncoded(image, "png")).colorSpace, platform::ColorSpace::displayP3());

  image.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
  const platform::StillImage adobe = StillImageReader::decode(qtEncoded(image, "png"));
  EXPECT_EQ(adobe.colorSpace, platform::ColorSpace::sRGB());
  EXPECT_NE(adobe.pixels->baseAddress()[2], 200);  // red widened out of Adobe RGB
}

TEST(StillImageReaderTest, RefusesBadFilesWithClearErrors) {
  const Bytes png = PNGWriter::encode(*sampleBGRA(), PNGWriter::BitDepth::eight);
  expectImageIOError(ImageIOError::Code::unsupportedFormat, [] {
    const Bytes text = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    StillImageReader::decode(text);
  });
  expectImageIOError(ImageIOError::Code::unsupportedFormat, [] {
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";
    StillImageReader::decode(Bytes(svg.begin(), svg.end()));
  });
  expectImageIOError(ImageIOError::Code::damaged, [&] {
    StillImageReader::decode(std::span(png).first(png.size() / 2));
  });
  expectImageIOError(ImageIOError::Code::tooLarge, [&] { StillImageReader::decode(png, 5); });

  tamrin::test::TempDir dir;
  const auto fifo = dir / "pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto big = dir / "big.png";
  platform::writeFileAtomically(big, png);
  EXPECT_EQ(fileError([&] { StillImageReader::read(fifo); }), platform::FileError::Kind::notRegularFile);
  EXPECT_EQ(fileError([&] { StillImageReader::read(dir / "missing.png"); }), platform::FileError::Kind::notFound);
  EXPECT_EQ(fileError([&] { StillImageReader::read(big, png.size() - 1); }), platform::FileError::Kind::tooLarge);
  EXPECT_EQ(StillImageReader::read(big, png.size()).pixels->width(), 3);
}

// A thumbnail is fitted to its longest side and never enlarged; JPEG decodes at that size, so
// the pixel cap only meets what is decoded, while other formats are decoded whole first.
TEST(StillImageReaderTest, ThumbnailsAreDecodedAtTheirSize) {
  QImage wide(400, 200, QImage::Format_RGB32);
  wide.fill(Qt::blue);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) wide.setPixel(x, y, qRgb(255, 0, 0));  // left half red
  tamrin::test::TempDir dir;
  const auto jpeg = dir / "wide.jpg", turned = dir / "turned.jpg", png = dir / "wide.png";
  platform::writeFileAtomically(jpeg, qtEncoded(wide, "jpeg"));
  platform::writeFileAtomically(turned, jpegWithOrientation(wide, 6));
  platform::writeFileAtomically(png, qtEncoded(wide, "png"));
  constexpr std::size_t cap = 20'000;  // a quarter of the full 80,000 pixels
  struct Case {
    const char* name;
    std::filesystem::path file;
    double limit;
    std::size_t maxPixels;
    int width, height;
  } cases[] = {
      {"fitted to the longest side", jpeg, 100, StillImageReader::kDefaultMaxPixels, 100, 50},
      {"a fraction of a pixel is dropped", png, 99.9, StillImageReader::kDefaultMaxPixels, 99, 50},
      {"never enlarged", png, 1000, StillImageReader::kDefaultMaxPixels, 400, 200},
      {"JPEG within the cap once scaled", jpeg, 100, cap, 100, 50},
      {"turned upright after scaling", turned, 100, cap, 50, 100},
  };
  for (const auto& c : cases) {
    const auto still = StillImageReader::readThumbnail(c.file, c.limit, StillImageReader::kDefaultMaxFileBytes,
                                                       c.maxPixels);
    EXPECT_EQ(still.pixels->width(), c.width) << c.name;
    EXPECT_EQ(still.pixels->height(), c.height) << c.name;
  }
  const auto upright = StillImageReader::readThumbnail(turned, 100);
  EXPECT_GT(upright.pixels->baseAddress()[2], 200) << "the left half comes out on top";
  expectImageIOError(ImageIOError::Code::tooLarge, [&] { StillImageReader::read(jpeg, 1u << 20, cap); });
  expectImageIOError(ImageIOError::Code::tooLarge,
                     [&] { StillImageReader::readThumbnail(png, 100, StillImageReader::kDefaultMaxFileBytes, cap); });
}

// Fitted to a large canvas, a picture just past what a pixel buffer holds comes down to what one
// holds, rather than being decoded whole and then refused.
TEST(StillImageReaderTest, ThumbnailsFitInAPixelBuffer) {
  constexpr int kWidth = 8200, kHeight = 4400;
  static_assert(std::int64_t{kWidth} * kHeight > platform::kPixelBufferMaxPixels);
  QImage wide(kWidth, kHeight, QImage::Format_RGB32);
  wide.fill(Qt::blue);
  QPainter(&wide).fillRect(0, 0, kWidth / 2, kHeight, Qt::red);
  tamrin::test::TempDir dir;
  const auto jpeg = dir / "wide.jpg";
  platform::writeFileAtomically(jpeg, qtEncoded(wide, "jpeg"));
  const auto still = StillImageReader::readThumbnail(jpeg, kWidth);
  const std::int64_t pixels = std::int64_t{still.pixels->width()} * still.pixels->height();
  EXPECT_LE(pixels, platform::kPixelBufferMaxPixels);
  EXPECT_GT(pixels, platform::kPixelBufferMaxPixels * 0.999);
  EXPECT_NEAR(double(still.pixels->width()) / still.pixels->height(), double(kWidth) / kHeight, 1e-3);
  const int middle = still.pixels->height() / 2;
  EXPECT_GT(pixelAt(still, still.pixels->width() / 4, middle)[2], 200);
  EXPECT_GT(pixelAt(still, still.pixels->width() * 3 / 4, middle)[0], 200);
}

// What read refuses before it decodes, preflight refuses from the header alone: a JPEG too, which
// a thumbnail may still take by decoding it at a fraction of its size.
TEST(StillImageReaderTest, PreflightRefusesFromTheHeaderWhatReadWould) {
  tamrin::test::TempDir dir;
  const auto jpeg = dir / "wide.jpg", heic = dir / "IMG_0042.HEIC", text = dir / "notes.png", fifo = dir / "pipe.png";
  platform::writeFileAtomically(jpeg, qtEncoded(halves(), "jpeg"));
  platform::writeFileAtomically(heic, heicOf(halves()));
  platform::writeFileAtomically(text, Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  constexpr std::size_t bytes = StillImageReader::kDefaultMaxFileBytes, picture = 64 * 32;
  for (const auto& file : {jpeg, heic}) {
    StillImageReader::preflight(file, bytes, picture);
    expectImageIOError(ImageIOError::Code::tooLarge, [&] { StillImageReader::preflight(file, bytes, picture - 1); });
  }
  EXPECT_EQ(StillImageReader::readThumbnail(jpeg, 32, bytes, picture - 1).pixels->width(), 32);
  expectImageIOError(ImageIOError::Code::unsupportedFormat, [&] { StillImageReader::preflight(text); });
  EXPECT_EQ(fileError([&] { StillImageReader::preflight(fifo); }), platform::FileError::Kind::notRegularFile);
  EXPECT_EQ(fileError([&] { StillImageReader::preflight(jpeg, 16); }), platform::FileError::Kind::tooLarge);
}

}  // namespace
