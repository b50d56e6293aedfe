/*
 * Checks where a caption's text and background land on a canvas and which pixels are drawn for
 * them, with one active word optionally highlighted. layout() gives the geometry, with y growing
 * upwards from the bottom edge, and the drawing test uses its boxes to choose the pixels it
 * samples from image(). The last test renders the same words from several threads and compares
 * them with images made one after another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Overlays/CaptionRenderer.h"
#include "Engine/Overlays/OverlayTestSupport.h"
#include "Support/GuiApplication.h"

namespace tamrin {
namespace {

using platform::CGRectMake;
using platform::CGSize;

// Words are spaced one second apart. The id is random, so two captions with the same texts still
// differ in it.
Caption caption(const std::vector<std::string>& texts) {
  Caption c{platform::UUID::random(), {}};
  for (std::size_t i = 0; i < texts.size(); ++i)
    c.words.emplace_back(texts[i], platform::CMTimeMake(static_cast<std::int64_t>(i) * 600, 600),
                         platform::CMTimeMake(600, 600));
  return c;
}

const CGSize kPortrait{1080, 1920};

TEST(CaptionRendererTest, SizesAndMarginsFollowTheCanvas) {
  struct Case {
    CGSize size;
    double fontScale;
    double fontSize;
    double margin;
    double boxWidth;
  };
  // For 1080 × 1920 the font is 0.06 × 1920 = 115.2, the margin 6 % of 1080 = 64.8, and the box
  // 1080 - 2 × 64.8 = 950.4 wide. On the 100 × 100 canvas the font would be 6 and is raised to 8,
  // while the margin stays 6. A NaN scale is treated like 0.
  const Case cases[] = {
      {kPortrait, 0.06, 115.2, 64.8, 950.4},
      {{100, 100}, 0.06, 8, 6, 88},       // the 8-point floor
      {kPortrait, 5, 1920, 64.8, 950.4},  // clamped to the whole height
      {kPortrait, 0, 19.2, 64.8, 950.4},  // at least 1 % of the height
      {kPortrait, std::nan(""), 19.2, 64.8, 950.4},
  };
  for (const Case& c : cases) {
    CaptionStyle style;
    style.fontScale = c.fontScale;
    const auto layout = CaptionRenderer::layout(caption({"Hello", "there"}), style, c.size);
    ASSERT_TRUE(layout);
    EXPECT_NEAR(layout->fontSize, c.fontSize, 1e-9) << c.fontScale;
    EXPECT_NEAR(layout->margin, c.margin, 1e-9);
    EXPECT_NEAR(layout->boxWidth, c.boxWidth, 1e-9);
    // The text height is always a whole number, even when the font size isn't.
    EXPECT_EQ(layout->textBox.height(), std::ceil(layout->textBox.height()));
  }
  // A caption without words has neither a layout nor an image, so callers must check the result
  // before using it.
  EXPECT_FALSE(CaptionRenderer::layout(caption({}), CaptionStyle{}, kPortrait));
  EXPECT_FALSE(CaptionRenderer::image(caption({}), std::nullopt, CaptionStyle{}, kPortrait));
}

TEST(CaptionRendererTest, BoxSitsInItsThirdAndNeverBelowTheCanvas) {
  CaptionStyle style;
  const auto words = caption({"Hello", "there"});
  style.position = TitlePosition::lowerThird;
  const auto lower = *CaptionRenderer::layout(words, style, kPortrait);
  // The lower position fixes the box's bottom edge 12 % above the canvas bottom; the upper one
  // fixes its top edge 12 % below the canvas top. A taller text therefore grows towards the middle
  // in both.
  EXPECT_NEAR(lower.textBox.minY(), 0.12 * 1920, 1e-9);
  style.position = TitlePosition::upperThird;
  EXPECT_NEAR(CaptionRenderer::layout(words, style, kPortrait)->textBox.maxY(), 0.88 * 1920, 1e-9);
  style.position = TitlePosition::center;
  EXPECT_NEAR(CaptionRenderer::layout(words, style, kPortrait)->textBox.midY(), 960, 1e-9);

  // A caption taller than the canvas starts at the bottom edge.
  style.position = TitlePosition::upperThird;
  // The font becomes as tall as the canvas. In the upper position the box's top would sit at 0.88
  // × 300 = 264 and its bottom below 0, so the box is moved up to start at 0 and runs over the top
  // edge instead.
  style.fontScale = 1;
  const auto tall = *CaptionRenderer::layout(caption({"one", "two", "three", "four"}), style, {400, 300});
  EXPECT_GT(tall.textBox.height(), 300);
  EXPECT_EQ(tall.textBox.minY(), 0);

  // The box is grown by a quarter of the font size and cut to the canvas.
  ASSERT_TRUE(lower.backgroundBox);
  // A quarter of 115.2 is 28.8, and a negative inset enlarges the rectangle.
  const platform::CGRect grown = lower.textBox.insetBy(-28.8, -28.8);
  EXPECT_NEAR(lower.backgroundBox->minX(), grown.minX(), 1e-9);
  EXPECT_NEAR(lower.backgroundBox->minY(), grown.minY(), 1e-9);
  EXPECT_NEAR(lower.backgroundBox->width(), grown.width(), 1e-9);
  EXPECT_NEAR(lower.backgroundBox->height(), grown.height(), 1e-9);
  EXPECT_EQ(tall.backgroundBox->minY(), 0);
  EXPECT_EQ(tall.backgroundBox->maxY(), 300);
  // At zero opacity there is no background box at all, so the field must be checked before it is
  // read.
  style.backgroundOpacity = 0;
  EXPECT_FALSE(CaptionRenderer::layout(words, style, kPortrait)->backgroundBox);
}

// Words are joined by single spaces: in "a bb ccc" the third word starts at 1 + 1 + 2 + 1 = 5. An
// index before the first word or past the last gives NSNotFound with length 0.
TEST(CaptionRendererTest, WordRangesCountUTF16UnitsOfTheJoinedText) {
  struct Case {
    std::vector<std::string> words;
    std::int64_t index;
    platform::NSRange expected;
  };
  const Case cases[] = {
      {{"a", "bb", "ccc"}, 2, {5, 3}},
      {{"a", "bb", "ccc"}, 0, {0, 1}},
      {{"a", "bb", "ccc"}, -1, {platform::NSNotFound, 0}},
      {{"a", "bb", "ccc"}, 3, {platform::NSNotFound, 0}},
      {{"\xF0\x9F\x98\x80", "\xC3\xA9t\xC3\xA9"}, 1, {3, 3}},  // an emoji is two units, é one
  };
  for (const Case& c : cases) EXPECT_EQ(CaptionRenderer::wordRange(c.words, c.index), c.expected) << c.index;
}

TEST(CaptionRendererTest, DrawsTheBoxTextAndHighlightOnATransparentCanvas) {
  CaptionStyle style;  // white text, yellow highlight, box at 0.4
  const Caption words = caption({"a", "bb", "ccc"});
  const auto layout = *CaptionRenderer::layout(words, style, kPortrait);
  const auto base = CaptionRenderer::image(words, std::nullopt, style, kPortrait);
  ASSERT_TRUE(base);
  // The image keeps the pixels around the caption, not the whole canvas: a caption has one for
  // each of its words.
  const auto canvas = CGRectMake(0, 0, 1080, 1920);
  EXPECT_TRUE(canvas.contains(base->extent()));
  // The box has fractional edges, so integral() widens it to the whole pixels it touches.
  EXPECT_TRUE(base->extent().contains(layout.backgroundBox->integral()));
  EXPECT_LT(base->extent().height(), canvas.height() / 4);
  const auto pixels = test::rendered(*base, canvas);

  const platform::CGRect box = *layout.backgroundBox;
  EXPECT_EQ(pixels.inkBounds(), box.integral());
  // 20 pixels in is still left of the text, whose box starts 28.8 pixels inside the background, so
  // this samples the background alone. Its alpha is 0.4 × 255 = 102.
  const auto inBox = pixels.at(static_cast<int>(box.minX()) + 20, static_cast<int>(box.midY()));
  EXPECT_EQ(inBox, (test::BGRAPixels::Pixel{0, 0, 0, 102}));  // black at 0.4, premultiplied
  EXPECT_EQ(pixels.at(static_cast<int>(box.minX()), static_cast<int>(box.minY())).a, 0);  // rounded corner
  // Blue separates the two text colours: white has it in full and the yellow highlight has little.
  // Asking for full alpha as well leaves out the half-covered pixels at glyph edges.
  const auto white = pixels.bounds([](auto p) { return p.a == 255 && p.b == 255; });
  ASSERT_FALSE(white.isNull());
  EXPECT_TRUE(layout.textBox.contains(white));
  EXPECT_NEAR(white.midX(), 540, 8);  // centred

  const auto yellow = [](auto p) { return p.a == 255 && p.r == 255 && p.b < 60; };
  EXPECT_TRUE(pixels.bounds(yellow).isNull());
  const auto third = test::rendered(*CaptionRenderer::image(words, 2, style, kPortrait), canvas);
  const auto highlighted = third.bounds(yellow);
  ASSERT_FALSE(highlighted.isNull());
  // Word 2 is the last one, so its yellow must lie to the right of all remaining white. This holds
  // only while the three words share one line.
  EXPECT_GT(highlighted.minX(), third.bounds([](auto p) { return p.a == 255 && p.b == 255; }).maxX());

  // An active word outside the list draws the base image.
  const auto outside = test::rendered(*CaptionRenderer::image(words, 3, style, kPortrait), canvas);
  EXPECT_TRUE(outside.bounds(yellow).isNull());
  EXPECT_EQ(outside.bounds([](auto p) { return p.a == 255 && p.b == 255; }), white);

  // An opacity above 1 acts as 1, giving alpha 255.
  style.backgroundOpacity = 1.5;
  const auto opaque = test::rendered(*CaptionRenderer::image(words, std::nullopt, style, kPortrait), canvas);
  EXPECT_EQ(opaque.at(static_cast<int>(box.minX()) + 20, static_cast<int>(box.midY())),
            (test::BGRAPixels::Pixel{0, 0, 0, 255}));
}

TEST(CaptionRendererTest, ThreadsRenderTheSameImagesAtOnce) {
  const Caption words = caption({"every", "word", "in", "its", "turn"});
  const CaptionStyle style;
  const CGSize size{480, 640};
  // Reference images are rendered one at a time before any thread starts, and are only read
  // afterwards.
  std::vector<std::vector<float>> expected;
  for (std::int64_t word = 0; word < 5; ++word)
    expected.push_back(platform::RenderContext().renderRGBA(*CaptionRenderer::image(words, word, style, size),
                                                            CGRectMake(0, 0, 480, 640), std::nullopt));
  std::vector<std::thread> threads;
  // Each thread adds only to the element for its own word and the vector never grows, so the
  // counts need no lock.
  std::vector<int> mismatches(5, 0);
  for (std::int64_t word = 0; word < 5; ++word)
    threads.emplace_back([&, word] {
      // Several rounds make it likelier that the threads really overlap.
      for (int round = 0; round < 4; ++round) {
        const auto image = CaptionRenderer::image(words, word, style, size);
        if (!image || platform::RenderContext().renderRGBA(*image, CGRectMake(0, 0, 480, 640), std::nullopt) !=
                          expected[static_cast<std::size_t>(word)])
          ++mismatches[static_cast<std::size_t>(word)];
      }
    });
  // All threads must finish before the counts are read, and before the locals they refer to go
  // away.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(5, 0));
}

}  // namespace
}  // namespace tamrin
