// A reader that scales sources to the size its compositor draws them at, as the player's does:
// the compositor is handed pictures at that size with the size they were decoded at, and the
// frames read backwards are the very pixels read forwards, kept ahead at that size.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/MutableComposition.h"
#include "Support/MediaFixtures.h"

namespace platform {
namespace {

constexpr int kFrames = 60;
constexpr int kWidth = 320, kHeight = 240;

std::int64_t gridIndexOf(const CMTime& time) {
  return CMTimeConvertScale(time, 30, CMTimeRoundingMethod::RoundHalfAwayFromZero).value;
}

// The planes' visible bytes, hashed.
std::uint64_t digest(const PixelBuffer& buffer) {
  std::uint64_t h = 1469598103934665603ull;
  const bool packed = buffer.pixelFormatType() == kCVPixelFormatType_64RGBALE;
  for (int plane = 0; plane < buffer.planeCount(); ++plane) {
    // CbCr pairs in the second of two planes; a sample a byte in each of three.
    const std::size_t bytes =
        std::size_t(buffer.widthOfPlane(plane)) * (packed ? 8 : plane == 1 && buffer.planeCount() == 2 ? 2 : 1);
    for (int y = 0; y < buffer.heightOfPlane(plane); ++y) {
      const std::uint8_t* row = buffer.baseAddressOfPlane(plane) + std::size_t(y) * buffer.bytesPerRowOfPlane(plane);
      for (std::size_t i = 0; i < bytes; ++i) h = (h ^ row[i]) * 1099511628211ull;
    }
  }
  return h;
}

// Draws every picture at half its size, noting what it was handed at each grid index.
class HalvingCompositor : public CustomVideoCompositor {
 public:
  struct Handed {
    int width = 0, height = 0;
    CGSize picture;
    FourCharCode format = 0;
    std::uint64_t digest = 0;
  };
  struct Seen {
    std::mutex mutex;
    std::map<std::int64_t, Handed> at;
  };
  // `deep`: as the HDR compositor, every source in 16-bit RGBA and none as decoded.
  HalvingCompositor(Seen* seen, bool deep) : seen_(seen), deep_(deep) {}
  PixelBufferAttributes sourcePixelBufferAttributes() const override {
    return {deep_ ? kCVPixelFormatType_64RGBALE : kCVPixelFormatType_32BGRA, {}, {}, {}};
  }
  bool takesYCbCr420SourceFrames() const override { return !deep_; }
  PixelBufferAttributes requiredPixelBufferAttributesForRenderContext() const override {
    return {kCVPixelFormatType_32BGRA, {}, {}, {}};
  }
  std::optional<DrawnSource> drawnSourceSize(const VideoCompositionInstruction&, std::int32_t, const CMTime&,
                                             const CGSize& picture, const CGSize&, double) const override {
    return DrawnSource{CGRect{{0, 0}, picture}, CGSize{picture.width / 2, picture.height / 2}};
  }
  void startRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override {
    const std::int32_t id = request->sourceTrackIDs().front();
    const auto source = request->sourceFrameByTrackID(id);
    {
      std::lock_guard lock(seen_->mutex);
      seen_->at[gridIndexOf(request->compositionTime())] = {source->width(), source->height(),
                                                            request->sourcePictureSizeByTrackID(id),
                                                            source->pixelFormatType(), digest(*source)};
    }
    request->finishWithComposedVideoFrame(request->renderContext().newPixelBuffer());
  }

 private:
  Seen* seen_;
  bool deep_;
};

// Moving pictures with one key frame and B-frames after it, longer than the part read, so that
// its frames are kept ahead.
const std::filesystem::path& movingClip() {
  return tamrin::test::testPatternClip(kWidth, kHeight, 4, "-c:v libx264 -g 1000 -x264-params bframes=3:b-adapt=0:scenecut=0");
}

// Key frames every half second: read backwards the ordinary way when whole, as decoding such a
// picture again costs little.
const std::filesystem::path& closeKeyFramesClip() {
  return tamrin::test::testPatternClip(kWidth, kHeight, 2, "-c:v libx264 -g 15");
}

struct Reading {
  std::shared_ptr<AssetReader> reader;
  std::shared_ptr<AssetReaderVideoCompositionOutput> output;
};

Reading readerOf(const std::shared_ptr<AssetTrack>& source, bool scales, bool backwards, HalvingCompositor::Seen& seen,
                 bool deep = false) {
  auto composition = MutableComposition::make();
  composition->addMutableTrack(kCMMediaType_Video, 0)
      ->insertTimeRange(CMTimeRangeMake(kCMTimeZero, CMTimeMake(kFrames, 30)), source, kCMTimeZero);
  auto video = std::make_shared<VideoComposition>();
  video->customVideoCompositorClass =
      CustomVideoCompositorClass{"halving", [&seen, deep] { return std::make_shared<HalvingCompositor>(&seen, deep); }};
  video->frameDuration = CMTimeMake(1, 30);
  video->renderSize = CGSize{kWidth / 2, kHeight / 2};
  auto instruction = std::make_shared<VideoCompositionInstruction>();
  instruction->timeRange = CMTimeRangeMake(kCMTimeZero, CMTimeMake(kFrames, 30));
  video->instructions.push_back(instruction);
  Reading made{AssetReader::make(std::const_pointer_cast<const MutableComposition>(composition)),
               AssetReaderVideoCompositionOutput::make(composition->tracks(kCMMediaType_Video),
                                                       {kCVPixelFormatType_32BGRA, {}, {}, {}})};
  made.output->videoComposition = video;
  made.output->scalesSourcesToDrawnSize = scales;
  if (backwards) {
    made.output->supportsRandomAccess = true;
    made.output->readsBackwardsThrough = kCMTimeZero;
    // Eight pictures as decoded.
    made.output->reverseSourceBudgetBytes = std::size_t(8 * kWidth * kHeight * 3 / 2);
  }
  made.reader->addOutput(made.output);
  return made;
}

void readForwards(const std::shared_ptr<AssetTrack>& source, bool scales, HalvingCompositor::Seen& seen,
                  bool deep = false) {
  const Reading made = readerOf(source, scales, false, seen, deep);
  ASSERT_TRUE(made.reader->startReading());
  while (made.output->copyNextSampleBuffer()) {
  }
  ASSERT_EQ(made.reader->status(), AssetReaderStatus::completed);
}

// Backwards from the last frame in windows as many frames long as the budget allows; the most
// frames one window spanned.
std::int64_t readBackwards(const std::shared_ptr<AssetTrack>& source, bool scales, HalvingCompositor::Seen& seen,
                           std::int64_t* seeks, bool deep = false) {
  const Reading made = readerOf(source, scales, true, seen, deep);
  made.reader->setTimeRange({CMTimeMake(kFrames - 1, 30), CMTimeMake(1, 30)});
  EXPECT_TRUE(made.reader->startReading());
  while (made.output->copyNextSampleBuffer()) {
  }
  std::int64_t widest = 1;
  for (std::int64_t next = kFrames - 2; next >= 0;) {
    const std::int64_t span = std::clamp<std::int64_t>(made.output->reverseFramesPerRead(), 1, 12);
    widest = std::max(widest, span);
    const std::int64_t bottom = std::max<std::int64_t>(next - span + 1, 0);
    made.output->resetForReadingTimeRanges({{CMTimeMake(bottom, 30), CMTimeMake(next - bottom + 1, 30)}});
    while (made.output->copyNextSampleBuffer()) {
    }
    EXPECT_NE(made.reader->status(), AssetReaderStatus::failed) << made.reader->error()->what();
    next = bottom - 1;
  }
  *seeks = made.output->sourceSeeks();
  return widest;
}

TEST(ScaledSourceReading, PicturesComeAtTheirDrawnSizeAndBackwardsAsForwards) {
  const auto asset = Asset::make(movingClip());
  const auto source = asset->loadTracks(kCMMediaType_Video).at(0);
  const CGSize picture{kWidth, kHeight};

  HalvingCompositor::Seen whole;
  readForwards(source, false, whole);
  ASSERT_EQ(whole.at.size(), std::size_t(kFrames));
  for (const auto& [k, handed] : whole.at) {
    EXPECT_EQ(handed.width, kWidth) << k;
    EXPECT_EQ(handed.picture, picture) << k;
  }

  HalvingCompositor::Seen forwards, backwards;
  readForwards(source, true, forwards);
  ASSERT_EQ(forwards.at.size(), std::size_t(kFrames));
  for (const auto& [k, handed] : forwards.at) {
    EXPECT_EQ(handed.width, kWidth / 2) << k;
    EXPECT_EQ(handed.height, kHeight / 2) << k;
    EXPECT_EQ(handed.format, kPixelFormat444YpCbCr8PlanarVideoRange) << k;
    EXPECT_EQ(handed.picture, picture) << k;
  }

  std::int64_t seeks = -1, wholeSeeks = -1;
  HalvingCompositor::Seen backwardsWhole;
  const std::int64_t widestWhole = readBackwards(source, false, backwardsWhole, &wholeSeeks);
  const std::int64_t widest = readBackwards(source, true, backwards, &seeks);
  // Every frame read backwards is the one read forwards, pixel for pixel, from frames kept ahead.
  ASSERT_EQ(backwards.at.size(), std::size_t(kFrames));
  for (const auto& [k, handed] : backwards.at) {
    EXPECT_EQ(handed.width, kWidth / 2) << k;
    EXPECT_EQ(handed.picture, picture) << k;
    EXPECT_EQ(handed.digest, forwards.at[k].digest) << k;
  }
  EXPECT_EQ(seeks, 0) << "whole: " << wholeSeeks;
  // Kept at a quarter of the pixels, three bytes each against a decoded picture's one and a half,
  // the same budget spans windows twice as wide.
  EXPECT_GE(widest, 2 * widestWhole) << widest << " against " << widestWhole;
}

// Scaled pictures are cheap to keep and costly to decode again (a phone's 4K): they are kept
// ahead however close the key frames come, where whole ones are read again the ordinary way.
TEST(ScaledSourceReading, PicturesKeptScaledAreKeptAheadHoweverCloseTheKeyFrames) {
  const auto asset = Asset::make(closeKeyFramesClip());
  const auto source = asset->loadTracks(kCMMediaType_Video).at(0);
  std::int64_t scaledSeeks = -1, wholeSeeks = -1;
  HalvingCompositor::Seen scaled, whole;
  readBackwards(source, true, scaled, &scaledSeeks);
  readBackwards(source, false, whole, &wholeSeeks);
  EXPECT_EQ(scaledSeeks, 0);
  EXPECT_GT(wholeSeeks, 0);
  EXPECT_EQ(scaled.at.size(), std::size_t(kFrames));
}

// A phone's 10-bit HDR clip under the HDR compositor, which takes 16-bit RGBA: its pictures come
// converted at the size they are drawn at, and backwards as forwards, pixel for pixel.
TEST(ScaledSourceReading, TenBitPicturesComeConvertedAtTheirDrawnSizeAndBackwardsAsForwards) {
  const auto& clip = tamrin::test::testPatternClip(
      kWidth, kHeight, 4, "-c:v libx265 -pix_fmt yuv420p10le -x265-params log-level=error:keyint=30:bframes=2 "
                          "-color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc");
  const auto asset = Asset::make(clip);
  const auto source = asset->loadTracks(kCMMediaType_Video).at(0);
  const CGSize picture{kWidth, kHeight};
  HalvingCompositor::Seen whole, forwards, backwards;
  readForwards(source, false, whole, true);
  readForwards(source, true, forwards, true);
  ASSERT_EQ(whole.at.size(), std::size_t(kFrames));
  ASSERT_EQ(forwards.at.size(), std::size_t(kFrames));
  for (const auto& [k, handed] : forwards.at) {
    EXPECT_EQ(whole.at[k].width, kWidth) << k;
    EXPECT_EQ(handed.width, kWidth / 2) << k;
    EXPECT_EQ(handed.height, kHeight / 2) << k;
    EXPECT_EQ(handed.format, kCVPixelFormatType_64RGBALE) << k;
    EXPECT_EQ(handed.picture, picture) << k;
  }
  std::int64_t seeks = -1;
  readBackwards(source, true, backwards, &seeks, true);
  ASSERT_EQ(backwards.at.size(), std::size_t(kFrames));
  for (const auto& [k, handed] : backwards.at) {
    EXPECT_EQ(handed.width, kWidth / 2) << k;
    EXPECT_EQ(handed.picture, picture) << k;
    EXPECT_EQ(handed.digest, forwards.at[k].digest) << k;
  }
}

}  // namespace
}  // namespace platform
