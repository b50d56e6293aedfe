#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "Platform/Media/GreyPixelFormat.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Vision/TranslationalImageRegistration.h"

namespace platform {
namespace {

// A grey texture (soft waves under coarse noise) seen through a 160 × 120 window whose content
// has moved `dx` pixels right and `dy` pixels down, as a grey or a BGRA buffer of equal levels.
class Texture {
 public:
  static constexpr int kWidth = 160, kHeight = 120, kMargin = 16;
  Texture() {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> noise(-40, 40);
    levels_.resize(static_cast<std::size_t>((kWidth + 2 * kMargin) * (kHeight + 2 * kMargin)));
    for (int y = 0; y < kHeight + 2 * kMargin; ++y)
      for (int x = 0; x < kWidth + 2 * kMargin; ++x)
        levels_[index(x, y)] = static_cast<std::uint8_t>(
            128 + 50 * std::sin(x / 5.3) * std::cos(y / 7.1) + noise(random) * ((x / 3 + y / 3) % 2));
  }

  std::shared_ptr<PixelBuffer> frame(FourCharCode format, int dx, int dy) const {
    auto buffer = PixelBuffer::create(format, kWidth, kHeight);
    const int channels = format == kCVPixelFormatType_32BGRA ? 4 : 1;
    for (int y = 0; y < kHeight; ++y) {
      std::uint8_t* row = buffer->baseAddress() + y * buffer->bytesPerRow();
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < channels; ++c)
          row[x * channels + c] = c == 3 ? 255 : levels_[index(x - dx + kMargin, y - dy + kMargin)];
    }
    return buffer;
  }

 private:
  static std::size_t index(int x, int y) { return static_cast<std::size_t>(y * (kWidth + 2 * kMargin) + x); }
  std::vector<std::uint8_t> levels_;
};

TranslationalAlignmentObservation registered(const Texture& texture, FourCharCode format, int dx, int dy) {
  const auto reference = RegistrationFrame::make(*texture.frame(format, 0, 0), 480);
  const auto target = RegistrationFrame::make(*texture.frame(format, dx, dy), 480);
  const auto observation = registerTranslation(reference, target);
  EXPECT_TRUE(observation);
  return observation.value_or(TranslationalAlignmentObservation{});
}

// The alignment undoes the content's move, with y pointing up; grey and BGRA buffers of the same
// levels are the same picture to the registration.
TEST(TranslationalImageRegistration, TheAlignmentUndoesTheMoveInGreyAndColourAlike) {
  const Texture texture;
  struct Case {
    int dx, dy;
  };
  for (const Case c : {Case{0, 0}, Case{3, -2}, Case{-7, 5}, Case{12, 9}}) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
    const auto grey = registered(texture, kCVPixelFormatType_OneComponent8, c.dx, c.dy);
    EXPECT_NEAR(grey.tx, -c.dx, 0.1);
    EXPECT_NEAR(grey.ty, c.dy, 0.1);
    EXPECT_GT(grey.confidence, 0.2f);
    const auto colour = registered(texture, kCVPixelFormatType_32BGRA, c.dx, c.dy);
    EXPECT_NEAR(colour.tx, grey.tx, 1e-4);
    EXPECT_NEAR(colour.ty, grey.ty, 1e-4);
    EXPECT_NEAR(colour.confidence, grey.confidence, 1e-4);
  }
}

// A frame is the target of one pair and the reference of the next; registering either pair, in
// any order and on several threads at once, leaves the frames as they were.
TEST(TranslationalImageRegistration, AFrameSharedByTwoPairsGivesEachTheSameResultEveryTime) {
  const Texture texture;
  const auto a = RegistrationFrame::make(*texture.frame(kCVPixelFormatType_OneComponent8, 0, 0), 480);
  const auto b = RegistrationFrame::make(*texture.frame(kCVPixelFormatType_OneComponent8, 4, 1), 480);
  const auto c = RegistrationFrame::make(*texture.frame(kCVPixelFormatType_OneComponent8, 6, -3), 480);
  const auto first = registerTranslation(a, b), second = registerTranslation(b, c);
  ASSERT_TRUE(first && second);
  EXPECT_NEAR(first->tx, -4, 0.1);
  EXPECT_NEAR(second->ty, -4, 0.1);

  std::vector<std::optional<TranslationalAlignmentObservation>> results(16);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] { results[i] = i % 2 ? registerTranslation(b, c) : registerTranslation(a, b); });
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], i % 2 ? second : first) << i;
}

TEST(TranslationalImageRegistration, FramesOfOtherFormatsOrTooSmallAreRefused) {
  const auto yuv = PixelBuffer::create(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 64, 64);
  EXPECT_THROW(RegistrationFrame::make(*yuv, 480), VisionError);
  // 160 × 120 reduced to at most 6 px on its longer side.
  const Texture texture;
  EXPECT_THROW(RegistrationFrame::make(*texture.frame(kCVPixelFormatType_OneComponent8, 0, 0), 6), VisionError);
  const auto reduced = RegistrationFrame::make(*texture.frame(kCVPixelFormatType_OneComponent8, 0, 0), 80);
  EXPECT_EQ(reduced.width(), 80);
  EXPECT_EQ(reduced.height(), 60);
}

}  // namespace
}  // namespace platform
