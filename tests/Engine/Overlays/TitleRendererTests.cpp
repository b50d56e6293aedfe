/*
 * Checks the layout of titles and their drawn pixels against each other. makeTitle builds a title,
 * TitleRenderer::layout reports its font, boxes and line count, and TitleRenderer::image draws it;
 * test::rendered then turns the image into pixels whose ink must lie where the layout says.
 * Coordinates grow upwards, so the upper third has the larger y. A plain single line takes the
 * legacy layout, while a line feed or a font name leads to the rich one, which spans the width
 * between the margins.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Engine/Overlays/OverlayTestSupport.h"
#include "Engine/Overlays/TitleRenderer.h"
#include "Support/GuiApplication.h"

namespace tamrin {
namespace {

using platform::CGSize;

// Text, position and scale are what the tests vary; neither layout nor image is given a time, so
// the start of zero and the three seconds serve only to fill in the title. The default scale gives
// 0.08 × 1080 = 86.4 points on kLandscape.
Title makeTitle(std::string text, TitlePosition position = TitlePosition::lowerThird, double fontScale = 0.08) {
  return Title(platform::UUID::random(), std::move(text), platform::kCMTimeZero, platform::CMTimeMake(3, 1), position,
               fontScale);
}

const CGSize kLandscape{1920, 1080};

TEST(TitleRendererTest, WhiteSpaceAloneDrawsNothing) {
  // The last text is an em space and a no-break space, so a test for ASCII blanks alone would not
  // be enough. Layout and image must agree that there is nothing to show.
  for (const char* text : {"", "   ", " \n \n\t", "\u2003\u00a0"}) {
    EXPECT_FALSE(TitleRenderer::image(makeTitle(text), kLandscape)) << text;
    EXPECT_FALSE(TitleRenderer::layout(makeTitle(text), kLandscape)) << text;
  }
}

TEST(TitleRendererTest, PointSizeIsTheClampedScaleOfTheHeightAndAtLeastEight) {
  struct Case {
    CGSize size;
    double fontScale;
    double points;
  };
  // The scale is first held between 0.01 and 1, then multiplied by the frame height, and the
  // result raised to 8 if it is smaller. NaN counts as the lowest scale, so it gives 0.01 × 1080 =
  // 10.8 rather than spreading into the layout.
  const Case cases[] = {
      {{100, 100}, 0.05, 8},       // 5 points raised to the floor
      {kLandscape, 0.0001, 10.8},  // as 0.01
      {kLandscape, 0.01, 10.8},
      {kLandscape, 3, 1080},  // as 1
      {kLandscape, 1, 1080},
      {kLandscape, std::nan(""), 10.8},
      {kLandscape, 0.1, 108},
  };
  for (const Case& c : cases) {
    const auto layout = TitleRenderer::layout(makeTitle("Hi", TitlePosition::center, c.fontScale), c.size);
    ASSERT_TRUE(layout) << c.fontScale;
    EXPECT_NEAR(layout->pointSize, c.points, 1e-9) << c.fontScale;
    // The font takes the fractional size as it is; rounding 10.8 to 11 here would part the glyphs
    // from the reported point size.
    EXPECT_NEAR(layout->font.pixelSize, c.points, 1e-9);
  }
}

TEST(TitleRendererTest, LegacyLineIsCentredInItsThirdAndInkStaysInItsBlock) {
  for (TitlePosition position : allTitlePositions()) {
    const Title title = makeTitle("Hello", position, 0.1);
    const auto layout = TitleRenderer::layout(title, kLandscape);
    ASSERT_TRUE(layout);
    EXPECT_FALSE(layout->rich);
    EXPECT_EQ(layout->lineCount, 1);
    const double b = layout->textBox.height();
    // The upper third fixes the top of the box at 0.88 × 1080 = 950.4 and the lower third its
    // bottom at 129.6, so a taller line grows towards the middle in both. The centre splits the
    // free height evenly.
    const double expectedBottom = position == TitlePosition::upperThird ? 0.88 * 1080 - b
                                  : position == TitlePosition::center   ? (1080 - b) / 2
                                                                        : 0.12 * 1080;
    EXPECT_NEAR(layout->textBox.minY(), expectedBottom, 1e-9);
    EXPECT_NEAR(layout->textBox.midX(), 960, 1e-9);
    EXPECT_TRUE(layout->font.isSystemFont);
    EXPECT_EQ(layout->font.weight, 400);  // semibold unless bold: DejaVu Sans has no such face, so its regular one

    const auto image = TitleRenderer::image(title, kLandscape);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->extent(), platform::CGRectMake(0, 0, 1920, 1080));
    const auto ink = test::rendered(*image).inkBounds();
    // A blank picture has null bounds, which would make the position checks below meaningless, so
    // it stops the test here.
    ASSERT_FALSE(ink.isNull());
    // The box is widened by 2 pixels a side to leave room for soft glyph edges.
    EXPECT_TRUE(layout->textBox.insetBy(-2, -2).contains(ink)) << static_cast<int>(position);
    // The layout centres the text box, not the ink; the blank space beside the first and last
    // glyph differs, hence a tolerance of 86.4 pixels.
    EXPECT_NEAR(ink.midX(), 960, 0.08 * 1080);
  }
}

TEST(TitleRendererTest, LineFeedFontOrAlignmentTakeTheRichLayout) {
  Title single = makeTitle("One line", TitlePosition::center);
  EXPECT_FALSE(TitleRenderer::layout(single, kLandscape)->rich);

  Title twoLines = makeTitle("First\nSecond", TitlePosition::center);
  const auto rich = TitleRenderer::layout(twoLines, kLandscape);
  ASSERT_TRUE(rich);
  EXPECT_TRUE(rich->rich);
  EXPECT_EQ(rich->lineCount, 2);
  // The text box spans the available width between the margins, its height whole pixels.
  EXPECT_NEAR(rich->textBox.minX(), 0.06 * 1920, 1e-9);
  // The margins are 0.06 × 1920 = 115.2 pixels each, which leaves 1689.6 for the text, whatever
  // the length of its lines.
  EXPECT_NEAR(rich->textBox.width(), 1920 - 2 * 0.06 * 1920, 1e-9);
  EXPECT_EQ(rich->textBox.height(), std::ceil(rich->textBox.height()));
  EXPECT_NEAR(rich->textBox.midY(), 540, 1e-9);

  // Two lines: the ink is taller than one line's and sits inside the box.
  const auto ink = test::rendered(*TitleRenderer::image(twoLines, kLandscape)).inkBounds();
  // The two-line ink is one line pitch plus the height of a line's ink, so it must clearly exceed
  // the single line's; 1.6 leaves room for different letters.
  const auto oneInk = test::rendered(*TitleRenderer::image(single, kLandscape)).inkBounds();
  EXPECT_GT(ink.height(), 1.6 * oneInk.height());
  EXPECT_TRUE(rich->textBox.insetBy(-2, -2).contains(ink));

  // Leading alignment puts the ink at the left margin.
  Title leading = makeTitle("Left", TitlePosition::center);
  leading.alignment = TitleAlignment::leading;
  const auto left = test::rendered(*TitleRenderer::image(leading, kLandscape)).inkBounds();
  // The margin lies at 115.2; the 12 pixels allow for the blank space a glyph carries at its side.
  EXPECT_NEAR(left.minX(), 0.06 * 1920, 12);
  Title trailing = leading;
  trailing.alignment = TitleAlignment::trailing;
  const auto right = test::rendered(*TitleRenderer::image(trailing, kLandscape)).inkBounds();
  // The mirror image of the leading case: the ink must end near 1920 - 115.2 = 1804.8.
  EXPECT_NEAR(right.maxX(), 1920 - 0.06 * 1920, 12);
}

TEST(TitleRendererTest, MissingFontsAndPathsFallBackToTheSystemFont) {
  struct Case {
    std::string fontName;
    bool bold;
    int weight;
  };
  const Case cases[] = {
      {"Georgia", false, 400},  // not installed here; DejaVu Sans has no semibold face
      {"Menlo", true, 700},
      {"No Such Font 42", false, 400},
      // A document names families, never files: a path is no family.
      {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", false, 400},
  };
  for (const Case& c : cases) {
    Title title = makeTitle("Fallback");
    title.fontName = c.fontName;
    title.bold = c.bold;
    const auto layout = TitleRenderer::layout(title, kLandscape);
    ASSERT_TRUE(layout) << c.fontName;
    // Naming a font is enough for the rich layout, even when the family is not found and the
    // system font is used instead.
    EXPECT_TRUE(layout->rich);
    EXPECT_TRUE(layout->font.isSystemFont) << c.fontName;
    // Bold survives the fallback: it is asked of the system font, which has a 700 face.
    EXPECT_EQ(layout->font.weight, c.weight) << c.fontName;
    EXPECT_TRUE(TitleRenderer::image(title, kLandscape)) << c.fontName;
  }
  Title installed = makeTitle("Serif");
  installed.fontName = "DejaVu Serif";
  const auto layout = TitleRenderer::layout(installed, kLandscape);
  // On a machine without DejaVu Serif the fallback is accepted as well, so the family is compared
  // only when the font was found.
  if (!layout->font.isSystemFont) {
    EXPECT_EQ(layout->font.family, "DejaVu Serif");
  }
}

TEST(TitleRendererTest, OutlineIsStrokedAtTwiceTheWidthOfTheFontSize) {
  Title title = makeTitle("Outline", TitlePosition::center, 0.1);
  title.outlineWidth = 0.02;
  title.outlineColor = RGBColor{1, 0, 0};
  const auto layout = TitleRenderer::layout(title, kLandscape);
  ASSERT_TRUE(layout->outlineStrokeWidth);
  // At 108 points the stroke is 2 × 0.02 × 108 = 4.32 pixels wide. It straddles the glyph's edge,
  // so doubling the width leaves the wanted 2.16 pixels outside the glyph.
  EXPECT_NEAR(*layout->outlineStrokeWidth, 0.04 * 108, 1e-9);
  const auto outlined = test::rendered(*TitleRenderer::image(title, kLandscape));
  const auto red = outlined.bounds([](auto p) { return p.a == 255 && p.r > 200 && p.g < 60 && p.b < 60; });
  EXPECT_FALSE(red.isNull());

  title.outlineWidth = 0;
  // A width of zero gives no stroke at all, not a stroke of width zero.
  EXPECT_FALSE(TitleRenderer::layout(title, kLandscape)->outlineStrokeWidth);
  const auto plain = test::rendered(*TitleRenderer::image(title, kLandscape));
  EXPECT_TRUE(plain.bounds([](auto p) { return p.r > 200 && p.g < 60 && p.b < 60; }).isNull());
  // The visible half of the stroke grows the ink by about half its width on each side.
  EXPECT_GT(outlined.inkBounds().width(), plain.inkBounds().width() + 2);
}

TEST(TitleRendererTest, BackgroundBoxOpacityIsClampedAndZeroDrawsNone) {
  Title title = makeTitle("Boxed", TitlePosition::lowerThird, 0.1);
  title.backgroundColor = RGBColor{0, 0, 1};
  title.backgroundOpacity = 1.5;
  const auto layout = TitleRenderer::layout(title, kLandscape);
  ASSERT_TRUE(layout->backgroundBox);
  EXPECT_NEAR(layout->backgroundBox->minY(), layout->textBox.minY() - 27, 1e-9);  // grown by 108 / 4
  EXPECT_NEAR(layout->backgroundBox->minX(), layout->textBox.minX() - 27, 1e-9);
  const auto pixels = test::rendered(*TitleRenderer::image(title, kLandscape));
  const auto box = *layout->backgroundBox;
  // The point lies 3 pixels above the bottom of the box, inside the 27-pixel border under the text
  // box, so no glyph can cover the blue there.
  const auto p = pixels.at(static_cast<int>(box.minX() + 30), static_cast<int>(box.minY() + 3));
  // An opacity of 1.5 acts as 1, so the box is fully opaque.
  EXPECT_EQ(p.a, 255);
  EXPECT_GT(p.b, 200);

  title.backgroundOpacity = 0;
  EXPECT_FALSE(TitleRenderer::layout(title, kLandscape)->backgroundBox);
  const auto bare = test::rendered(*TitleRenderer::image(title, kLandscape));
  // The limit on red keeps white and grey pixels, which are high in blue too, out of the search
  // for the box.
  EXPECT_TRUE(bare.bounds([](auto q) { return q.b > 200 && q.r < 60; }).isNull());
}

TEST(TitleRendererTest, LongLegacyLineIsCutInsideTheMarginsWithoutEllipsis) {
  const std::string text = "A very long title that cannot possibly fit on this narrow frame at all";
  const Title title = makeTitle(text, TitlePosition::center, 0.2);
  const CGSize narrow{200, 300};
  // The font is 0.2 × 300 = 60 points and the margins are 0.06 × 200 = 12 pixels, so the line has
  // x from 12 to 188 to itself.
  const auto layout = TitleRenderer::layout(title, narrow);
  ASSERT_TRUE(layout);
  EXPECT_LT(layout->laidOutText.size(), text.size());
  // rfind with position 0 can match only at the start, which makes this a test for a prefix.
  EXPECT_EQ(text.rfind(layout->laidOutText, 0), 0u);  // a prefix: no truncation mark
  // Cut at a character: the line falls short of the 176 available pixels by less than a glyph.
  EXPECT_GE(layout->textBox.minX(), 12);
  EXPECT_LE(layout->textBox.maxX(), 188 + 1e-9);
  EXPECT_GT(layout->textBox.width(), 176 - layout->pointSize);
  const auto ink = test::rendered(*TitleRenderer::image(title, narrow)).inkBounds();
  // Ink may pass the margins at 12 and 188 by 2 pixels, for soft edges and glyphs that reach
  // beyond their advance.
  EXPECT_GE(ink.minX(), 10);
  EXPECT_LE(ink.maxX(), 190);
}

TEST(TitleRendererTest, RichTextTallerThanTheFrameStartsAtTheBottomOrTheLowerThird) {
  const CGSize small{400, 200};
  for (TitlePosition position : allTitlePositions()) {
    Title title = makeTitle("one\ntwo\nthree\nfour", position, 0.5);
    const auto layout = TitleRenderer::layout(title, small);
    ASSERT_TRUE(layout);
    EXPECT_GT(layout->textBox.height(), 200);  // keeps its full height
    // Centring or hanging from 0.88 of the height would put the bottom of a box taller than 200
    // below the frame, so it is held at 0. The lower third keeps its 0.12 × 200 = 24, and the text
    // runs out at the top.
    EXPECT_NEAR(layout->textBox.minY(), position == TitlePosition::lowerThird ? 24 : 0, 1e-9);
  }
}

TEST(TitleRendererTest, RenderSizesAreRoundedAtLeastOnePixelAndSaturated) {
  struct Case {
    CGSize size;
    std::optional<platform::CGRect> extent;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // A side is rounded and then raised to 1: 0.4 gives 0 and then 1, and 99.5 gives 100. Sizes that
  // are infinite, NaN or far too large give no image instead of a clamped one.
  const Case cases[] = {
      {{0.4, 50.6}, platform::CGRectMake(0, 0, 1, 51)},
      {{99.5, 0}, platform::CGRectMake(0, 0, 100, 1)},
      {{1e300, 100}, std::nullopt},  // no canvas that large; the double never meets an int cast
      {{inf, 100}, std::nullopt},
      {{std::nan(""), 100}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto image = TitleRenderer::image(makeTitle("x"), c.size);
    // Comparing presence first covers both outcomes: an image where none is due fails just as a
    // missing one does.
    ASSERT_EQ(image.has_value(), c.extent.has_value()) << c.size.width << "x" << c.size.height;
    if (image) {
      EXPECT_EQ(image->extent(), *c.extent);
    }
  }
}

}  // namespace
}  // namespace tamrin
