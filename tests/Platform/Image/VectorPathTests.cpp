// The image layer's vector forms (scales and shifts, 4:2:0 and 4:4:4 sources, 8-bit output) against the
// plain loops, on real video test frames.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Image/Image.h"
#include "Platform/Image/RenderContext.h"
#include "Platform/Image/VectorRows.h"
#include "Platform/Media/PixelBuffer.h"

using namespace platform;

namespace {

// Runs `fn` with the vector forms switched as asked, restoring them afterwards.
template <class Fn>
auto withVectors(bool on, Fn fn)
{
    const bool was = vectorRows::enabled();
    vectorRows::setEnabled(on);
    struct Restore {
        bool was;
        ~Restore() { vectorRows::setEnabled(was); }
    } restore{was};
    return fn();
}

// One frame of FFmpeg's testsrc2 (bars, gradients, moving shapes, text) in a raw pixel format.
std::vector<unsigned char> testFrame(long width, long height, const char* pixelFormat)
{
    // The source draws even sizes only; odd ones are cut from the next even size up.
    const std::string command = "ffmpeg -v error -f lavfi -i testsrc2=size=" + std::to_string(width + width % 2) + "x" +
                                std::to_string(height + height % 2) + ":rate=1 -frames:v 1 -vf format=" + pixelFormat + ",crop=" + std::to_string(width) +
                                ":" + std::to_string(height) + ":0:0 -f rawvideo -pix_fmt " + pixelFormat + " -";
    std::FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    std::vector<unsigned char> bytes;
    if (!pipe) return bytes;
    unsigned char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return bytes;
}

// A bi-planar frame from FFmpeg's layout of it: the luma plane, then the rows of CbCr pairs.
Image biPlanarFrame(long w, long h, const char* pixelFormat, FourCharCode format, bool halfChroma)
{
    const auto bytes = testFrame(w, h, pixelFormat);
    const long chromaRows = halfChroma ? h / 2 : h, chromaRowBytes = halfChroma ? w : w * 2;
    EXPECT_EQ(bytes.size(), std::size_t(w * h + chromaRows * chromaRowBytes));
    auto buffer = PixelBuffer::create(format, int(w), int(h));
    for (long row = 0; row < h; ++row)
        std::memcpy(buffer->baseAddressOfPlane(0) + std::size_t(row) * buffer->bytesPerRowOfPlane(0), &bytes[std::size_t(row * w)], std::size_t(w));
    for (long row = 0; row < chromaRows; ++row)
        std::memcpy(buffer->baseAddressOfPlane(1) + std::size_t(row) * buffer->bytesPerRowOfPlane(1),
                    &bytes[std::size_t(w * h + row * chromaRowBytes)], std::size_t(chromaRowBytes));
    return Image::fromPixelBuffer(buffer, std::nullopt);
}

// Frames as decoders and renderers hand them over. Widths leave part-groups of eight at row ends.
Image decodedFrame() { return biPlanarFrame(318, 40, "nv12", kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, true); }

// A 4:4:4 frame with its chroma in CbCr pairs, every pixel its own chroma.
Image pairedFourFourFourFrame() { return biPlanarFrame(317, 40, "nv24", kCVPixelFormatType_444YpCbCr8BiPlanarVideoRange, false); }

// A frame brought down in its own Y'CbCr as the readers bring it: 4:4:4 in planes of Y, Cb and Cr.
Image scaledFrame()
{
    constexpr long w = 317, h = 40;
    const auto bytes = testFrame(w, h, "yuv444p");
    EXPECT_EQ(bytes.size(), std::size_t(3 * w * h));
    auto buffer = PixelBuffer::create(kPixelFormat444YpCbCr8PlanarVideoRange, int(w), int(h));
    for (int plane = 0; plane < 3; ++plane)
        for (long row = 0; row < h; ++row)
            std::memcpy(buffer->baseAddressOfPlane(plane) + std::size_t(row) * buffer->bytesPerRowOfPlane(plane),
                        &bytes[std::size_t(plane * w * h + row * w)], std::size_t(w));
    return Image::fromPixelBuffer(buffer, std::nullopt);
}

// 8-bit premultiplied BGRA with a band of translucent pixels and one of transparent ones.
Image bgraFrame()
{
    constexpr long w = 317, h = 37;
    const auto bgra = testFrame(w, h, "bgra");
    EXPECT_EQ(bgra.size(), std::size_t(w * h * 4));
    auto buffer = PixelBuffer::create(kCVPixelFormatType_32BGRA, int(w), int(h));
    for (long row = 0; row < h; ++row) {
        unsigned char* dst = buffer->baseAddress() + std::size_t(row) * buffer->bytesPerRow();
        std::memcpy(dst, &bgra[std::size_t(row * w * 4)], std::size_t(w * 4));
        for (long x = 0; x < w; ++x) {
            unsigned char* p = dst + x * 4;
            if (row % 3 == 1) {
                const unsigned a = 64 + unsigned(x % 5) * 40;
                for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(p[c] * a / 255);
                p[3] = static_cast<unsigned char>(a);
            } else if (row % 3 == 2 && x % 4 == 0) {
                p[0] = p[1] = p[2] = p[3] = 0;
            }
        }
    }
    return Image::fromPixelBuffer(buffer, std::nullopt);
}

// Float RGBA, some rows translucent, some with transparent pixels, some beyond 0…1.
Image floatFrame()
{
    constexpr long w = 301, h = 33;
    const auto rgba = testFrame(w, h, "rgba");
    EXPECT_EQ(rgba.size(), std::size_t(w * h * 4));
    std::vector<float> f(rgba.size());
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            float* p = &f[std::size_t((y * w + x) * 4)];
            for (int c = 0; c < 3; ++c) p[c] = rgba[std::size_t((y * w + x) * 4 + c)] / 255.0f;
            p[3] = 1;
            if (y % 3 == 1) {
                p[3] = 0.25f + 0.5f * float(x % 7) / 6;
                for (int c = 0; c < 3; ++c) p[c] *= p[3];
            } else if (y % 3 == 2) {
                if (x % 5 == 0) p[0] = p[1] = p[2] = p[3] = 0;
                else
                    for (int c = 0; c < 3; ++c) p[c] = p[c] * 1.6f - 0.3f;
            }
        }
    return Image::fromRGBA(w, h, std::move(f), std::nullopt);
}

struct Transform {
    const char* name;
    CGAffineTransform t;
};

// Scales and shifts: upscales to fill as a portrait canvas does, downscales, flips, fractional
// shifts, each leaving the frame's edges inside the rendered region.
const Transform kTransforms[] = {
    {"fill upscale", {1.7777778, 0, 0, 1.7777778, -13.4, 2.6}},
    {"downscale", {0.61, 0, 0, 0.55, 3.3, -1.7}},
    {"half-pixel shift", {1, 0, 0, 1, 0.5, -0.25}},
    {"flipped", {-1.3, 0, 0, 1.1, 400.2, 0.4}},
    {"flipped vertically", {1.25, 0, 0, -0.8, 0.7, 30.1}},
    {"stretched", {2.0, 0, 0, 0.75, -0.9, 5.5}},
};

struct Source {
    const char* name;
    std::function<Image()> make;
};

const Source kSources[] = {{"4:2:0", decodedFrame},
                           {"4:4:4 paired", pairedFourFourFourFrame},
                           {"4:4:4 planes", scaledFrame},
                           {"BGRA", bgraFrame},
                           {"float", floatFrame}};

// The transformed frame's extent grown by a few pixels, from an odd column.
CGRect regionAround(const Image& image)
{
    const CGRect e = image.extent();
    return CGRectMake(std::floor(e.minX()) - 3, std::floor(e.minY()) - 2, std::ceil(e.size.width) + 7, std::ceil(e.size.height) + 5);
}

TEST(ImageVectorPaths, ScalesAndShiftsGiveThePlainLoopsPixels)
{
    const RenderContext context;
    for (const auto& source : kSources) {
        const Image frame = source.make();
        for (const auto& transform : kTransforms) {
            const Image image = frame.transformed(transform.t);
            const CGRect region = regionAround(image);
            const auto plain = withVectors(false, [&] { return context.renderRGBA(image, region, std::nullopt); });
            const auto vector = withVectors(true, [&] { return context.renderRGBA(image, region, std::nullopt); });
            ASSERT_EQ(plain.size(), vector.size());
            float worst = 0;
            std::size_t at = 0, transparentEdges = 0;
            for (std::size_t i = 0; i < plain.size(); ++i) {
                if (std::abs(plain[i] - vector[i]) > worst) worst = std::abs(plain[i] - vector[i]), at = i;
                if (i % 4 == 3 && plain[i] == 0) transparentEdges += vector[i] == 0;
            }
            EXPECT_LE(worst, 2e-6f) << source.name << ", " << transform.name << ": pixel " << at / 4 << " channel " << at % 4
                                    << " plain " << plain[at] << " vector " << vector[at] << " row " << at / 4 / std::size_t(region.size.width) << " col " << (at / 4) % std::size_t(region.size.width) << " of " << region.size.width << "x" << region.size.height;
            EXPECT_GT(transparentEdges, 0u) << source.name << ", " << transform.name;
        }
    }
}

TEST(ImageVectorPaths, EightBitOutputMatchesThePlainLoopsExactly)
{
    // Values on and beside the rounding steps and outside 0…1, in rows of 29 pixels (part-groups).
    constexpr long w = 29, h = 5;
    std::vector<float> steps(std::size_t(w * h * 4));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const float k = float(i % 256);
        const float variants[] = {k / 255, (k + 0.5f) / 255, std::nextafter((k + 0.5f) / 255, 0.0f), -k / 255, 1 + k / 255};
        steps[i] = variants[(i / 7) % 5];
    }
    const Image frames[] = {Image::fromRGBA(w, h, std::move(steps), std::nullopt), floatFrame()};
    const RenderContext context;
    for (const auto& image : frames) {
        const CGRect extent = image.extent();
        auto renderBytes = [&] {
            auto buffer = PixelBuffer::create(kCVPixelFormatType_32BGRA, int(extent.size.width), int(extent.size.height));
            context.render(image, *buffer, extent, std::nullopt);
            std::vector<unsigned char> bytes;
            for (long row = 0; row < long(extent.size.height); ++row) {
                const unsigned char* p = buffer->baseAddress() + std::size_t(row) * buffer->bytesPerRow();
                bytes.insert(bytes.end(), p, p + std::size_t(extent.size.width) * 4);
            }
            return bytes;
        };
        const auto plain = withVectors(false, renderBytes);
        const auto vector = withVectors(true, renderBytes);
        ASSERT_EQ(plain.size(), vector.size());
        for (std::size_t i = 0; i < plain.size(); ++i)
            ASSERT_EQ(int(plain[i]), int(vector[i])) << extent.size.width << " wide, byte " << i;
    }
}

} // namespace
