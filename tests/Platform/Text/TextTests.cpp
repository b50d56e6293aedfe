/*
 * Checks font resolution, line layout and drawing along the path a caller takes: a TextStyle
 * shapes a TextLayout, the layout is drawn on a TextCanvas, and the pixels are read back. Most
 * layout checks compare related layouts with one another instead of fixing font metrics. Canvas
 * boxes and BGRAPixels both have y pointing up, so a box's numbers can be used directly in pixel
 * checks. The expected fonts depend on the machine: the DejaVu families must be installed, and
 * Georgia and Menlo must not be.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "Platform/Image/RenderContext.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Text/FontRequest.h"
#include "Platform/Text/TextCanvas.h"
#include "Platform/Text/TextError.h"
#include "Platform/Text/TextLayout.h"
#include "Support/BGRAPixels.h"
#include "Support/GuiApplication.h"

namespace {

using platform::CGRectMake;
using platform::Color;
using platform::FontRequest;
using platform::TextAlignment;
using platform::TextCanvas;
using platform::TextLayout;
using platform::TextStyle;
using tamrin::test::BGRAPixels;

const Color kWhite{1, 1, 1, 1};
const Color kRed{1, 0, 0, 1};
const Color kBlue{0, 0, 1, 1};

// No family is named, so layouts built from this use the system font, which the test below expects
// to be DejaVu Sans at weight 400. Tests that need colour ranges or an outline add them to the
// returned copy.
TextStyle style(double pixelSize, TextAlignment alignment = TextAlignment::center) {
  TextStyle s;
  s.font = FontRequest{std::nullopt, false, pixelSize};
  s.color = kWhite;
  s.alignment = alignment;
  return s;
}

TEST(FontResolution, NamedFacesBoldFacesAndTheSystemFallback) {
  struct Case {
    std::optional<std::string> family;
    bool bold;
    std::string expectedFamily;
    int expectedWeight;
    bool system;
  };
  // A family that is not installed falls back to the system font and reports so in isSystemFont.
  // Matching ignores case and returns the installed spelling: "dejavu serif" gives "DejaVu Serif".
  const Case cases[] = {
      // DejaVu Sans has no semibold face: semibold takes its regular one, never its bold one.
      {std::nullopt, false, "DejaVu Sans", 400, true},
      {std::nullopt, true, "DejaVu Sans", 700, true},
      {"Georgia", false, "DejaVu Sans", 400, true},  // not installed here
      {"Menlo", true, "DejaVu Sans", 700, true},
      {"", false, "DejaVu Sans", 400, true},
      {"dejavu serif", false, "DejaVu Serif", 400, false},
      {"DejaVu Serif", true, "DejaVu Serif", 700, false},
      {"DejaVu Math TeX Gyre", true, "DejaVu Math TeX Gyre", 400, false},  // no bold face: plain
  };
  for (const Case& c : cases) {
    const platform::ResolvedFont font = platform::resolveFont({c.family, c.bold, 115.2});
    EXPECT_EQ(font.family, c.expectedFamily) << c.family.value_or("(none)");
    EXPECT_EQ(font.weight, c.expectedWeight) << c.family.value_or("(none)");
    EXPECT_EQ(font.isSystemFont, c.system) << c.family.value_or("(none)");
    // The fractional size must come back unrounded.
    EXPECT_EQ(font.pixelSize, 115.2);
  }
}

TEST(TextLayoutTest, WrapsAtWordsWithinTheWidthAndStacksLineHeights) {
  const std::string text = "the quick brown fox jumps over the lazy dog";
  const TextLayout one = TextLayout::wrapped(text, style(40), 10000);
  ASSERT_EQ(one.lineCount(), 1);
  // Two lines of this width hold at most 2 / 2.5 = 0.8 of the text, so at least three are needed.
  const TextLayout wrapped = TextLayout::wrapped(text, style(40), one.naturalWidth() / 2.5);
  EXPECT_GE(wrapped.lineCount(), 3);
  EXPECT_LE(wrapped.naturalWidth(), wrapped.width());
  // Lines stack with no extra gap between them.
  EXPECT_NEAR(wrapped.height(), one.height() * wrapped.lineCount(), 1e-6);
  // A font twice the size gives lines twice as tall.
  EXPECT_NEAR(TextLayout::wrapped(text, style(80), 10000).height(), 2 * one.height(), 0.02 * one.height());
  // One word wider than the box is broken inside the word rather than overflowing.
  const TextLayout word = TextLayout::wrapped("incomprehensibilities", style(40), 100);
  EXPECT_GT(word.lineCount(), 1);
  EXPECT_LE(word.naturalWidth(), 100);
}

TEST(TextLayoutTest, LineFeedsBreakWrappedTextAndAreSpacesOnASingleLine) {
  for (const char* text : {"one\ntwo", "one\r\ntwo", "one\rtwo"}) {
    // A carriage return followed by a line feed is one break; counted as two, it would give three
    // lines.
    EXPECT_EQ(TextLayout::wrapped(text, style(30), 10000).lineCount(), 2) << text;
    const TextLayout line = TextLayout::singleLine(text, style(30));
    EXPECT_EQ(line.lineCount(), 1) << text;
    // Turning breaks into spaces must not shorten the text: "one\r\ntwo" stays 8 units long, so
    // character offsets keep their meaning.
    EXPECT_EQ(line.utf16Length(), std::string(text).size()) << text;
  }
}

TEST(TextLayoutTest, SingleLineIsCutAtTheEndWithoutEllipsis) {
  const std::string text = "A very long single line title that cannot fit";
  const TextLayout whole = TextLayout::singleLine(text, style(50));
  EXPECT_EQ(whole.text(), text);
  EXPECT_NEAR(whole.height(), whole.ascent() + whole.descent(), 0.5);  // plus any leading
  EXPECT_NEAR(whole.height(), 50 * 1.164, 0.5);                          // DejaVu Sans's line
  EXPECT_DOUBLE_EQ(whole.width(), whole.naturalWidth());

  const double limit = whole.naturalWidth() / 3;
  const TextLayout cut = TextLayout::singleLine(text, style(50), limit);
  EXPECT_LE(cut.width(), limit);
  EXPECT_GT(cut.width(), limit - 60);  // no more than about a character short
  ASSERT_LT(cut.text().size(), text.size());
  EXPECT_EQ(text.substr(0, cut.text().size()), cut.text());
  // The limit is inclusive: a line exactly as wide as the limit loses nothing.
  EXPECT_EQ(TextLayout::singleLine(text, style(50), whole.naturalWidth()).text(), text);
}

TEST(TextLayoutTest, RefusesAWidthThatIsNotFiniteAndPositive) {
  // NaN compares false with every number, so a plain width <= 0 test would let it through.
  for (double width : {0.0, -5.0, std::nan("")}) {
    try {
      TextLayout::wrapped("text", style(20), width);
      ADD_FAILURE() << width;
    } catch (const platform::TextError& e) {
      EXPECT_EQ(e.code(), platform::TextError::Code::invalidSize);
    }
  }
}

TEST(TextCanvasTest, FillsInPlatformCoordinatesWithColoursMatchedToBT709) {
  TextCanvas canvas(20, 10);
  // Covers y from 0 up to but not including 3, so row 2 is filled and row 3 stays clear.
  canvas.fillRect(CGRectMake(0, 0, 20, 3), Color{0.5, 0.5, 0.5, 1});                         // sRGB
  canvas.fillRect(CGRectMake(0, 9, 20, 1), Color{0.5, 0.5, 0.5, 1, platform::ColorSpace::rec709()});
  const BGRAPixels pixels(canvas.pixelBuffer());
  EXPECT_EQ(pixels.inkBounds(), CGRectMake(0, 0, 20, 10).intersection(pixels.inkBounds()));
  EXPECT_EQ(pixels.at(5, 0), (BGRAPixels::Pixel{115, 115, 115, 255}));  // sRGB 0.5 is BT.709 0.4502
  EXPECT_EQ(pixels.at(5, 2).a, 255);
  EXPECT_EQ(pixels.at(5, 3).a, 0);
  // A colour already in BT.709 is stored unconverted: 0.5 * 255 = 127.5, rounded to 128.
  EXPECT_EQ(pixels.at(5, 9), (BGRAPixels::Pixel{128, 128, 128, 255}));

  TextCanvas translucent(4, 4);
  translucent.fillRect(CGRectMake(0, 0, 4, 4), Color{1, 1, 1, 0.5});
  // Stored colours are premultiplied by alpha, so half-transparent white reads 128 in the colour
  // channels, not 255.
  EXPECT_EQ(BGRAPixels(translucent.pixelBuffer()).at(1, 1), (BGRAPixels::Pixel{128, 128, 128, 128}));
}

TEST(TextCanvasTest, RoundedBoxLeavesItsCornersClear) {
  TextCanvas canvas(100, 60);
  canvas.fillRoundedRect(CGRectMake(10, 10, 80, 40), 12, Color{0, 0, 0, 1});
  const BGRAPixels pixels(canvas.pixelBuffer());
  // The box spans x 10 to 90 and y 10 to 50, so its last pixel is (89, 49). The straight edges
  // fall on whole pixels and are fully opaque, while the corner pixels are empty.
  EXPECT_EQ(pixels.inkBounds(), CGRectMake(10, 10, 80, 40));
  EXPECT_EQ(pixels.at(10, 10).a, 0);
  EXPECT_EQ(pixels.at(89, 49).a, 0);
  EXPECT_EQ(pixels.at(50, 10).a, 255);
  EXPECT_EQ(pixels.at(10, 30).a, 255);
}

TEST(TextCanvasTest, AlignmentPlacesLinesAcrossTheBoxFromItsTop) {
  const platform::CGRect box = CGRectMake(20, 30, 360, 100);
  struct Case {
    TextAlignment alignment;
    double expectedMidX;
  };
  for (const Case& c : {Case{TextAlignment::leading, 0}, Case{TextAlignment::center, 200},
                        Case{TextAlignment::trailing, 400}}) {
    TextCanvas canvas(400, 200);
    const TextLayout layout = TextLayout::wrapped("Hello", style(40, c.alignment), box.width());
    canvas.draw(layout, box);
    const platform::CGRect ink = BGRAPixels(canvas.pixelBuffer()).inkBounds();
    ASSERT_FALSE(ink.isNull());
    const double inkWidth = ink.width();
    // Only the centred case reads expectedMidX, which is 20 + 360 / 2 = 200. For the other two the
    // middle depends on how wide the ink turns out, so it is worked out from the box's edge: 20 +
    // inkWidth / 2 or 380 - inkWidth / 2.
    const double expected = c.alignment == TextAlignment::leading    ? box.minX() + inkWidth / 2
                            : c.alignment == TextAlignment::trailing ? box.maxX() - inkWidth / 2
                                                                     : c.expectedMidX;
    // The tolerance leaves room for the blank space a font puts beside its glyphs, which the ink
    // bounds do not include.
    EXPECT_NEAR(ink.midX(), expected, 6);
    // Glyphs hang from the top edge: their tops sit within the line's ascent below it.
    EXPECT_LE(ink.maxY(), box.maxY());
    EXPECT_GE(ink.maxY(), box.maxY() - layout.ascent());
    EXPECT_GE(ink.minY(), box.maxY() - layout.height());
  }
}

TEST(TextCanvasTest, ColourRangesRecolourTheirCharactersOnly) {
  TextStyle s = style(60, TextAlignment::leading);
  // "hello " takes up offsets 0 to 5, so the first range starts at the w. The text has 11
  // characters, so the range at 40 must be ignored without an error.
  s.colorRanges = {{6, 5, kRed}, {40, 3, kBlue}};  // "world"; the second is past the end
  TextCanvas canvas(600, 100);
  const TextLayout layout = TextLayout::wrapped("hello world", s, 600);
  canvas.draw(layout, CGRectMake(0, 0, 600, 100));
  const BGRAPixels pixels(canvas.pixelBuffer());
  // Exact matches skip the blended pixels at glyph edges, so the bounds come from solid red and
  // solid white alone.
  const auto red = pixels.bounds([](BGRAPixels::Pixel p) { return p.a == 255 && p.r == 255 && p.g == 0; });
  const auto white = pixels.bounds([](BGRAPixels::Pixel p) { return p.a == 255 && p.g == 255; });
  ASSERT_FALSE(red.isNull());
  ASSERT_FALSE(white.isNull());
  EXPECT_GT(red.minX(), white.maxX());
  // White, red and their blends never have more blue than red, so a pixel passing this test could
  // only come from the blue range. The 20 is a margin.
  EXPECT_TRUE(pixels.bounds([](BGRAPixels::Pixel p) { return p.b > p.r + 20; }).isNull());
}

TEST(TextCanvasTest, OutlineIsStrokedUnderTheFill) {
  const auto ink = [](const TextStyle& s) {
    TextCanvas canvas(300, 120);
    canvas.draw(TextLayout::wrapped("Ox", s, 300), CGRectMake(0, 0, 300, 110));
    return BGRAPixels(canvas.pixelBuffer());
  };
  TextStyle plain = style(80);
  TextStyle outlined = plain;
  // The stroke is centred on the glyph contour, so 8 px of width adds 4 px outside; the bounds
  // below are compared with that.
  outlined.outline = platform::TextOutline{kRed, 8};
  const BGRAPixels without = ink(plain);
  const BGRAPixels with = ink(outlined);
  const platform::CGRect a = without.inkBounds();
  const platform::CGRect b = with.inkBounds();
  // The stroke reaches half its width beyond the glyphs on every side.
  EXPECT_NEAR(a.minX() - b.minX(), 4, 1.5);
  EXPECT_NEAR(b.maxX() - a.maxX(), 4, 1.5);
  EXPECT_NEAR(b.maxY() - a.maxY(), 4, 1.5);
  // Inside the glyphs the white fill covers the stroke.
  int coveredInside = 0, redOutside = 0;
  for (int y = 0; y < with.height(); ++y)
    for (int x = 0; x < with.width(); ++x) {
      const auto p = without.at(x, y), q = with.at(x, y);
      // The pixel must match the plain drawing exactly. If the stroke were drawn over the fill,
      // its inner 4 px would turn such pixels red and lower this count.
      if (p.a == 255 && q == p) ++coveredInside;
      // Counts pixels that were empty without the outline and are now solid red.
      if (p.a == 0 && q.a == 255 && q.r == 255 && q.g == 0) ++redOutside;
    }
  EXPECT_GT(coveredInside, 500);
  EXPECT_GT(redOutside, 500);
}

TEST(TextCanvasTest, ImageIsTheCanvasInBT709WithTheTopRowAtTheTop) {
  TextCanvas canvas(8, 6);
  canvas.fillRect(CGRectMake(0, 0, 8, 1), Color{0.5, 0.5, 0.5, 1, platform::ColorSpace::rec709()});
  canvas.fillVerticalGradient(Color{0, 0, 0, 0}, Color{0, 0, 0, 0});  // transparent: no change
  const platform::Image image = canvas.image();
  EXPECT_EQ(image.extent(), CGRectMake(0, 0, 8, 6));
  const platform::RenderContext context;
  const std::vector<float> rgba = context.renderRGBA(image, CGRectMake(0, 0, 8, 6), platform::ColorSpace::rec709());
  // The rendered rows run from the top, so the canvas's y = 0 is row 5 of 6, and its first float
  // is at 5 * 8 * 4 = 160.
  const std::size_t bottomRow = 5 * 8 * 4;
  // The canvas holds 8-bit levels, so 0.5 comes back as 128 / 255, about 0.502. The tolerance is
  // tight enough to tell the two apart.
  EXPECT_NEAR(rgba[bottomRow], 128 / 255.0, 1e-3);
  EXPECT_NEAR(rgba[bottomRow + 3], 1, 1e-6);
  EXPECT_EQ(rgba[3], 0);  // top row untouched

  TextCanvas card(4, 10);
  // The first colour belongs to the top, y = 9 here, and the second to the bottom.
  card.fillVerticalGradient(Color{1, 1, 1, 1}, Color{0, 0, 0, 1});
  const BGRAPixels pixels(card.pixelBuffer());
  EXPECT_GT(pixels.at(0, 9).g, 200);
  EXPECT_LT(pixels.at(0, 0).g, 50);
}

TEST(TextCanvasTest, RefusesSizesOutsideOneToMaximum) {
  // The last size has only 40,000 pixels, fewer than the 400 by 200 canvas used above, so it is
  // the length of the side that is refused, not the area.
  for (auto [w, h] : {std::pair{0, 10}, std::pair{10, -1}, std::pair{40000, 1}}) {
    try {
      TextCanvas canvas(w, h);
      ADD_FAILURE() << w << "x" << h;
    } catch (const platform::TextError& e) {
      EXPECT_EQ(e.code(), platform::TextError::Code::invalidSize);
    }
  }
}

}  // namespace
