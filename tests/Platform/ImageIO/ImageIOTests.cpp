#include <gtest/gtest.h>

#include <fstream>

#include "Platform/ImageIO/ImageIO.h"
#include "Support/TempDir.h"

using namespace platform;

namespace {

Bitmap gradient(int w, int h)
{
    Bitmap b{w, h, {}, ColorSpace::rec709()};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t a = std::uint8_t(x % 2 ? 255 : 128);
            const std::uint8_t v = std::uint8_t(std::min<int>(a, x * 10 + y));
            b.rgba.insert(b.rgba.end(), {v, std::uint8_t(v / 2), 0, a});
        }
    return b;
}

TEST(ImageIOTest, PNGRoundTripsAndReplacesWhole)
{
    tamrin::test::TempDir dir;
    const auto path = dir / "bar.png";
    const Bitmap written = gradient(13, 7);
    ImageIO::writePNG(written, path);
    Bitmap read = ImageIO::readBitmap(path);
    EXPECT_EQ(read.width, 13);
    EXPECT_EQ(read.height, 7);
    EXPECT_EQ(read.space, ColorSpace::sRGB()); // untagged
    ASSERT_EQ(read.rgba.size(), written.rgba.size());
    for (std::size_t i = 0; i < read.rgba.size(); ++i) EXPECT_NEAR(read.rgba[i], written.rgba[i], 1) << i;

    ImageIO::writePNG(gradient(3, 2), path);
    EXPECT_EQ(ImageIO::readBitmap(path).width, 3);
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1); // no staging file left behind
}

TEST(ImageIOTest, BitmapsRenderAndBecomeImages)
{
    const Bitmap b = gradient(4, 4);
    const RenderContext context(RenderContext::Options{ColorSpace::rec709()});
    Bitmap rec709 = b;
    rec709.space = ColorSpace::rec709();
    const Bitmap again = ImageIO::render(context, ImageIO::image(rec709), CGRectMake(0, 0, 4, 4), ColorSpace::rec709());
    EXPECT_EQ(again.rgba, b.rgba);
    // An sRGB still converts into the working space.
    const Bitmap grey{1, 1, {128, 128, 128, 255}, ColorSpace::sRGB()};
    const Bitmap matched = ImageIO::render(context, ImageIO::image(grey), CGRectMake(0, 0, 1, 1), ColorSpace::rec709());
    EXPECT_NEAR(matched.rgba[0], 115, 1); // sRGB 0.502 → BT.709 0.452
}

TEST(ImageIOTest, BadFilesAreErrors)
{
    tamrin::test::TempDir dir;
    auto code = [](auto fn) {
        try {
            fn();
        } catch (const ImageIOError& e) {
            EXPECT_FALSE(e.errorDescription().empty());
            return e.code();
        }
        ADD_FAILURE() << "no error";
        return ImageIOError::Code::writeFailed;
    };
    std::ofstream(dir / "damaged.png") << "\x89PNG\r\n\x1a\nnot really";
    EXPECT_EQ(code([&] { ImageIO::readBitmap(dir / "damaged.png"); }), ImageIOError::Code::unreadable);
    EXPECT_EQ(code([&] { ImageIO::readBitmap(dir / "missing.png"); }), ImageIOError::Code::unreadable);
    ImageIO::writePNG(gradient(20, 20), dir / "big.png");
    EXPECT_EQ(code([&] { ImageIO::readBitmap(dir / "big.png", 100); }), ImageIOError::Code::tooLarge);
    EXPECT_EQ(code([&] { ImageIO::writePNG(gradient(2, 2), dir / "no" / "such" / "folder.png"); }), ImageIOError::Code::writeFailed);
    EXPECT_EQ(code([&] { ImageIO::writePNG(Bitmap{4, 4, {}, ColorSpace::sRGB()}, dir / "short.png"); }), ImageIOError::Code::writeFailed);
}

} // namespace
