// Photo stickers as export and the preview draw them: from their own pixels whatever else the
// project holds, and filtered where they come down in size.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Engine/Composition/CompositionBuilder.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Image/RenderContext.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/SampleBuffer.h"
#include "Support/GuiApplication.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using platform::CMTimeMake;

struct Frame {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgra;  // rows packed
};

// The export's first frame, composed as the writer is fed.
Frame firstExportedFrame(const VideoProject& project) {
  const auto built =
      platform::syncWait(CompositionBuilder::build(project, true, std::nullopt, MusicBedPreflightMode::autonomous()));
  auto reader = platform::AssetReader::make(std::const_pointer_cast<const platform::MutableComposition>(built.composition()));
  auto out = platform::AssetReaderVideoCompositionOutput::make(built.composition()->tracks(platform::kCMMediaType_Video),
                                                               {platform::kCVPixelFormatType_32BGRA, {}, {}, {}});
  out->videoComposition = built.videoComposition();
  reader->addOutput(out);
  Frame frame;
  if (!reader->startReading()) return frame;
  if (auto sample = out->copyNextSampleBuffer()) {
    const auto& image = *sample->imageBuffer();
    frame.width = image.width();
    frame.height = image.height();
    for (int y = 0; y < image.height(); ++y) {
      const auto* row = image.baseAddress() + std::size_t(y) * image.bytesPerRow();
      frame.bgra.insert(frame.bgra.end(), row, row + std::size_t(image.width()) * 4);
    }
  }
  reader->cancelReading();
  return frame;
}

// Over the colour channels of the pixels of `a` and `b` inside the box.
double psnr(const Frame& a, const Frame& b, int x0, int y0, int x1, int y1) {
  double squares = 0;
  long count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) {
        const std::size_t i = (std::size_t(y) * std::size_t(a.width) + std::size_t(x)) * 4 + std::size_t(c);
        const double d = double(a.bgra[i]) - double(b.bgra[i]);
        squares += d * d;
        ++count;
      }
  const double mse = squares / double(count);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

Sticker photo(const fs::path& file, int second, double scale) {
  return Sticker(platform::UUID::random(), MediaReference::make(file), CMTimeMake(second, 1), CMTimeMake(1, 1), 0.5,
                 0.5, scale);
}

// Four 8192 × 4096 photos on a canvas 8192 wide together take more than the preview's store holds,
// which decodes them all smaller to fit; export's frame of the first, shown alone at its time,
// is the frame of a project holding only it.
TEST(StickerPictures, AnExportDrawsEachPhotoFromItsOwnPixelsHoweverManyTheProjectHolds) {
  test::TempDir dir{"tamrin-photo-reel"};
  const auto first = dir / "IMG_0001.JPG";
  test::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=8192x4096 -frames:v 1 -q:v 4 " +
                   test::shellQuoted(first));
  VideoProject alone;
  alone.setRenderWidth(8192);
  alone.setRenderHeight(1024);
  alone.stickers = {photo(first, 0, 0.1)};
  auto reel = alone;
  for (int i = 1; i < 4; ++i) {
    const auto copy = dir / ("IMG_000" + std::to_string(i + 1) + ".JPG");
    fs::copy_file(first, copy);
    reel.stickers.push_back(photo(copy, i, 0.1));
  }
  const auto one = firstExportedFrame(alone), many = firstExportedFrame(reel);
  ASSERT_EQ(one.width, 8192);
  ASSERT_EQ(many.width, 8192);
  // The sticker: 819 × 410 about the centre.
  EXPECT_GT(psnr(one, many, 3700, 340, 4490, 680), 50);
}

// The spread of the 8-bit values of the placed picture's middle half, and their mean.
struct Spread {
  double mean = 0, deviation = 0;
};
Spread spreadOfMiddle(const platform::Image& placed) {
  const auto e = placed.extent();
  const auto box = platform::CGRectMake(std::round(e.midX() - e.width() / 4), std::round(e.midY() - e.height() / 4),
                                        std::round(e.width() / 2), std::round(e.height() / 2));
  auto buffer = platform::PixelBuffer::create(platform::kCVPixelFormatType_32BGRA, int(box.width()), int(box.height()));
  platform::RenderContext().render(placed, *buffer, box, platform::ColorSpace::sRGB());
  double sum = 0, squares = 0;
  long count = 0;
  for (int y = 0; y < buffer->height(); ++y)
    for (int x = 0; x < buffer->width(); ++x) {
      const double v = buffer->baseAddress()[std::size_t(y) * buffer->bytesPerRow() + std::size_t(x) * 4 + 1];
      sum += v;
      squares += v * v;
      ++count;
    }
  const double mean = sum / double(count);
  return {mean, std::sqrt(std::max(0.0, squares / double(count) - mean * mean))};
}

// A checkerboard of single pixels placed at 0.3 of a 1280-wide canvas comes down 3.33 times: a
// filtered downscale is an even grey, where sampling it leaves full-contrast moiré. The preview
// and export alike, upright and turned, for SDR and HDR delivery.
TEST(StickerPictures, AStickerPlacedSmallIsFilteredAsItComesDown) {
  test::TempDir dir{"tamrin-fine-sticker"};
  const auto board = dir / "board.png";
  test::runCommand("ffmpeg -v error -y -f lavfi -i nullsrc=s=1280x1280,format=gray,geq=lum='255*mod(X+Y\\,2)' "
                   "-frames:v 1 " + test::shellQuoted(board));
  for (const auto target : {DeliveryTarget::sdrRec709, DeliveryTarget::hdrHLG})
    for (const double degrees : {0.0, 30.0})
      for (const bool exported : {false, true}) {
        SCOPED_TRACE(std::string(exported ? "export, " : "preview, ") + std::to_string(degrees) + "°, " +
                     (target == DeliveryTarget::hdrHLG ? "HLG" : "SDR"));
        VideoProject p;
        p.setRenderWidth(1280);
        p.setRenderHeight(720);
        p.deliveryTarget = target;
        auto s = photo(board, 0, 0.3);
        s.rotationDegrees = degrees;
        p.stickers = {s};
        const auto overlays = CompositionBuilder::renderOverlays(p, exported);
        const auto placed = exported ? overlays.deferredStickers->picture(s.id, CMTimeMake(0, 1))
                                     : overlays.stickerImages.at(s.id);
        const auto spread = spreadOfMiddle(placed);
        EXPECT_GT(spread.mean, 90);
        EXPECT_LT(spread.mean, 200);
        EXPECT_LT(spread.deviation, 6);
      }
}

// An export holds the pictures of the stickers about the frame it draws, not of every sticker
// before it.
TEST(StickerPictures, AnExportLetsGoOfStickersItHasPassed) {
  DeferredStickerPictures pictures;
  int made = 0;
  const auto still = platform::Image::constantColor({1, 0, 0, 1}).cropped(platform::CGRectMake(0, 0, 4, 4));
  std::vector<platform::UUID> ids;
  for (int second = 0; second < 5; ++second) {
    ids.push_back(platform::UUID::random());
    pictures.add(
        ids.back(), {CMTimeMake(second, 1), CMTimeMake(1, 1)}, std::to_string(second),
        [&] {
          ++made;
          return std::optional(DeferredStickerPictures::Photo{still, {4, 4}, 1});
        },
        [](const DeferredStickerPictures::Photo& photo) { return photo.pixels; });
  }
  for (int second = 0; second < 5; ++second)
    for (int frame = 0; frame < 30; ++frame)
      EXPECT_FALSE(pictures.picture(ids[std::size_t(second)], CMTimeMake(second * 30 + frame, 30)).isEmpty());
  EXPECT_EQ(made, 5);  // once each, however many frames show it
  EXPECT_LE(pictures.heldCount(), 2u);
  // A frame asking again after it was let go has it made anew.
  EXPECT_FALSE(pictures.picture(ids[0], CMTimeMake(0, 1)).isEmpty());
  EXPECT_EQ(made, 6);
}

// Thirty stickers of one photo at one size, each placed elsewhere, hold one picture in export
// (thirty 4K pictures took 1.3 GB, 2.6 GB in HDR); the same photo at another size, and a copy of
// it, hold one each. Each is placed as in a project holding it alone. A photo shown again later
// is let go between.
TEST(StickerPictures, AnExportHoldsOnePictureOfAPhotoForAllItsStickersOfOneSize) {
  test::TempDir dir{"tamrin-one-photo"};
  const auto file = dir / "IMG_0001.JPG", copy = dir / "IMG_0002.JPG";
  test::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=400x300 -frames:v 1 " + test::shellQuoted(file));
  fs::copy_file(file, copy);
  for (const auto target : {DeliveryTarget::sdrRec709, DeliveryTarget::hdrHLG}) {
    SCOPED_TRACE(target == DeliveryTarget::hdrHLG ? "HLG" : "SDR");
    VideoProject p;
    p.setRenderWidth(640);
    p.setRenderHeight(360);
    p.deliveryTarget = target;
    for (int i = 0; i < 30; ++i) {
      auto s = Sticker(platform::UUID::random(), MediaReference::make(file), CMTimeMake(0, 1), CMTimeMake(3, 1),
                       0.1 + 0.03 * i, 0.2 + 0.02 * i, 0.3);
      s.rotationDegrees = 7.0 * i;
      p.stickers.push_back(s);
    }
    p.stickers.push_back(photo(file, 0, 0.5));
    p.stickers.push_back(photo(copy, 0, 0.3));
    const auto overlays = CompositionBuilder::renderOverlays(p, true);
    for (const auto& s : p.stickers) {
      const auto placed = overlays.deferredStickers->picture(s.id, CMTimeMake(1, 1));
      VideoProject alone = p;
      alone.stickers = {s};
      const auto own = CompositionBuilder::renderOverlays(alone, true).deferredStickers->picture(s.id, CMTimeMake(1, 1));
      ASSERT_FALSE(placed.isEmpty());
      EXPECT_EQ(placed.extent(), own.extent());
    }
    EXPECT_EQ(overlays.deferredStickers->heldCount(), 3u);

    // The photo again ten seconds on, another between: only that other one held in the gap.
    VideoProject twice = p;
    twice.stickers = {photo(file, 0, 0.3), photo(copy, 5, 0.3), photo(file, 10, 0.3)};
    const auto later = CompositionBuilder::renderOverlays(twice, true).deferredStickers;
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(later->picture(twice.stickers[std::size_t(i)].id, CMTimeMake(5 * i, 1)).isEmpty());
      EXPECT_EQ(later->heldCount(), 1u);
    }
  }
}

}  // namespace
}  // namespace tamrin
