/*
 * Renders small synthetic pictures and compares the pixels with values worked out by hand or by a
 * formula in the test. Sources hold a pattern that tells where a pixel came from, or one flat
 * colour, so a wrong position, weight or conversion shows as a wrong number. Output is read
 * through Rendered::at in y-up coordinates, while PixelBuffer memory has its top row first, so
 * tests that fill or read buffers flip the row themselves. Later tests cover output formats,
 * errors, Y'CbCr decoding and colour spaces.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include "ImageTestSupport.h"
#include "Platform/Image/ImageError.h"
#include "Platform/Image/ImageNode.h"
#include "Platform/Image/VectorRows.h"
#include "Platform/Media/PixelBuffer.h"

using namespace platform;
using namespace imagetest;
using platform::imaging::PixelStage;

namespace {

// Pixel (i, j) = (i, j, 0, 1): every pixel says where it came from.
Image coordinates(long w, long h)
{
    // Values well past 1 are fine here, because float rendering without an output space does not
    // clamp them.
    return makeImage(w, h, [](long i, long j) { return Pixel{float(i), float(j), 0, 1}; });
}

TEST(ImageRenderTest, TopRowFirstAndTransparentOutside)
{
    // The region reaches one pixel past the image on the left, right and top, so both inside and
    // outside are read.
    const auto r = render(coordinates(3, 2), -1, 0, 5, 3);
    EXPECT_EQ(r.rgba.size(), 5u * 3 * 4);
    // Row 0 of the buffer is the top edge: y = 2, outside the image.
    EXPECT_EQ(r.rgba[3], 0.0f);
    // at(0, 1) reads row (0 + 3 − 1) − 1 = 1 and column 0 − (−1) = 1, which is float 24 of the
    // buffer.
    EXPECT_EQ(r.at(0, 1), (Pixel{0, 1, 0, 1}));
    EXPECT_EQ(r.at(2, 0), (Pixel{2, 0, 0, 1}));
    EXPECT_EQ(r.at(-1, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(r.at(3, 1), (Pixel{0, 0, 0, 0}));
}

TEST(ImageRenderTest, ExtentsOfTheOperations)
{
    const Image img = coordinates(100, 50);
    EXPECT_EQ(img.extent(), CGRectMake(0, 0, 100, 50));
    // A crop is the intersection with the old extent: 10…210 is cut at 100, which leaves a width
    // of 90.
    EXPECT_EQ(img.cropped(CGRectMake(10, 10, 200, 20)).extent(), CGRectMake(10, 10, 90, 20));
    EXPECT_TRUE(img.cropped(CGRectMake(200, 0, 10, 10)).isEmpty());
    // The flip sends y from 0…50 to −50…0, and the extent is given with a positive height.
    EXPECT_EQ(img.transformed(CGAffineTransform::makeScale(2, -1)).extent(), CGRectMake(0, -50, 200, 50));
    // The second argument scales the width on top of the first: 100 × 0.5 × 2 = 100 wide, 50 × 0.5
    // = 25 high.
    EXPECT_EQ(img.lanczosScaled(0.5, 2).extent(), CGRectMake(0, 0, 100, 25));
    EXPECT_TRUE(img.clampedToExtent().isInfinite());
    EXPECT_TRUE(Image::constantColor({}).isInfinite());
    // A scale of 0 has no inverse to sample through, and the result is an empty image and not an
    // error.
    EXPECT_TRUE(img.transformed(CGAffineTransform::makeScale(0, 1)).isEmpty());
    // Compositing covers the union of both extents: 0…100 and 5…105 give 0…105.
    EXPECT_EQ(img.transformed(CGAffineTransform::makeTranslation(5, 5)).composited(img).extent(), CGRectMake(0, 0, 105, 55));
    EXPECT_TRUE(img.transformed(CGAffineTransformIdentity).isSameRecipe(img));
}

TEST(ImageRenderTest, CropKeepsEveryPixelItTouches)
{
    // The crop spans 1…2.6 by 1…3. Column 2 is touched for only 0.6 of its width, yet stays fully
    // opaque: a crop selects whole pixels and does not fade its edge.
    const auto r = render(coordinates(4, 4).cropped(CGRectMake(1, 1, 1.6, 2)), 0, 0, 4, 4);
    EXPECT_EQ(r.at(1, 1)[3], 1.0f);
    EXPECT_EQ(r.at(2, 2)[3], 1.0f);
    EXPECT_EQ(r.at(3, 2)[3], 0.0f);
    EXPECT_EQ(r.at(0, 1)[3], 0.0f);
    EXPECT_EQ(r.at(1, 3)[3], 0.0f);
}

TEST(ImageRenderTest, TransformsResampleBilinearly)
{
    const Image img = coordinates(8, 8);
    // Integer shift: exact pixels.
    const auto shifted = render(img.transformed(CGAffineTransform::makeTranslation(2, -1)), 0, 0, 10, 8);
    // Pixel (5, 3) comes from (5 − 2, 3 + 1) = (3, 4).
    EXPECT_EQ(shifted.at(5, 3), (Pixel{3, 4, 0, 1}));
    // Half-pixel shift: the mean of two neighbours, and half coverage at the entering edge.
    const auto half = render(img.transformed(CGAffineTransform::makeTranslation(0.5, 0)), 0, 0, 9, 8);
    // The centre of output pixel 3 is 3.5 and maps back to 3.0, midway between the centres of
    // source pixels 2 and 3, hence 2.5. The shifted image spans 0.5…8.5, so columns 0 and 8 are
    // each half covered.
    EXPECT_NEAR(half.at(3, 2)[0], 2.5f, 1e-5);
    EXPECT_NEAR(half.at(0, 2)[3], 0.5f, 1e-5);
    EXPECT_NEAR(half.at(8, 2)[3], 0.5f, 1e-5);
    // An 8-bit buffer read in place samples the same.
    auto bgra = PixelBuffer::create(kCVPixelFormatType_32BGRA, 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            std::uint8_t* p = bgra->baseAddress() + y * bgra->bytesPerRow() + x * 4;
            // The bytes are in B, G, R, A order. Memory row y is picture row 7 − y, so green holds
            // ten times the y-up row.
            p[2] = std::uint8_t(x * 10), p[1] = std::uint8_t((7 - y) * 10), p[0] = 0, p[3] = 255;
        }
    const auto fromBytes = render(Image::fromPixelBuffer(bgra, std::nullopt).transformed(CGAffineTransform::makeTranslation(0.5, 0)), 0, 0, 9, 8);
    // Red is the mean of 20 and 30, the bytes of columns 2 and 3; green stays 20 for row 2, since
    // the shift is horizontal only.
    EXPECT_NEAR(fromBytes.at(3, 2)[0], 25 / 255.0f, 1e-5);
    EXPECT_NEAR(fromBytes.at(3, 2)[1], 20 / 255.0f, 1e-5);
    EXPECT_NEAR(fromBytes.at(8, 2)[3], 0.5f, 1e-5);
    // A quarter turn about the origin: (x, y) → (−y, x).
    const auto turned = render(img.transformed(CGAffineTransform::makeRotation(M_PI / 2)), -8, 0, 8, 8);
    const Pixel p = turned.at(-3, 5); // centre (−2.5, 5.5) came from (5.5, 2.5)
    EXPECT_NEAR(p[0], 5, 1e-4);
    EXPECT_NEAR(p[1], 2, 1e-4);
}

// A clip's orientation: quarter turns and flips by whole pixels put each source pixel on one
// output pixel, exactly, from float pixels and from an 8-bit buffer read in place, in every band.
TEST(ImageRenderTest, QuarterTurnsAndFlipsByWholePixelsMoveEveryPixelExactly)
{
    // Larger than a byte can count, so the buffer stores the coordinates modulo 251 and 241.
    // Neither is a multiple of a power-of-two block size, so a block of pixels put down in the
    // wrong place gives wrong values.
    const long w = 300, h = 520;
    auto bgra = PixelBuffer::create(kCVPixelFormatType_32BGRA, int(w), int(h));
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            std::uint8_t* p = bgra->baseAddress() + y * bgra->bytesPerRow() + x * 4;
            p[2] = std::uint8_t(x % 251), p[1] = std::uint8_t((h - 1 - y) % 241), p[0] = 7, p[3] = 255;
        }
    const Image floats = makeImage(w, h, [](long i, long j) { return Pixel{float(i), float(j), 0, 1}; });
    const Image bytes = Image::fromPixelBuffer(bgra, std::nullopt);
    // Each maps (x, y) to (a·x + c·y + tx, b·x + d·y + ty). The first gives (520 − y, x): pixel
    // (0, 0), centre (0.5, 0.5), lands on (519.5, 0.5), pixel (519, 0). Then come the half turn,
    // the opposite quarter turn, the two mirrorings, the two diagonal flips, and the first turn
    // moved by (3, −2).
    const CGAffineTransform turns[] = {
        {0, 1, -1, 0, double(h), 0}, {-1, 0, 0, -1, double(w), double(h)}, {0, -1, 1, 0, 0, double(w)},
        {-1, 0, 0, 1, double(w), 0}, {1, 0, 0, -1, 0, double(h)},          {0, 1, 1, 0, 0, 0},
        {0, -1, -1, 0, double(h), double(w)}, {0, 1, -1, 0, double(h) + 3, -2},
    };
    for (const auto& t : turns) {
        SCOPED_TRACE(std::to_string(t.a) + " " + std::to_string(t.b) + " " + std::to_string(t.c) + " " +
                     std::to_string(t.d) + " " + std::to_string(t.tx) + " " + std::to_string(t.ty));
        const CGRect box = floats.transformed(t).extent();
        // With transparent margins wider than a block of the copy on every side.
        const long x0 = long(box.minX()) - 70, y0 = long(box.minY()) - 3, bw = long(box.width()) + 140, bh = long(box.height()) + 6;
        const auto fromFloats = render(floats.transformed(t), x0, y0, bw, bh);
        const auto fromBytes = render(bytes.transformed(t), x0, y0, bw, bh);
        const auto inv = t.inverted();
        // Mismatches are counted and reported once per transform, as the first one alone renders
        // 660 × 306 = 201,960 pixels.
        int wrong = 0;
        for (long j = y0; j < y0 + bh; ++j)
            for (long i = x0; i < x0 + bw; ++i) {
                // These transforms send pixel centres to pixel centres, so q lies at a half, as
                // far as possible from the whole numbers where floor changes its answer.
                const CGPoint q = CGPoint{i + 0.5, j + 0.5}.applying(inv);
                const long si = long(std::floor(q.x)), sj = long(std::floor(q.y));
                const bool inside = si >= 0 && sj >= 0 && si < w && sj < h;
                const Pixel expected = inside ? Pixel{float(si), float(sj), 0, 1} : Pixel{0, 0, 0, 0};
                const Pixel expectedByte = inside ? Pixel{float(si % 251) / 255, float(sj % 241) / 255, 7.0f / 255, 1}
                                                  : Pixel{0, 0, 0, 0};
                // Moved float pixels must be identical. Bytes get a small tolerance only for the
                // division by 255.
                wrong += fromFloats.at(i, j) != expected;
                for (int k = 0; k < 4; ++k) wrong += std::abs(fromBytes.at(i, j)[k] - expectedByte[k]) > 1e-6f;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Sharp sampling of an enlargement, against the picture it samples: every case gives the value
// expected at the source point each output pixel centre maps to, where its taps lie inside.
TEST(ImageRenderTest, SharpSamplingEnlargesWithoutSoftening)
{
    // Stripes of four pixels a cycle: fine detail, which two bilinear taps flatten between pixels.
    const auto stripe = [](double q) { return 0.5 + 0.4 * std::cos(M_PI / 2 * q); };
    // Repeatable pseudo-random values in thousandths, at most 0.999: noise(1, 0) is 919 / 1000.
    const auto noise = [](long i, long j) { return float((i * 7919 + j * 104729) % 1000) / 1000.0f; };
    struct Case {
        const char* name;
        Image picture;
        long width, height;
        CGAffineTransform transform;
        // The value at source point (x, y) (pixel centres at whole numbers); nullopt: not checked.
        std::function<std::optional<Pixel>(double, double)> expected;
        float tolerance;
    };
    const double k = 16.0 / 9; // a 1080p picture filling a portrait 1080p canvas
    // Turns first, then doubles, so the source is sampled at slanted, fractional positions in both
    // directions.
    const auto turn = CGAffineTransform::makeRotation(0.3).concatenating(CGAffineTransform::makeScale(2, 2));
    const Case cases[] = {
        {"a 3x enlargement keeps each pixel where its centre lands", makeImage(24, 16, [&](long i, long j) {
             return Pixel{noise(i, j), noise(j, i), 0.25f, 1};
         }),
         24, 16, CGAffineTransform::makeScale(3, 3),
         [&](double x, double y) -> std::optional<Pixel> {
             // Only outputs whose centre falls on a source pixel centre have a known value. At 3x
             // output column 4 maps to 4.5 / 3 − 0.5 = 1, so one column in three and one row in
             // three are checked.
             if (std::abs(x - std::round(x)) > 1e-9 || std::abs(y - std::round(y)) > 1e-9) return std::nullopt;
             return Pixel{noise(std::lround(x), std::lround(y)), noise(std::lround(y), std::lround(x)), 0.25f, 1};
         },
         1e-6f},
        {"a 2x enlargement reproduces a ramp", makeImage(32, 24, [](long i, long j) {
             return Pixel{float(i) / 40, float(j) / 40, 0.5f, 1};
         }),
         32, 24, CGAffineTransform{2, 0, 0, 2, 0.3, 0.7},
         [](double x, double y) -> std::optional<Pixel> { return Pixel{float(x / 40), float(y / 40), 0.5f, 1}; }, 1e-3f},
        {"fine stripes keep their contrast", makeImage(64, 12, [&](long i, long) {
             // Stripes run along x only. An enlargement of 16 / 9 puts the samples at changing
             // fractions between pixels, so softening would show as lost contrast.
             return Pixel{float(stripe(double(i))), 0.5f, 0.5f, 1};
         }),
         64, 12, CGAffineTransform{k, 0, 0, k, 0.37, 0},
         [&](double x, double) -> std::optional<Pixel> { return Pixel{float(stripe(x)), 0.5f, 0.5f, 1}; }, 0.02f},
        {"turned and enlarged, a ramp", makeImage(40, 40, [](long i, long j) {
             return Pixel{float(i) / 50, float(j) / 50, 0.5f, 1};
         }),
         40, 40, turn, [](double x, double y) -> std::optional<Pixel> { return Pixel{float(x / 50), float(y / 50), 0.5f, 1}; },
         1e-4f},
        {"turned and enlarged, fine stripes", makeImage(40, 40, [&](long i, long) {
             return Pixel{float(stripe(double(i))), 0.5f, 0.5f, 1};
         }),
         40, 40, turn, [&](double x, double) -> std::optional<Pixel> { return Pixel{float(stripe(x)), 0.5f, 0.5f, 1}; },
         0.05f},
    };
    // Both kinds of working space; a picture held in 8-bit memory (read in place by bilinear
    // taps), and the plain loops beside the vector ones, sample alike.
    const RenderContext linear, encoded(RenderContext::Options{ColorSpace::rec709()});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image sharp = c.picture.transformed(c.transform, Image::Sampling::sharp);
        const CGRect box = sharp.extent();
        // The extent can end at a fraction of a pixel, so the region is rounded outwards to take
        // in partly covered pixels.
        const long x0 = long(std::floor(box.minX())), y0 = long(std::floor(box.minY()));
        const long w = long(std::ceil(box.maxX())) - x0, h = long(std::ceil(box.maxY())) - y0;
        const auto inv = c.transform.inverted();
        for (const RenderContext* context : {&linear, &encoded}) {
            const Rendered r = render(sharp, x0, y0, w, h, *context);
            int checked = 0;
            double worst = 0;
            for (long j = y0; j < y0 + h; ++j)
                for (long i = x0; i < x0 + w; ++i) {
                    const CGPoint q = CGPoint{i + 0.5, j + 0.5}.applying(inv);
                    // Moves from coordinates with centres at halves to the whole-number ones that
                    // expected takes.
                    const double x = q.x - 0.5, y = q.y - 0.5;
                    // Leaves three source pixels between the checked points and each side, where
                    // taps could reach past the picture. At width 24 the points kept run from 3 to
                    // 20.
                    if (x < 3 || y < 3 || x > double(c.width) - 4 || y > double(c.height) - 4) continue;
                    const auto want = c.expected(x, y);
                    if (!want) continue;
                    ++checked;
                    for (int ch = 0; ch < 4; ++ch) worst = std::max(worst, double(std::abs(r.at(i, j)[ch] - (*want)[ch])));
                }
            // Guards against passing with nothing compared, which would happen if every point were
            // skipped or had no expected value.
            EXPECT_GT(checked, 20);
            EXPECT_LE(worst, c.tolerance) << (context == &linear ? "linear" : "encoded") << " working space";
        }
        // The same picture from 8-bit BGRA, and the plain loops.
        auto bgra = PixelBuffer::create(kCVPixelFormatType_32BGRA, int(c.width), int(c.height));
        // The picture is rendered unscaled and rounded to bytes. This relies on all pictures above
        // being opaque and within 0…1, since the conversion to a byte has no clamp.
        const Rendered whole = render(c.picture, 0, 0, c.width, c.height);
        for (long y = 0; y < c.height; ++y)
            for (long x = 0; x < c.width; ++x) {
                std::uint8_t* p = bgra->baseAddress() + y * bgra->bytesPerRow() + x * 4;
                const Pixel v = whole.at(x, c.height - 1 - y);
                p[0] = std::uint8_t(std::lround(v[2] * 255)), p[1] = std::uint8_t(std::lround(v[1] * 255));
                p[2] = std::uint8_t(std::lround(v[0] * 255)), p[3] = 255;
            }
        const Image bytes = Image::fromPixelBuffer(bgra, std::nullopt);
        // Rebuilds from the bytes exactly the floats they stand for, so the comparison below
        // measures the two sampling routes and not the loss from rounding to 8 bits.
        const Image quantised = makeImage(c.width, c.height, [&](long i, long j) {
            const std::uint8_t* p = bgra->baseAddress() + (c.height - 1 - j) * bgra->bytesPerRow() + i * 4;
            return Pixel{p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, 1};
        });
        const Rendered fromBytes = render(bytes.transformed(c.transform, Image::Sampling::sharp), x0, y0, w, h);
        const Rendered fromFloats = render(quantised.transformed(c.transform, Image::Sampling::sharp), x0, y0, w, h);
        // The switch affects the renders that follow, not one context. It has to be turned on
        // again before the vector render, and for the tests that run later.
        vectorRows::setEnabled(false);
        const Rendered plain = render(sharp, x0, y0, w, h);
        vectorRows::setEnabled(true);
        const Rendered vector = render(sharp, x0, y0, w, h);
        // The byte and float sources must agree to 1e-6. The plain and vector loops may round in a
        // different order and get 1e-5.
        for (std::size_t i = 0; i < vector.rgba.size(); ++i) {
            ASSERT_NEAR(fromBytes.rgba[i], fromFloats.rgba[i], 1e-6f) << i / 4;
            ASSERT_NEAR(plain.rgba[i], vector.rgba[i], 1e-5f) << i / 4;
        }
    }
}

// A picture's edges, as a scaler places a picture: its colour right up to them, and each pixel
// they cross covered by its share, in both kinds of working space.
TEST(ImageRenderTest, SharpSamplingKeepsEdgesWhole)
{
    const Pixel colour{0.2f, 0.5f, 0.7f, 1};
    const Image flat = solid(30, 20, colour);
    const double k = 16.0 / 9;
    const CGAffineTransform placed{k, 0, 0, k, 0.4, -0.3};
    const CGRect edges = flat.extent().applying(placed);
    // The length shared by the pixel p…p + 1 and the span lo…hi, or 0 when they are apart. The
    // picture spans 0.4…53.73 across, so column 0 is covered by 0.6 and column 53 by 0.73.
    const auto share = [](double lo, double hi, double p) { return std::clamp(std::min(p + 1, hi) - std::max(p, lo), 0.0, 1.0); };
    for (const auto& space : {ColorSpace::rec709(), ColorSpace::linearRec709()}) {
        const Rendered r = render(flat.transformed(placed, Image::Sampling::sharp), -2, -2, 60, 40, RenderContext({space}));
        double worst = 0;
        for (long j = -2; j < 38; ++j)
            for (long i = -2; i < 58; ++i) {
                // Coverage is the product of both directions: pixel (0, −1) at the lower left
                // corner has 0.6 × 0.3 = 0.18. Alpha is checked by the same line below, since the
                // colour's own alpha is 1.
                const double covered = share(edges.minX(), edges.maxX(), double(i)) * share(edges.minY(), edges.maxY(), double(j));
                for (int ch = 0; ch < 4; ++ch) worst = std::max(worst, std::abs(double(r.at(i, j)[ch]) - covered * colour[ch]));
            }
        EXPECT_LT(worst, 1e-5) << (space.isLinear() ? "linear" : "encoded");
    }
    // Turned, the inside stays exactly the colour, and nothing passes it at the edges.
    const auto turned = CGAffineTransform::makeRotation(0.4).concatenating(placed);
    const Rendered r =
        render(flat.transformed(turned, Image::Sampling::sharp), -30, -2, 90, 70, RenderContext({ColorSpace::rec709()}));
    int whole = 0;
    for (long j = -2; j < 68; ++j)
        for (long i = -30; i < 60; ++i) {
            const Pixel p = r.at(i, j);
            // Premultiplied colour divided by coverage must stay the flat colour, so a dark or
            // bright fringe along the slanted edges fails. Where alpha is 0 the colour must be 0
            // as well.
            for (int ch = 0; ch < 3; ++ch) ASSERT_NEAR(p[ch], colour[ch] * p[3], 1e-5f) << i << " " << j;
            whole += p[3] == 1.0f;
        }
    // The enlarged picture covers about 600 × (16 / 9)² = 1896 pixels, so well over half of it has
    // to be fully opaque.
    EXPECT_GT(whole, 1000);
}

// At a picture's edges and across hard steps the taps ring: never outside 0…α where 1 is white,
// never outside the neighbours' values in linear light, whose highlights pass 1. Colours past
// 0…1 (a Y'CbCr picture's saturated ones) keep their values, ringing no further.
TEST(ImageRenderTest, SharpSamplingKeepsRingingWithinRange)
{
    const double k = 16.0 / 9;
    struct Case {
        const char* name;
        ColorSpace space;
        Image picture;
        CGAffineTransform transform;
        // The limits are the extremes of the source's own colours over the three channels, except
        // that the 0…1 steps also touch both ends of the range.
        float lowest, highest; // of any colour where the picture is opaque
    };
    // Squares of five pixels with hard steps between them. Blue runs opposite to red, so every
    // step rises in one channel while it falls in another.
    const auto steps = makeImage(30, 20, [](long i, long j) {
        const float v = (i / 5 + j / 5) % 2 ? 1.0f : 0.0f;
        return Pixel{v, v * 0.5f, 1 - v, 1};
    });
    // A 3×3 patch of 8 on 0.1: small enough that its ringing and its peak both depend on the taps'
    // limits.
    const auto highlight = makeImage(30, 20, [](long i, long j) {
        const float v = i >= 12 && i < 15 && j >= 8 && j < 11 ? 8.0f : 0.1f;
        return Pixel{v, v, v, 1};
    });
    const auto saturated = makeImage(30, 20, [](long i, long j) {
        return (i / 5 + j / 5) % 2 ? Pixel{1.2f, -0.1f, 0.3f, 1} : Pixel{-0.2f, 1.15f, 0.5f, 1};
    });
    const auto turn = CGAffineTransform::makeRotation(0.4).concatenating(CGAffineTransform{k, 0, 0, k, 40, 1.3});
    const Case cases[] = {
        {"steps, encoded", ColorSpace::rec709(), steps, {k, 0, 0, k, 0.4, 0.2}, 0, 1},
        {"steps, encoded, turned", ColorSpace::rec709(), steps, turn, 0, 1},
        {"a highlight, linear", ColorSpace::linearRec2020(), highlight, {k, 0, 0, k, 0.4, 0.2}, 0.1f, 8},
        {"a highlight, linear, turned", ColorSpace::linearRec2020(), highlight, turn, 0.1f, 8},
        {"colours past 0…1, encoded", ColorSpace::rec709(), saturated, {k, 0, 0, k, 0.4, 0.2}, -0.2f, 1.2f},
        {"colours past 0…1, encoded, turned", ColorSpace::rec709(), saturated, turn, -0.2f, 1.2f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderContext context(RenderContext::Options{c.space});
        const Image sharp = c.picture.transformed(c.transform, Image::Sampling::sharp);
        const CGRect box = sharp.extent();
        // Two extra pixels on every side take in fully transparent output, which must hold no
        // colour.
        const long x0 = long(std::floor(box.minX())) - 2, y0 = long(std::floor(box.minY())) - 2;
        const long w = long(std::ceil(box.maxX())) + 2 - x0, h = long(std::ceil(box.maxY())) + 2 - y0;
        const Rendered r = render(sharp, x0, y0, w, h, context);
        float top = 0, bottom = 0;
        int edge = 0;
        for (long j = y0; j < y0 + h; ++j)
            for (long i = x0; i < x0 + w; ++i) {
                const Pixel p = r.at(i, j);
                ASSERT_GE(p[3], 0.0f) << i << " " << j;
                ASSERT_LE(p[3], 1.0f) << i << " " << j;
                for (int ch = 0; ch < 3; ++ch) {
                    // Limits are scaled by alpha because the colours are premultiplied: at alpha
                    // 0.5 a highest value of 8 allows only 4.
                    ASSERT_GE(p[ch], c.lowest * p[3] - 1e-6f) << i << " " << j;
                    ASSERT_LE(p[ch], c.highest * p[3] + 1e-6f) << i << " " << j;
                    top = std::max(top, p[ch]);
                    bottom = std::min(bottom, p[ch]);
                }
                // Counts partly covered pixels, so that the check after the loop proves that edges
                // were among those tested.
                edge += p[3] > 0 && p[3] < 1;
            }
        EXPECT_GT(edge, 20);
        // Clamping too hard would satisfy the limits and still dull the picture. The peak must
        // reach nine tenths of the source's, 7.2 for the highlight of 8.
        EXPECT_GT(top, 0.9f * c.highest) << "a highlight keeps its brightness";
        // bottom starts at 0, so this demands something only where lowest is negative: −0.18 or
        // less for −0.2.
        EXPECT_LE(bottom, 0.9f * c.lowest) << "a colour below 0 keeps its value";
    }
}

TEST(ImageRenderTest, LanczosKeepsFlatAreasAndDownscalesCleanly)
{
    // 64 × 0.37 = 23.68, so a region of 23 pixels lies wholly inside the scaled image. Only the
    // middle column and rows 4 to 18 are read, away from the borders.
    const auto flat = render(solid(64, 64, {0.25f, 0.5f, 0.75f, 1}).lanczosScaled(0.37, 1), 0, 0, 23, 23);
    for (long j = 4; j < 19; ++j) EXPECT_NEAR(flat.at(11, j)[1], 0.5f, 1e-4);
    // Stripes of one pixel average to grey when halved: nothing aliases into a pattern.
    const auto stripes = makeImage(64, 8, [](long i, long) { return Pixel{float(i % 2), 0, 0, 1}; });
    const auto r = render(stripes.lanczosScaled(0.5, 1), 0, 0, 32, 4);
    // The first and last four columns are left out, where the filter reaches past the picture.
    for (long i = 4; i < 28; ++i) EXPECT_NEAR(r.at(i, 2)[0], 0.5f, 0.02f) << i;
}

TEST(ImageRenderTest, ClampRepeatsEdgePixels)
{
    // Coordinates outside are brought to the nearest edge pixel: (5, 4) on a 4×3 image reads (3,
    // 2), while (1, 4) keeps its column and reads (1, 2).
    const auto r = render(coordinates(4, 3).clampedToExtent(), -2, -2, 8, 7);
    EXPECT_EQ(r.at(-2, -2), (Pixel{0, 0, 0, 1}));
    EXPECT_EQ(r.at(5, 4), (Pixel{3, 2, 0, 1}));
    EXPECT_EQ(r.at(1, 4), (Pixel{1, 2, 0, 1}));
}

TEST(ImageRenderTest, SourceOverComposites)
{
    const Image fg = solid(2, 2, {0.25f, 0, 0, 0.5f});
    const Image bg = solid(4, 4, {0, 0.5f, 0, 1});
    const auto r = render(fg.composited(bg), 0, 0, 4, 4);
    // Green is 0 + 0.5 × (1 − 0.5) = 0.25 and alpha 0.5 + 1 × 0.5 = 1. At (3, 3) the 2×2
    // foreground is absent and the background passes unchanged.
    EXPECT_EQ(r.at(1, 1), (Pixel{0.25f, 0.25f, 0, 1}));
    EXPECT_EQ(r.at(3, 3), (Pixel{0, 0.5f, 0, 1}));
}

TEST(ImageRenderTest, LargeRendersAgreeAcrossBands)
{
    // Many bands and a blur reaching across them: every row must match its own formula.
    const long w = 300, h = 700;
    const Image img = makeImage(w, h, [](long i, long j) { return Pixel{float(i), float(j), 1, 1}; });
    const auto r = render(img.transformed(CGAffineTransform::makeTranslation(0.25, 0.75)), 0, 0, w, h);
    // Strides of 37 and 41 spread the samples over the height without testing every pixel. The
    // outermost rows and columns are skipped because they may mix in the transparent outside.
    for (long j = 1; j < h - 1; j += 37)
        for (long i = 1; i < w - 1; i += 41) {
            const Pixel p = r.at(i, j);
            // The centre i + 0.5 maps back to i + 0.25, a quarter pixel below the centre of source
            // pixel i, and on a ramp that interpolates to i − 0.25.
            EXPECT_NEAR(p[0], i - 0.25f, 1e-3);
            EXPECT_NEAR(p[1], j - 0.75f, 1e-3);
        }
}

TEST(ImageRenderTest, TurnedRecipesRenderTheirInputOnceAndExactly)
{
    // A per-pixel stage keeps the input from being read in place, so the turned input is
    // rendered once for all bands; a linear ramp survives bilinear sampling exactly.
    const long w = 400, h = 600;
    const Image ramp = makeImage(w, h, [](long i, long j) { return Pixel{float(i), float(j), 0, 1}; });
    const PixelStage keep = [](const imaging::RenderState&, float*, long, double, double) {};
    // Built from the node directly, because the test needs a stage that changes nothing and yet
    // sits between the picture and the transform.
    const Image staged(imaging::makeColorStage(ramp.node(), keep));
    const double angle = 0.3;
    const auto turn = CGAffineTransform::makeTranslation(-200, -300)
                          .concatenating(CGAffineTransform::makeRotation(angle))
                          .concatenating(CGAffineTransform::makeTranslation(200, 300));
    const auto r = render(staged.transformed(turn), 0, 0, w, h);
    const auto inv = turn.inverted();
    // The samples lie within 100 columns and 150 rows of the centre, at most about 180 pixels
    // away. The nearest edge is 200 away, so no turn about the centre can take them outside the
    // ramp.
    for (long j = 150; j < 450; j += 29)
        for (long i = 100; i < 300; i += 31) {
            const CGPoint q = CGPoint{i + 0.5, j + 0.5}.applying(inv);
            EXPECT_NEAR(r.at(i, j)[0], q.x - 0.5, 2e-3);
            EXPECT_NEAR(r.at(i, j)[1], q.y - 0.5, 2e-3);
        }
}

TEST(ImageRenderTest, RendersIntoPixelBuffersWithOutputSpace)
{
    // One channel in range, one above and one below, so that each output format shows whether it
    // clamps.
    const Image img = solid(4, 2, {0.5f, 2.0f, -1.0f, 1});
    const RenderContext linear;
    auto floats = PixelBuffer::create(kCVPixelFormatType_128RGBAFloat, 4, 2);
    linear.render(img, *floats, CGRectMake(0, 0, 4, 2), std::nullopt);
    // Reads the second row through bytesPerRow, as rows may be longer than their pixels.
    const float* f = reinterpret_cast<const float*>(floats->baseAddress() + floats->bytesPerRow());
    EXPECT_EQ(f[1], 2.0f);
    EXPECT_EQ(f[2], -1.0f); // never clamped in float

    auto deep = PixelBuffer::create(kCVPixelFormatType_64RGBALE, 4, 2);
    linear.render(img, *deep, CGRectMake(0, 0, 4, 2), ColorSpace::rec709());
    const std::uint8_t* d = deep->baseAddress();
    // Puts a 16-bit sample together from two bytes, the low one first, whatever the byte order of
    // the machine.
    const auto sample = [&](int c) { return d[c * 2] | (d[c * 2 + 1] << 8); };
    EXPECT_NEAR(sample(0), std::lround(transfer::bt709Encode(0.5) * 65535), 1);
    EXPECT_EQ(sample(1), 65535); // clamped
    EXPECT_EQ(sample(2), 0);

    // Every sample of a wider row (the vector path and its tail), NaN included, clamps.
    std::vector<float> odd(9 * 4);
    // The 36 samples run from −0.1 to 1.1, passing both limits. The NaN replaces the green of the
    // second pixel.
    for (std::size_t i = 0; i < odd.size(); ++i) odd[i] = float(i) / 35.0f * 1.2f - 0.1f;
    odd[5] = std::nanf("");
    auto wide = PixelBuffer::create(kCVPixelFormatType_64RGBALE, 9, 1);
    linear.render(Image::fromRGBA(9, 1, odd, std::nullopt), *wide, CGRectMake(0, 0, 9, 1), std::nullopt);
    for (std::size_t i = 0; i < odd.size(); ++i) {
        const std::uint8_t* w = wide->baseAddress() + i * 2;
        // NaN is handled before the clamp: std::clamp would hand it on, and rounding it to an
        // integer has no defined result.
        const float expected = std::isnan(odd[i]) ? 0.0f : std::clamp(odd[i], 0.0f, 1.0f);
        EXPECT_NEAR(w[0] | (w[1] << 8), std::lround(expected * 65535), 1) << i;
    }

    auto bgra = PixelBuffer::create(kCVPixelFormatType_32BGRA, 8, 8);
    linear.render(img, *bgra, CGRectMake(0, 0, 4, 2), std::nullopt);
    // 0.5 × 255 = 127.5 rounds up to 128. The 4×2 region is written at the start of the 8×8
    // buffer, into its top rows.
    EXPECT_EQ(bgra->baseAddress()[2], 128); // R of BGRA
    EXPECT_EQ(bgra->baseAddress()[3], 255);
    // And read back: a buffer is a source in its stated space.
    const auto back = render(Image::fromPixelBuffer(bgra, std::nullopt), 0, 6, 4, 2);
    EXPECT_NEAR(back.at(0, 7)[0], 128 / 255.0f, 1e-6);
}

TEST(ImageRenderTest, BadArgumentsAreErrors)
{
    const RenderContext context;
    auto small = PixelBuffer::create(kCVPixelFormatType_128RGBAFloat, 2, 2);
    auto planar = PixelBuffer::create(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 4, 4);
    const Image img = solid(4, 4, {1, 1, 1, 1});
    // Runs fn and returns the code of the ImageError it throws, after checking that it has a
    // description. If nothing is thrown the failure is already recorded, so the code returned then
    // cannot make the test pass.
    auto code = [](auto fn) {
        try {
            fn();
        } catch (const ImageError& e) {
            EXPECT_FALSE(e.errorDescription().empty());
            return e.code();
        }
        ADD_FAILURE() << "no error";
        return ImageError::Code::invalidArgument;
    };
    // The 4×4 bounds do not fit the 2×2 buffer, which is refused and not cropped.
    EXPECT_EQ(code([&] { context.render(img, *small, CGRectMake(0, 0, 4, 4), std::nullopt); }), ImageError::Code::invalidArgument);
    // Every format a buffer can have is written now; bi-planar 4:2:0 by its matrix (white: 235).
    context.render(img, *planar, CGRectMake(0, 0, 4, 4), std::nullopt);
    EXPECT_EQ(planar->baseAddressOfPlane(0)[0], 235);
    EXPECT_EQ(code([&] { context.render(img, *planar, CGRectMake(0, 0, 8, 8), std::nullopt); }), ImageError::Code::invalidArgument);
    EXPECT_EQ(code([&] { context.renderRGBA(img, CGRectInfinite, std::nullopt); }), ImageError::Code::invalidArgument);
    // A width of 0.2 is less than one pixel.
    EXPECT_EQ(code([&] { context.renderRGBA(img, CGRectMake(0, 0, 0.2, 5), std::nullopt); }), ImageError::Code::invalidSize);
    // 60000 × 60000 pixels of four floats would take 57.6 GB, so the size has to be checked before
    // anything is allocated.
    EXPECT_EQ(code([&] { context.renderRGBA(img, CGRectMake(0, 0, 60000, 60000), std::nullopt); }), ImageError::Code::regionTooLarge);
    // A 2×2 image needs 16 floats and gets 15.
    EXPECT_EQ(code([&] { Image::fromRGBA(2, 2, std::vector<float>(15), std::nullopt); }), ImageError::Code::invalidData);
    EXPECT_EQ(code([&] { Image::fromRGBA(-1, 2, {}, std::nullopt); }), ImageError::Code::invalidSize);
    // An intermediate beyond the memory budget (a near-zero scale of an infinite image).
    const Image huge = Image::constantColor({}).transformed(CGAffineTransform::makeScale(1e-5, 1e-5));
    // Scaled by 1e-5, a 64-pixel region reaches back over 6.4 million source pixels in each
    // direction, although the output itself is small.
    EXPECT_EQ(code([&] { context.renderRGBA(huge, CGRectMake(0, 0, 64, 64), std::nullopt); }), ImageError::Code::regionTooLarge);
}

TEST(ImageRenderTest, YCbCrBuffersDecodeByMatrixAndRange)
{
    struct Case {
        FourCharCode format;
        const char* matrix;
        // Plain code values; the 10-bit ones are shifted into place only when written to the
        // buffer.
        unsigned y, cb, cr; // at 8 or 10 bits
        Pixel expected;
        int lines = 4;
    };
    // White and black are the ends of the range: (235 − 16) / 219 = 1. Red's luma shows the
    // matrix: (63 − 16) / 219 = 0.215 is near red's weight in BT.709, (81 − 16) / 219 = 0.297 near
    // that in BT.601. Decoding by the other matrix would miss the tolerance.
    const Case cases[] = {
        {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, nullptr, 235, 128, 128, {1, 1, 1, 1}},
        {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, nullptr, 16, 128, 128, {0, 0, 0, 1}},
        {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, kCVImageBufferYCbCrMatrix_ITU_R_709_2, 63, 102, 240, {1, 0, 0, 1}},
        {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, kCVImageBufferYCbCrMatrix_ITU_R_601_4, 81, 90, 240, {1, 0, 0, 1}},
        // Untagged: BT.601 below 720 lines and BT.709 from there, as the media reader converts.
        {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, nullptr, 81, 90, 240, {1, 0, 0, 1}, 480},
        {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, nullptr, 63, 102, 240, {1, 0, 0, 1}, 720},
        {kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, nullptr, 255, 128, 128, {1, 1, 1, 1}},
        {kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange, kCVImageBufferYCbCrMatrix_ITU_R_2020, 940, 512, 512, {1, 1, 1, 1}},
        {kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange, kCVImageBufferYCbCrMatrix_ITU_R_2020, 64, 512, 512, {0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        auto buffer = PixelBuffer::create(c.format, 4, c.lines);
        if (c.matrix) buffer->setColorTags(ColorTags{std::nullopt, std::nullopt, std::string(c.matrix), std::nullopt, std::nullopt, std::nullopt});
        const bool ten = c.format == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange;
        for (int row = 0; row < c.lines; ++row)
            for (int x = 0; x < 4; ++x) {
                std::uint8_t* y = buffer->baseAddressOfPlane(0) + row * buffer->bytesPerRowOfPlane(0);
                // Two rows share one chroma row, and below two columns share one CbCr pair.
                std::uint8_t* cc = buffer->baseAddressOfPlane(1) + (row / 2) * buffer->bytesPerRowOfPlane(1);
                if (ten) {
                    const std::uint16_t v[3] = {std::uint16_t(c.y << 6), std::uint16_t(c.cb << 6), std::uint16_t(c.cr << 6)};
                    std::memcpy(y + x * 2, &v[0], 2);
                    // Copies four bytes, v[1] and v[2] together, which form one CbCr pair.
                    std::memcpy(cc + (x / 2) * 4, &v[1], 4);
                } else {
                    y[x] = std::uint8_t(c.y);
                    cc[(x / 2) * 2] = std::uint8_t(c.cb), cc[(x / 2) * 2 + 1] = std::uint8_t(c.cr);
                }
            }
        // All pixels of the buffer are alike, so a 4×4 region is enough even for the tall buffers,
        // and any pixel in it will do.
        const Pixel p = render(Image::fromPixelBuffer(buffer, std::nullopt), 0, 0, 4, 4).at(1, 2);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(p[std::size_t(k)], c.expected[std::size_t(k)], 0.01) << fourCharCodeString(c.format) << " " << c.y << " " << c.lines;
    }
}

// In 4:4:4 each pixel has its own chroma: columns of red and blue, one pixel wide, stay so, in
// either range, with the chroma in CbCr pairs or in planes of Cb and Cr.
TEST(ImageRenderTest, FourFourFourBuffersGiveEachPixelItsOwnColour)
{
    struct Case {
        FourCharCode format;
        // Full range shows the weights directly: red's luma is 0.2126 × 255 = 54 and blue's 0.0722
        // × 255 = 18.
        unsigned red[3], blue[3]; // Y, Cb, Cr (BT.709)
    };
    const Case cases[] = {
        {kCVPixelFormatType_444YpCbCr8BiPlanarVideoRange, {63, 102, 240}, {32, 240, 118}},
        {kCVPixelFormatType_444YpCbCr8BiPlanarFullRange, {54, 99, 255}, {18, 255, 116}},
        {kPixelFormat444YpCbCr8PlanarVideoRange, {63, 102, 240}, {32, 240, 118}},
        {kPixelFormat444YpCbCr8PlanarFullRange, {54, 99, 255}, {18, 255, 116}},
    };
    constexpr int w = 19, h = 3; // past a group of eight and part of another
    for (const auto& c : cases) {
        SCOPED_TRACE(fourCharCodeString(c.format));
        auto buffer = PixelBuffer::create(c.format, w, h);
        buffer->setColorTags(ColorTags{std::nullopt, std::nullopt, std::string(kCVImageBufferYCbCrMatrix_ITU_R_709_2), std::nullopt, std::nullopt, std::nullopt});
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x) {
                // Colours alternate column by column, so any sharing of chroma between neighbours
                // would mix red with blue.
                const unsigned* v = x % 2 ? c.blue : c.red;
                buffer->baseAddressOfPlane(0)[row * buffer->bytesPerRowOfPlane(0) + std::size_t(x)] = std::uint8_t(v[0]);
                // With three planes the plane number is also the index into v: Cb in plane 1, Cr
                // in plane 2. Otherwise both go side by side into plane 1, two bytes to a pixel.
                if (buffer->planeCount() == 3) {
                    for (int plane : {1, 2})
                        buffer->baseAddressOfPlane(plane)[row * buffer->bytesPerRowOfPlane(plane) + std::size_t(x)] =
                            std::uint8_t(v[plane]);
                    continue;
                }
                std::uint8_t* pair = buffer->baseAddressOfPlane(1) + row * buffer->bytesPerRowOfPlane(1) + std::size_t(x) * 2;
                pair[0] = std::uint8_t(v[1]), pair[1] = std::uint8_t(v[2]);
            }
        const auto picture = render(Image::fromPixelBuffer(buffer, std::nullopt), 0, 0, w, h);
        for (int x = 0; x < w; ++x) {
            const Pixel p = picture.at(x, 1);
            EXPECT_NEAR(p[0], x % 2 ? 0 : 1, 0.02) << x;
            EXPECT_NEAR(p[1], 0, 0.02) << x;
            EXPECT_NEAR(p[2], x % 2 ? 1 : 0, 0.02) << x;
        }
    }
}

TEST(ImageRenderTest, SourcesAndColoursConvertIntoTheWorkingSpace)
{
    const RenderContext sdr(RenderContext::Options{ColorSpace::rec709()});
    // A constant colour has no edges, so it is cropped to one pixel. Its 0.5 is sRGB-encoded,
    // 0.2140 in linear light, which BT.709 encodes as 1.099 × 0.2140^0.45 − 0.099 = 0.4502.
    const auto grey = render(Image::constantColor({0.5, 0.5, 0.5, 1}).cropped(CGRectMake(0, 0, 1, 1)), 0, 0, 1, 1, sdr);
    EXPECT_NEAR(grey.at(0, 0)[0], 0.4502f, 2e-4);
    const std::vector<float> px{1, 0, 0, 1};
    // Both spaces are linear, so only the primaries change: the result is the red column of the
    // BT.709 to BT.2020 matrix, in which pure red gains some green.
    const auto red2020 = render(Image::fromRGBA(1, 1, px, ColorSpace::linearRec709()), 0, 0, 1, 1,
                                RenderContext(RenderContext::Options{ColorSpace::linearRec2020()}));
    EXPECT_NEAR(red2020.at(0, 0)[0], 0.627404f, 1e-5);
    EXPECT_NEAR(red2020.at(0, 0)[1], 0.069097f, 1e-5);
}

} // namespace
