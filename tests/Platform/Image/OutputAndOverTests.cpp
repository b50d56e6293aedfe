// Rendering straight into 4:2:0 buffers, and source-over where the top layer covers a band
// opaquely (the bottom then never drawn) or does not.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ImageTestSupport.h"
#include "Platform/Image/Filter.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/RGBA64Conversion.h"

using namespace platform;
using namespace imagetest;

namespace {

// A colourful ramp with fine detail, over opaque black through a turned copy of itself, so the
// frame holds covered, uncovered and resampled edges.
Image picture(long w, long h)
{
    // The blue term steps by 7 along a row and 13 up a column, modulo 17, then divides by 16, so
    // it runs over 0…1 with jumps between neighbours: pixel (1, 1) gives 20 % 17 = 3, or 0.1875.
    // Every channel stays within 0…1.
    const Image ramp = makeImage(w, h, [&](long i, long j) {
        return Pixel{float(i) / float(w), float(j) / float(h), float((i * 7 + j * 13) % 17) / 16.0f, 1.0f};
    });
    // concatenating applies the left transform first: the centre goes to the origin, turns by 0.3,
    // shrinks to 0.8 and moves back. The shrinking leaves the frame's corners uncovered: at 64×48
    // the ramp's half size becomes 25.6×19.2.
    const auto turn = CGAffineTransform::makeTranslation(-double(w) / 2, -double(h) / 2)
                          .concatenating(CGAffineTransform::makeRotation(0.3))
                          .concatenating(CGAffineTransform::makeScale(0.8, 0.8))
                          .concatenating(CGAffineTransform::makeTranslation(double(w) / 2, double(h) / 2));
    // The black layer is w×h, so every pixel of the frame has alpha 1, which matters for output
    // formats that carry no alpha.
    return ramp.transformed(turn).composited(solid(w, h, {0, 0, 0, 1}));
}

// All planes' bytes in order, for comparing two buffers of one format and size. Whole rows are
// copied, padding included, so buffers whose padding differs compare unequal.
std::vector<std::uint8_t> planes(const PixelBuffer& b)
{
    std::vector<std::uint8_t> out;
    for (int plane = 0; plane < b.planeCount(); ++plane)
        for (int y = 0; y < b.heightOfPlane(plane); ++y) {
            const std::uint8_t* p = b.baseAddressOfPlane(plane) + std::size_t(y) * b.bytesPerRowOfPlane(plane);
            out.insert(out.end(), p, p + b.bytesPerRowOfPlane(plane));
        }
    return out;
}

} // namespace

// Two routes to the same bytes: the picture rendered directly into a 4:2:0 buffer, and the picture
// rendered to 16-bit RGBA and then converted by rgba64::convert. A change to the matrix, chroma
// averaging or rounding in one route has to be made in the other.
TEST(RenderIntoFourTwoZero, EqualsTheSixteenBitRenderConverted)
{
    // 37×23 is odd both ways, so the last chroma column and row stand for a single luma column and
    // row; 160×284 adds height.
    for (const auto& [w, h] : {std::pair{64L, 48L}, std::pair{37L, 23L}, std::pair{160L, 284L}}) {
        const Image image = picture(w, h);
        const CGRect bounds = CGRectMake(0, 0, double(w), double(h));
        // One wide render per size serves as the reference for all three formats.
        auto wide = PixelBuffer::create(kCVPixelFormatType_64RGBALE, int(w), int(h));
        RenderContext().render(image, *wide, bounds, std::nullopt);
        for (FourCharCode format : {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange,
                                    kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange}) {
            SCOPED_TRACE(fourCharCodeString(format) + " " + std::to_string(w) + "×" + std::to_string(h));
            auto direct = PixelBuffer::create(format, int(w), int(h));
            auto converted = PixelBuffer::create(format, int(w), int(h));
            // Clears the luma rows, padding included. Black is 16 in 8-bit video range and 64 in
            // 10-bit, so there a luma row the render left out would still hold zeros and fail.
            std::memset(direct->baseAddressOfPlane(0), 0, direct->bytesPerRowOfPlane(0) * std::size_t(h));
            RenderContext().render(image, *direct, bounds, std::nullopt);
            // A failed conversion ends the test here, since the comparison after it would mean
            // nothing.
            ASSERT_TRUE(rgba64::convert(*wide, *converted));
            EXPECT_EQ(planes(*direct), planes(*converted));
        }
    }
}

// A Y'CbCr picture drawn at its size into its own format keeps its samples, those of saturated
// colours whose R'G'B' lies past 0…1 (a colour edge under 4:2:0 chroma) among them: clipped to
// R'G'B' first, their luma would change.
TEST(RenderIntoFourTwoZero, AYCbCrPictureAtItsSizeKeepsItsSamples)
{
    // An odd width and an even height give 19 chroma pairs to a row and 11 chroma rows.
    constexpr int w = 37, h = 22;
    for (FourCharCode format : {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange,
                                kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange}) {
        SCOPED_TRACE(fourCharCodeString(format));
        const bool ten = format == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange;
        const bool full = format == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
        // The code values at the ends of each range: luma and chroma share the low end but differ
        // at the high end in video range, 235 against 240 at 8 bits and 940 against 960 at 10.
        const int lo = full ? 0 : ten ? 64 : 16, yHi = full ? 255 : ten ? 940 : 235, cHi = full ? 255 : ten ? 960 : 240;
        auto source = PixelBuffer::create(format, w, h);
        source->setColorTags(ColorTags{std::nullopt, std::nullopt, std::string(kCVImageBufferYCbCrMatrix_ITU_R_709_2),
                                       std::nullopt, std::nullopt, std::nullopt});
        // Writes sample i, counted in samples and not bytes. A 10-bit sample takes the upper ten
        // bits of a 16-bit word, so 940 is stored as 940 << 6 = 60160; memcpy stores it without
        // casting the byte pointer.
        auto put = [&](std::uint8_t* row, int i, int v) {
            if (!ten) row[i] = std::uint8_t(v);
            else {
                const std::uint16_t s = std::uint16_t(v << 6);
                std::memcpy(row + 2 * i, &s, 2);
            }
        };
        // Luma across its whole range; chroma at its extremes and between, so that most pixels
        // lie outside R'G'B'.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) put(source->baseAddressOfPlane(0) + y * source->bytesPerRowOfPlane(0), x, lo + (x * 7 + y * 13) % (yHi - lo + 1));
        // The plane is subsampled both ways, rounded up so that the odd last column gets its own
        // pair.
        for (int y = 0; y < (h + 1) / 2; ++y)
            for (int x = 0; x < (w + 1) / 2; ++x) {
                std::uint8_t* row = source->baseAddressOfPlane(1) + y * source->bytesPerRowOfPlane(1);
                // Cb cycles through the low end, the high end and the middle plus x. With x at
                // most 18 the third value stays in range: (16 + 240) / 2 + 18 = 146.
                put(row, 2 * x, (x + y) % 3 == 0 ? lo : (x + y) % 3 == 1 ? cHi : (lo + cHi) / 2 + x);
                // x * y is odd only when both are, so one pair in about four has the highest Cr
                // and the others sit near the lowest, up to lo + 10.
                put(row, 2 * x + 1, (x * y) % 2 ? cHi : lo + y);
            }
        auto out = PixelBuffer::create(format, w, h);
        // Decoding and encoding have to use the same matrix for the samples to come back, so the
        // output takes the source's tags before the render.
        out->setColorTags(source->colorTags());
        RenderContext().render(Image::fromPixelBuffer(source, std::nullopt), *out, CGRectMake(0, 0, w, h), std::nullopt);
        for (int plane = 0; plane < 2; ++plane) {
            // Counts sample bytes only, leaving row padding out. Plane 1 measures its width in
            // CbCr pairs, hence the doubling, and 10-bit samples double it again: 37 × 2 = 74
            // bytes of luma, 19 × 2 × 2 = 76 of chroma.
            const std::size_t bytes = std::size_t(out->widthOfPlane(plane)) * (plane == 1 ? 2 : 1) * (ten ? 2 : 1);
            for (int y = 0; y < out->heightOfPlane(plane); ++y)
                ASSERT_EQ(0, std::memcmp(out->baseAddressOfPlane(plane) + y * out->bytesPerRowOfPlane(plane),
                                         source->baseAddressOfPlane(plane) + y * source->bytesPerRowOfPlane(plane), bytes))
                    << "plane " << plane << ", row " << y;
        }
    }
}

// Renders each top layer composited, then top and bottom on their own, and rebuilds the composite
// by the source-over formula. The comparison is exact, so the blending code must do the same float
// operations as the formula here.
TEST(SourceOver, OpaqueCoverIsTheTopAloneAndEverythingElseBlends)
{
    const long w = 48, h = 40;
    // Green repeats every five columns and blue every three rows, so a bottom pixel fetched from a
    // neighbouring place gives another value.
    const Image bottom = makeImage(w, h, [](long i, long j) { return Pixel{0.9f, float(i % 5) / 5, float(j % 3) / 3, 1}; });
    struct Case {
        const char* name;
        Image top;
    } cases[] = {
        {"opaque cover", makeImage(w, h, [](long i, long j) { return Pixel{float(i) / 48, float(j) / 40, 0.25f, 1}; })},
        {"turned, corners open", picture(w, h).transformed(CGAffineTransform::makeTranslation(-24, -20)
                                                               .concatenating(CGAffineTransform::makeRotation(0.5))
                                                               .concatenating(CGAffineTransform::makeTranslation(24, 20)))},
        {"translucent", solid(w, h, {0.2f, 0.1f, 0.05f, 0.5f})},
        {"inset", solid(12, 10, {0, 0.5f, 0, 1}).transformed(CGAffineTransform::makeTranslation(30, 4))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rendered over = render(c.top.composited(bottom), 0, 0, w, h);
        const Rendered top = render(c.top, 0, 0, w, h), under = render(bottom, 0, 0, w, h);
        for (std::size_t i = 0; i < over.rgba.size(); i += 4) {
            // Colours are premultiplied, so the top is added as it is. Where its alpha is 1, k is
            // 0 and the result must equal the top exactly; for the translucent case, green at
            // column 1 is 0.1 + 0.2 × 0.5 = 0.2.
            const float k = 1.0f - top.rgba[i + 3];
            for (std::size_t ch = 0; ch < 4; ++ch) ASSERT_EQ(over.rgba[i + ch], top.rgba[i + ch] + under.rgba[i + ch] * k) << i / 4;
        }
    }
}

TEST(SourceOver, OneTranslucentPixelInAnOpaqueCoverBlendsTheBottom)
{
    // The cover is checked a pair of pixels at a time with a single pixel left at odd row ends:
    // the odd pixel sits in each lane, at row ends and in the last row.
    struct Case {
        // row counts upwards, so row 0 is the last row of the buffer and row 39 the first. At
        // width 47 the pairs cover columns 0 to 45 and column 46 is the one left over.
        long w, column, row;
    } cases[] = {{48, 47, 3}, {48, 17, 0}, {48, 0, 39}, {47, 46, 20}, {47, 45, 39}, {47, 0, 1}};
    const long h = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " wide, pixel " + std::to_string(c.column) + ", " + std::to_string(c.row));
        const Image bottom = makeImage(c.w, h, [](long i, long j) { return Pixel{0.9f, float(i % 5) / 5, float(j % 3) / 3, 1}; });
        const Image top = makeImage(c.w, h, [&](long i, long j) {
            // The colour below is multiplied by a, which keeps the translucent pixel premultiplied
            // like the others.
            const float a = i == c.column && j == c.row ? 0.5f : 1.0f;
            return Pixel{0.25f * a, float(i) / 64 * a, float(j) / 64 * a, a};
        });
        const Rendered over = render(top.composited(bottom), 0, 0, c.w, h);
        const Rendered alone = render(top, 0, 0, c.w, h), under = render(bottom, 0, 0, c.w, h);
        std::size_t blended = 0;
        for (std::size_t i = 0; i < over.rgba.size(); i += 4) {
            const float k = 1.0f - alone.rgba[i + 3];
            blended += k > 0;
            for (std::size_t ch = 0; ch < 4; ++ch) ASSERT_EQ(over.rgba[i + ch], alone.rgba[i + ch] + under.rgba[i + ch] * k) << i / 4;
        }
        // Confirms that the top still has exactly one translucent pixel once rendered. With none,
        // the loop above would pass without any blending taking place.
        EXPECT_EQ(blended, 1u);
    }
}

namespace {

// An 8-bit 4:2:0 frame with detail in both planes, as a decoder hands it over.
Image videoFrame(int w, int h)
{
    // Needs an even width and height: the chroma loop writes w bytes, that is w / 2 pairs, in h /
    // 2 rows. The moduli keep luma within 16…235 and chroma within 16…239.
    auto buffer = PixelBuffer::create(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) buffer->baseAddressOfPlane(0)[std::size_t(y) * buffer->bytesPerRowOfPlane(0) + std::size_t(x)] =
            static_cast<std::uint8_t>(16 + (x * 7 + y * 3) % 220);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w; ++x) buffer->baseAddressOfPlane(1)[std::size_t(y) * buffer->bytesPerRowOfPlane(1) + std::size_t(x)] =
            static_cast<std::uint8_t>(16 + (x * 5 + y * 11) % 224);
    return Image::fromPixelBuffer(buffer, std::nullopt);
}

// Runs one named filter on an image. An unknown name is recorded as a failure and the input comes
// back; EXPECT is used because ASSERT cannot return from a function with a result. A filter
// without output gives the input back too.
Image filtered(const char* name, const Image& in, std::initializer_list<std::pair<const char*, FilterValue>> values)
{
    auto filter = Filter::make(name);
    EXPECT_TRUE(filter) << name;
    if (!filter) return in;
    filter->setValue(kCIInputImageKey, in);
    for (const auto& [key, value] : values) filter->setValue(key, value);
    return filter->outputImage().value_or(in);
}

} // namespace

TEST(SourceOver, VideoLayersKnownOpaqueSkipTheBottomAndEdgesStillBlend)
{
    // A decoded frame, graded, placed over a backdrop: where the placement covers the region
    // opaquely the bottom is skipped without looking at the pixels; edges, fades and turns blend.
    const long w = 90, h = 70;
    const Image frame = videoFrame(64, 40);
    // The inner call runs first, so exposure is applied before saturation and brightness.
    const Image graded = filtered("CIColorControls", filtered("CIExposureAdjust", frame, {{kCIInputEVKey, 0.4}}),
                                  {{kCIInputSaturationKey, 1.2}, {"inputBrightness", 0.05}});
    const Image bottom = makeImage(w, h, [](long i, long j) { return Pixel{0.9f, float(i % 5) / 5, float(j % 3) / 3, 1}; });
    // The numbers decide blends. Scaled by 1.8 the 64×40 frame spans −6.3…108.9 by −1…71, past the
    // 90×70 region on all sides. Scaled by 1.2 it spans 11.6…88.4 by 9.3…57.3, so its edges fall
    // inside.
    struct Case {
        const char* name;
        Image top;
        bool blends; // some pixels of the region show the bottom through
    } cases[] = {
        {"filling upscale", graded.transformed({1.8, 0, 0, 1.8, -6.3, -1}), false},
        {"fractional shift, edges inside", graded.transformed({1.2, 0, 0, 1.2, 11.6, 9.3}), true},
        {"whole-pixel shift, edges inside", graded.transformed(CGAffineTransform::makeTranslation(20, 15)), true},
        {"faded", filtered("CIColorMatrix", graded.transformed({1.8, 0, 0, 1.8, -6.3, -1}), {{"inputAVector", FilterVector{0, 0, 0, 0.6}}}), true},
        {"turned", graded.transformed(CGAffineTransform::makeRotation(0.05).concatenating({1.8, 0, 0, 1.8, -4, -8})), true},
        {"filling upscale, sharp", graded.transformed({1.8, 0, 0, 1.8, -6.3, -1}, Image::Sampling::sharp), false},
        {"fractional shift, sharp", graded.transformed({1.2, 0, 0, 1.2, 11.6, 9.3}, Image::Sampling::sharp), true},
        {"turned, sharp",
         graded.transformed(CGAffineTransform::makeRotation(0.05).concatenating({1.8, 0, 0, 1.8, -4, -8}), Image::Sampling::sharp),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rendered over = render(c.top.composited(bottom), 0, 0, w, h);
        const Rendered alone = render(c.top, 0, 0, w, h), under = render(bottom, 0, 0, w, h);
        std::size_t blended = 0;
        for (std::size_t i = 0; i < over.rgba.size(); i += 4) {
            const float k = 1.0f - alone.rgba[i + 3];
            blended += k > 0;
            for (std::size_t ch = 0; ch < 4; ++ch) ASSERT_EQ(over.rgba[i + ch], alone.rgba[i + ch] + under.rgba[i + ch] * k) << i / 4;
        }
        // Checks the case itself as well: a filling placement must have alpha exactly 1 at every
        // pixel, since one value just below it would count as blended.
        EXPECT_EQ(blended > 0, c.blends) << blended;
    }
}
