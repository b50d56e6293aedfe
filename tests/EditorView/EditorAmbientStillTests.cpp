// The backdrop's stills from real files: upright, bounded, nothing at once for what is not a
// regular file, and a cancelled capture ends its decoding.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"
#include "UI/EditorView/EditorAmbientStill.h"

namespace tamrin {
namespace {

std::shared_ptr<platform::PixelBuffer> poster(const std::filesystem::path& file, platform::CMTime at = platform::kCMTimeZero) {
  return platform::syncWait(EditorAmbientStill::posterFrame(file, at));
}

TEST(EditorAmbientStill, PosterFramesComeUprightAndBounded) {
  // 1280 × 720 stored, turned a quarter by its display matrix: a portrait still.
  const auto turned = poster(test::mediaFixture(test::MediaFixture::rotatedPhone));
  ASSERT_TRUE(turned);
  EXPECT_LT(turned->width(), turned->height());
  EXPECT_EQ(turned->width(), 720);
  EXPECT_EQ(turned->height(), 1280);
  // 1920 × 1080 fits 1440 on its longer edge.
  const auto wide = poster(test::mediaFixture(test::MediaFixture::h264Hd), platform::CMTimeMake(1, 2));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->width(), 1440);
  EXPECT_EQ(wide->height(), 810);
}

TEST(EditorAmbientStill, WhatIsNotARegularMediaFileGivesNoStill) {
  test::TempDir dir("tamrin-still");
  const auto fifo = dir / "pipe.mov";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.mov");
  EXPECT_EQ(poster(fifo), nullptr);
  EXPECT_EQ(poster(dir / "folder.mov"), nullptr);
  EXPECT_EQ(poster(dir / "missing.mov"), nullptr);
  EXPECT_EQ(poster(test::mediaFixture(test::MediaFixture::wavStereo)), nullptr);
  EXPECT_EQ(poster("/dev/zero"), nullptr);
}

TEST(EditorAmbientStill, ACancelledCaptureStopsDecodingAtOnce) {
  // One key frame, 15 s before the time asked: over a second of decoding on one core.
  const auto& clip = test::testPatternClip(1280, 720, 15, "-c:v libx264 -preset veryfast -g 1000 -pix_fmt yuv420p");
  const auto last = platform::CMTimeMake(449, 30);
  platform::CancellationToken token;
  std::thread cancel([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    token.cancel();
  });
  EXPECT_THROW(platform::syncWait(EditorAmbientStill::posterFrame(clip, last).withCancellation(token)),
               platform::CancellationError);
  cancel.join();
  // The clip itself gives its still.
  EXPECT_TRUE(poster(clip, last));
}

TEST(EditorAmbientStill, BoundingKeepsTheAspectAndSmallStillsAsTheyAre) {
  auto tall = platform::PixelBuffer::create(platform::kCVPixelFormatType_32BGRA, 1080, 1920);
  const auto bounded = EditorAmbientStill::bounded(tall);
  ASSERT_TRUE(bounded);
  EXPECT_EQ(bounded->height(), 1440);
  EXPECT_EQ(bounded->width(), 810);
  auto small = platform::PixelBuffer::create(platform::kCVPixelFormatType_32BGRA, 64, 32);
  EXPECT_EQ(EditorAmbientStill::bounded(small), small);
  EXPECT_EQ(EditorAmbientStill::bounded(nullptr), nullptr);
}

}  // namespace
}  // namespace tamrin
