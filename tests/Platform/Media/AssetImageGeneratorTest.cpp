/*
 * Takes single pictures out of clips with copyImage and checks which frame came back, by the time
 * it reports and, around key frames, by the frame number drawn in the picture itself. Tolerances,
 * the transform flag and the maximum size are plain fields set before the call; one generator can
 * be reused with new values, as the first test does. Orientation is checked by matching pixels
 * between a turned and an unturned picture, and by the colours of the four quadrants.
 */
#include "Platform/Media/AssetImageGenerator.h"

#include <gtest/gtest.h>

#include "Support/MediaFixtures.h"

namespace platform {
namespace {

using tamrin::test::MediaFixture;
using tamrin::test::mediaFixture;

TEST(AssetImageGenerator, PicksTheExactFrameOrTheNearestKeyframeInTheWindow) {
  // 25 fps with a keyframe every 12 frames: 0, 0.48, 0.96…
  struct Case {
    double requested, tolerance, expected;
  };
  // Frames are 0.04 s apart, so 0.55 lies in frame 13, which starts at 0.52. With a tolerance of
  // 0.1 the window 0.45 to 0.65 holds the keyframe at 0.48. For 0.70 the window 0.60 to 0.80 holds
  // none, and the answer falls back to frame 17 at 0.68.
  const Case cases[] = {
      {0.55, 0.0, 0.52},  // exact: the frame whose interval holds the time
      {0.48, 0.0, 0.48},
      {0.55, 0.1, 0.48},  // a keyframe within 0.1 s
      {0.70, 0.1, 0.68},  // none within the window: exact
      {0.90, 0.1, 0.96},  // the nearer keyframe is after the time
  };
  auto generator = AssetImageGenerator(Asset::make(mediaFixture(MediaFixture::h264BFrames)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    // A timescale of 600 gives each 25 fps frame 24 whole ticks, so the table's times convert
    // without rounding: 0.55 s is 330.
    generator.requestedTimeToleranceBefore = CMTimeMakeWithSeconds(c.tolerance, 600);
    generator.requestedTimeToleranceAfter = CMTimeMakeWithSeconds(c.tolerance, 600);
    // Starts invalid, so the time checked below has to come from copyImage.
    CMTime actual = kCMTimeInvalid;
    const auto image = generator.copyImage(CMTimeMakeWithSeconds(c.requested, 600), &actual);
    ASSERT_NE(image, nullptr);
    EXPECT_NEAR(CMTimeGetSeconds(actual), c.expected, 1e-9);
    EXPECT_EQ(image->pixelFormatType(), kCVPixelFormatType_32BGRA);
    EXPECT_EQ(image->width(), 320);
  }
}

// An exact frame of an open GOP just before a key frame (a leading picture, decoded after it)
// is that frame, not the key frame.
class AssetImageGeneratorOpenGop : public ::testing::TestWithParam<tamrin::test::OpenGopSource> {};

TEST_P(AssetImageGeneratorOpenGop, AnExactFrameAroundAKeyFrameIsThatFrame) {
  const auto& clip = tamrin::test::openGopClip(GetParam());
  const auto leading = tamrin::test::leadingPictures(clip);
  // Without leading pictures the loop below would pass and say nothing about open GOPs.
  ASSERT_FALSE(leading.empty()) << "the clip has open GOPs";
  AssetImageGenerator generator(Asset::make(clip));
  generator.requestedTimeToleranceBefore = generator.requestedTimeToleranceAfter = kCMTimeZero;
  // Starts at the second key frame, since the first has nothing before it. An interval of 12, for
  // example, would visit 12, 24 and 36.
  for (int key = GetParam().keyInterval; key < 2 * GetParam().keyInterval + 20; key += GetParam().keyInterval) {
    for (int frame = key - 5; frame <= key + 1; ++frame) {
      CMTime actual = kCMTimeInvalid;
      const auto image = generator.copyImage(CMTimeMake(frame, 30), &actual);
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(actual, CMTimeMake(frame, 30));
      // The reported time could be right while the picture is the key frame's, so the frame number
      // is also read from the pixels. Offset 1 in a BGRA pixel is green.
      const int shown = tamrin::test::countedFrame(image->width(), image->height(), [&](int x, int y) {
        return image->baseAddress()[y * image->bytesPerRow() + 4 * x + 1];
      });
      EXPECT_EQ(shown, frame);
    }
  }
}

// The parameter's name becomes part of the test's name, so each source needs a unique one that
// gtest accepts.
INSTANTIATE_TEST_SUITE_P(Sources, AssetImageGeneratorOpenGop, ::testing::ValuesIn(tamrin::test::openGopSources()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AssetImageGenerator, AppliesTheTrackTransformAndFitsTheMaximumSize) {
  auto asset = Asset::make(mediaFixture(MediaFixture::rotatedPhone));
  AssetImageGenerator upright(asset);
  upright.requestedTimeToleranceBefore = upright.requestedTimeToleranceAfter = kCMTimeZero;
  upright.appliesPreferredTrackTransform = true;
  // The limit applies to the picture after its turn: the upright result is 144 by 256, its longer
  // side filling the box.
  upright.maximumSize = {256, 256};
  const auto turned = upright.copyImage(kCMTimeZero);
  EXPECT_EQ(turned->width(), 144);
  EXPECT_EQ(turned->height(), 256);

  AssetImageGenerator stored(asset);
  stored.requestedTimeToleranceBefore = stored.requestedTimeToleranceAfter = kCMTimeZero;
  stored.maximumSize = {256, 144};
  const auto plain = stored.copyImage(kCMTimeZero);
  ASSERT_EQ(plain->width(), 256);
  ASSERT_EQ(plain->height(), 144);
  // A clockwise quarter turn: stored (x, y) shows at (h − 1 − y, x).
  auto pixel = [](const PixelBuffer& b, int x, int y) {
    // Rows are found by bytesPerRow, which may be more than four bytes per pixel, and only then is
    // the row read as whole pixels.
    return reinterpret_cast<const std::uint32_t*>(b.baseAddress() + y * b.bytesPerRow())[x];
  };
  // The stored height is 144, so h − 1 is 143. The point (10, 20) is looked up at (123, 10) in the
  // turned picture, and the corner (0, 143) at (0, 0).
  for (const auto& [x, y] : {std::pair{10, 20}, {200, 100}, {0, 143}})
    EXPECT_EQ(pixel(*turned, 143 - y, x), pixel(*plain, x, y)) << x << "," << y;

  // A sound file has no picture track. The call must throw noSuchTrack, and a normal return is
  // recorded as a failure.
  AssetImageGenerator sound(Asset::make(mediaFixture(MediaFixture::wavStereo)));
  try {
    sound.copyImage(kCMTimeZero);
    ADD_FAILURE();
  } catch (const MediaError& error) {
    EXPECT_EQ(error.kind(), MediaError::Kind::noSuchTrack);
  }
}

TEST(AssetImageGenerator, ThumbnailsOfTurnedAndMirroredClipsAreUpright) {
  for (const auto& c : tamrin::test::orientationCases()) {
    SCOPED_TRACE(c.name);
    AssetImageGenerator generator(Asset::make(tamrin::test::quadrantClip(c)));
    generator.requestedTimeToleranceBefore = generator.requestedTimeToleranceAfter = kCMTimeZero;
    generator.appliesPreferredTrackTransform = true;
    const auto image = generator.copyImage(kCMTimeZero);
    const auto shown = tamrin::test::shownQuadrants(image->width(), image->height(), [&](int x, int y) {
      const std::uint8_t* p = image->baseAddress() + y * image->bytesPerRow() + 4 * x;
      // BGRA bytes are handed over in red, green, blue order.
      return std::array<int, 3>{p[2], p[1], p[0]};
    });
    EXPECT_EQ(shown, tamrin::test::expectedQuadrants(c));
  }
}

}  // namespace
}  // namespace platform
