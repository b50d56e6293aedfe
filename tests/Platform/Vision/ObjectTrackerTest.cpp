#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "Platform/Media/PixelBuffer.h"
#include "Platform/Vision/ObjectTracker.h"
#include "Platform/Vision/VisionCoordinates.h"

namespace platform {
namespace {

void expectNear(const CGRect& a, const CGRect& b) {
  EXPECT_NEAR(a.minX(), b.minX(), 1e-9);
  EXPECT_NEAR(a.minY(), b.minY(), 1e-9);
  EXPECT_NEAR(a.width(), b.width(), 1e-9);
  EXPECT_NEAR(a.height(), b.height(), 1e-9);
}

TEST(VisionCoordinates, NormalisedYUpAndPixelYDownAreOneAnothersInverse) {
  const CGSize frame{480, 270};
  // A box at the bottom left of the normalised space lies on the last rows of the image.
  expectNear(pixelRectFromNormalized(CGRectMake(0, 0, 0.25, 0.2), frame), CGRectMake(0, 216, 120, 54));
  expectNear(pixelRectFromNormalized(CGRectMake(0.1, 0.2, 0.3, 0.4), frame), CGRectMake(48, 108, 144, 108));
  for (const CGRect box : {CGRectMake(0.1, 0.2, 0.3, 0.4), CGRectMake(0.7, 0.05, 0.2, 0.9), CGRectMake(0, 0, 1, 1),
                           CGRectMake(0.5, 0.5, -0.25, -0.125)})
    expectNear(normalizedRectFromPixels(pixelRectFromNormalized(box, frame), frame), box);
}

// A 320×240 frame: a soft diagonal gradient with a textured 40 px square whose top left corner
// is at (x, y) pixels, y down, and optionally a flat grey bar over the square's place.
class Scene {
 public:
  static constexpr int kWidth = 320, kHeight = 240, kSide = 40;
  Scene() {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> level(0, 255);
    // 5 px cells: texture the tracker can hold, coarse enough not to alias.
    for (auto& cell : cells_) cell = {level(random), level(random), level(random)};
  }

  std::shared_ptr<PixelBuffer> frame(int x, int y, bool covered = false) const {
    auto buffer = PixelBuffer::create(kCVPixelFormatType_32BGRA, kWidth, kHeight);
    for (int row = 0; row < kHeight; ++row) {
      std::uint8_t* p = buffer->baseAddress() + row * buffer->bytesPerRow();
      for (int col = 0; col < kWidth; ++col, p += 4) {
        int b = 60 + col / 8, g = 70 + row / 6, r = 90 + (col + row) / 10;
        if (col >= x && col < x + kSide && row >= y && row < y + kSide) {
          const auto& cell = cells_[((row - y) / 5) * 8 + (col - x) / 5];
          b = cell[0], g = cell[1], r = cell[2];
        }
        if (covered && col >= x - 10 && col < x + kSide + 10) b = g = r = 128;
        p[0] = static_cast<std::uint8_t>(b), p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(r), p[3] = 255;
      }
    }
    return buffer;
  }

  static CGRect box(int x, int y) {
    return normalizedRectFromPixels(CGRectMake(x, y, kSide, kSide), CGSize{double(kWidth), double(kHeight)});
  }

 private:
  std::vector<std::vector<int>> cells_ = std::vector<std::vector<int>>(64);
};

TEST(ObjectTracker, FollowsATexturedSquareConfidentlyAndLosesItUnderACover) {
  const Scene scene;
  ObjectTracker tracker(DetectedObjectObservation{Scene::box(40, 150), 1});
  auto seed = tracker.perform(*scene.frame(40, 150));
  ASSERT_TRUE(seed);
  EXPECT_EQ(seed->boundingBox, Scene::box(40, 150));
  EXPECT_FLOAT_EQ(seed->confidence, 1);
  // Right and up the image: y down in pixels, so the normalised centre climbs.
  for (int step = 1; step <= 20; ++step) {
    const int x = 40 + 5 * step, y = 150 - 3 * step;
    tracker.inputObservation = *seed;
    seed = tracker.perform(*scene.frame(x, y));
    ASSERT_TRUE(seed) << step;
    const CGRect truth = Scene::box(x, y);
    EXPECT_NEAR(seed->boundingBox.midX() * Scene::kWidth, truth.midX() * Scene::kWidth, 0.5) << step;
    EXPECT_NEAR(seed->boundingBox.midY() * Scene::kHeight, truth.midY() * Scene::kHeight, 0.5) << step;
    EXPECT_GE(seed->confidence, 0.5) << step;
  }
  tracker.inputObservation = *seed;
  const auto covered = tracker.perform(*scene.frame(145, 87, true));
  if (covered) {
    EXPECT_LT(covered->confidence, 0.2);
  }
}

TEST(ObjectTracker, RelearnsAnInputThatIsNotItsLastResultAndLetsGoAfterTheLastFrame) {
  const Scene scene;
  ObjectTracker tracker(DetectedObjectObservation{Scene::box(100, 100), 1});
  ASSERT_TRUE(tracker.perform(*scene.frame(100, 100)));
  // The caller says the object was at (100, 100) in the frame just performed on (its own
  // chain, not the tracker's): tracking goes on from there.
  tracker.inputObservation = DetectedObjectObservation{Scene::box(100, 100), 1};
  tracker.isLastFrame = true;
  const auto moved = tracker.perform(*scene.frame(108, 96));
  ASSERT_TRUE(moved);
  EXPECT_NEAR(moved->boundingBox.midX() * Scene::kWidth, Scene::box(108, 96).midX() * Scene::kWidth, 1.5);
  EXPECT_FALSE(tracker.perform(*scene.frame(116, 92)));
}

TEST(ObjectTracker, RefusesFramesItCannotUse) {
  const Scene scene;
  ObjectTracker tracker(DetectedObjectObservation{Scene::box(100, 100), 1});
  const auto yuv = PixelBuffer::create(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 320, 240);
  try {
    (void)tracker.perform(*yuv);
    FAIL() << "a 4:2:0 frame was taken";
  } catch (const VisionError& e) {
    EXPECT_EQ(e.code(), VisionError::Code::invalidImage);
  }
  ASSERT_TRUE(tracker.perform(*scene.frame(100, 100)));
  const auto smaller = PixelBuffer::create(kCVPixelFormatType_32BGRA, 160, 120);
  EXPECT_THROW((void)tracker.perform(*smaller), VisionError);

  ObjectTracker outside(DetectedObjectObservation{CGRectMake(1.5, 0.2, 0.1, 0.1), 1});
  try {
    (void)outside.perform(*scene.frame(100, 100));
    FAIL() << "a box outside the frame was tracked";
  } catch (const VisionError& e) {
    EXPECT_EQ(e.code(), VisionError::Code::trackingFailed);
  }
}

}  // namespace
}  // namespace platform
