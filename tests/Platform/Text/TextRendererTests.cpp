/*
 * Checks TextRenderer by comparing measured heights and by summing the pixels it draws, with no
 * stored images. The fixture makes sure a Qt application exists before each test, since Qt's font
 * classes need one. Drawing tests start from a transparent bitmap, so whatever ink() finds came
 * from the call under test.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>

#include "Platform/Text/TextRenderer.h"

using namespace platform;

namespace {

// QGuiApplication keeps referring to argc and argv for as long as it lives, so all of them are
// static. The first call creates the application and later calls find it through instance().
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "test_platform_text";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) static QGuiApplication app(argc, argv);
}

class TextRendererTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }
};

// Alpha and colour sums over a region (y up) of a bitmap.
struct Ink {
    double alpha = 0, red = 0, blue = 0;
};
// The upper bounds are excluded, so (30, 40, 31, 41) reads one pixel. Nothing is clipped: the
// region must lie inside the bitmap.
Ink ink(const Bitmap& b, int x0, int y0, int x1, int y1)
{
    Ink s;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            // Rows are stored from the top while y points up: in a bitmap 100 high, y = 40 is row
            // 59.
            const std::uint8_t* p = b.rgba.data() + (std::size_t(b.height - 1 - y) * b.width + x) * 4;
            s.red += p[0], s.blue += p[2], s.alpha += p[3];
        }
    return s;
}

TEST_F(TextRendererTest, ResolvesFontsWithoutSynthesisingBold)
{
    const auto absent = TextRenderer::resolve({std::string("Georgia"), false, 20});
    const auto system = TextRenderer::resolve({std::nullopt, false, 20});
    EXPECT_EQ(absent, system);
    EXPECT_EQ(system.weight, int(QFont::DemiBold));
    EXPECT_EQ(TextRenderer::resolve({std::nullopt, true, 20}).weight, int(QFont::Bold));
    const auto dejavu = TextRenderer::resolve({std::string("DejaVu Sans"), true, 20});
    EXPECT_EQ(dejavu.family, "DejaVu Sans");
    EXPECT_GE(dejavu.weight, 600);
    EXPECT_EQ(TextRenderer::resolve({std::string("DejaVu Sans"), false, 20}).weight, 400);
}

TEST_F(TextRendererTest, WrapsAndMeasures)
{
    TextBlock block{"one two three four five six seven eight nine ten", {std::nullopt, false, 40}, {1, 1, 1, 1}, std::nullopt};
    const double wide = TextRenderer::suggestedHeight(block, 5000);
    const double narrow = TextRenderer::suggestedHeight(block, 200);
    EXPECT_GT(wide, 30);
    EXPECT_LT(wide, 80);
    // The height is a whole number, which the drawing test relies on when it casts h to int.
    EXPECT_EQ(wide, std::ceil(wide));
    EXPECT_GT(narrow, 3 * wide);
    // A single word longer than the line still wraps (anywhere) rather than overflowing.
    block.text = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz";
    EXPECT_GT(TextRenderer::suggestedHeight(block, 150), 2 * wide);
}

TEST_F(TextRendererTest, DrawsCentredTextWithAHighlightedWordInsideTheBox)
{
    Bitmap b = Bitmap::transparent(400, 200, ColorSpace::rec709());
    // The highlight starts at character 5 and covers 4, the second word. With two equal words
    // centred in 400 px, the gap falls at x = 200 and each half of the bitmap holds one word.
    const TextBlock block{"XXXX XXXX", {std::nullopt, true, 40}, {1, 1, 1, 1},
                          TextHighlight{5, 4, {1, 0, 0, 1}}};
    const double h = TextRenderer::suggestedHeight(block, 400);
    TextRenderer::drawText(b, block, CGRectMake(0, 50, 400, h));
    const Ink left = ink(b, 0, 50, 200, 50 + int(h)), right = ink(b, 200, 50, 400, 50 + int(h));
    EXPECT_GT(left.alpha, 0);
    EXPECT_NEAR(left.red, left.blue, 1e-9 + left.red * 0.01); // white
    EXPECT_GT(right.red, 0);
    EXPECT_LT(right.blue, right.red * 0.05); // red
    // Centred, and nothing outside the box.
    EXPECT_NEAR(left.alpha / right.alpha, 1.0, 0.2);
    EXPECT_EQ(ink(b, 0, 0, 400, 50).alpha, 0);
    EXPECT_EQ(ink(b, 0, 50 + int(h), 400, 200).alpha, 0);
}

TEST_F(TextRendererTest, RoundedBoxesAreClippedAndRounded)
{
    Bitmap b = Bitmap::transparent(100, 100, ColorSpace::rec709());
    TextRenderer::fillRoundedRect(b, CGRectMake(-10, 20, 80, 40), 10, {0, 0, 0, 1});
    EXPECT_EQ(ink(b, 30, 40, 31, 41).alpha, 255); // inside
    // The box is cut to x from 0 to 70 before it is rounded, so this corner's arc is centred on
    // (10, 30) and the pixel lies about 13.4 away, beyond the radius of 10. Rounding first would
    // centre the arc on (0, 30) and ink this pixel.
    EXPECT_EQ(ink(b, 0, 20, 1, 21).alpha, 0);     // corner of the clipped box, rounded off
    EXPECT_EQ(ink(b, 80, 40, 81, 41).alpha, 0);   // right of it
    EXPECT_EQ(ink(b, 30, 70, 31, 71).alpha, 0);   // above it
}

} // namespace
