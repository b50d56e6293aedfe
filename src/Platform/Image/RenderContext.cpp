/*
 * Turns an image recipe into pixels, either in a caller's pixel buffer or in a float vector. Both
 * entry points snap the bounds to whole pixels, build a render state around a cache that lasts for
 * the one call, and hand the region to a band renderer that runs the recipe's root node over
 * horizontal strips on the workers. A target decides whether a strip is rendered straight into its
 * final memory or into scratch; a sink then converts its colours and, for scratch, stores it.
 * Strips cover disjoint rows, so the sinks share only state that they read.
 */
#include "Platform/Image/RenderContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Image/ImageError.h"
#include "Platform/Image/ImageNode.h"
#include "Platform/Image/PixelRows.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/RGBA64Conversion.h"

namespace platform {

using namespace imaging;

namespace {

// Bounds either side alone; 65536×65536 passes this and is caught by the pixel limit, which
// 8192×8192 meets exactly.
constexpr long kMaxSide = 1 << 16;
constexpr double kMaxPixels = double(1L << 26); // 1 GiB of float pixels
// Short bands keep a band's intermediates in cache; recipes that read far around a region (blurs)
// get taller ones so the margins they recompute stay small against the band.
constexpr long kMinimumBandRows = 16;

// Origin and size are rounded separately, so the size doesn't depend on where the rectangle lies:
// x 10.4 with width 99.6 gives x 10 and width 100, as x 10.6 gives x 11 and width 100.
PixelRect snapped(const CGRect& bounds)
{
    if (bounds.isNull() || bounds.isInfinite()) throw ImageError(ImageError::Code::invalidArgument, "render bounds");
    // A negative width or height is turned positive here, with the origin moved to match, before
    // the sizes are tested.
    const CGRect r = bounds.standardized();
    const double w = std::round(r.size.width), h = std::round(r.size.height);
    // Written as !(w >= 1) so that a NaN size is refused too; w < 1 would let it through to the
    // casts.
    if (!(w >= 1) || !(h >= 1) || w > kMaxSide || h > kMaxSide)
        throw ImageError(ImageError::Code::invalidSize, "render bounds of " + std::to_string(w) + "×" + std::to_string(h));
    if (w * h > kMaxPixels) throw ImageError(ImageError::Code::regionTooLarge, "render bounds");
    return {static_cast<long>(std::round(r.origin.x)), static_cast<long>(std::round(r.origin.y)), static_cast<long>(w),
            static_cast<long>(h)};
}

// Renders `region` band by band; `sink(bandTile, firstRow)` receives each finished band, where
// `target(firstRow, rows)` may give memory to render into directly.
// Bands start on a multiple of `rowMultiple` rows (2 for 4:2:0 buffers, whose chroma rows span two).
template <typename Target, typename Sink>
void renderBands(const Image& image, const RenderState& state, const PixelRect& region, Target target, Sink sink,
                 long rowMultiple = 1)
{
    // Rounded up, so that bands of this height number no more than the workers.
    const long perWorker = (region.height + long(workerCount()) - 1) / long(workerCount());
    // With 1080 rows, 8 workers and a reach of 40, perWorker is 135 and a band gets 80 rows: 14
    // bands, the last of 40. A reach of 0 gives the minimum of 16.
    long rowsPerBand = std::max(kMinimumBandRows, std::min(2 * image.node()->reach, perWorker));
    // Only perWorker can be odd here: 135 becomes 136 for a multiple of 2. Otherwise the next band
    // would start on row 135 and write chroma row 67, which row 134 of the band before also
    // writes.
    rowsPerBand = (rowsPerBand + rowMultiple - 1) / rowMultiple * rowMultiple;
    const long bands = (region.height + rowsPerBand - 1) / rowsPerBand;
    parallelFor(bands, [&](long band) {
        const long first = band * rowsPerBand;
        const long rows = std::min(rowsPerBand, region.height - first);
        if (rows <= 0) return;
        // Buffer rows count down from the top while y grows upwards, so the rectangle's y is the
        // band's lower edge: in a region from 0 to 1080, the 80 rows from row 80 on have y 920.
        const PixelRect rect{region.x, region.top() - first - rows, region.width, rows};
        if (float* direct = target(first)) {
            const Tile t{direct, target.stride, rect};
            image.node()->render(state, t);
            sink(t, first, true);
            return;
        }
        ScratchTile scratch(rect);
        image.node()->render(state, scratch.tile());
        sink(scratch.tile(), first, false);
    });
}

// The stride is unused at run time, but renderBands names it in its direct branch, so the type
// must have it.
struct NoDirectTarget {
    std::ptrdiff_t stride = 0;
    float* operator()(long) const { return nullptr; }
};

// The stride counts floats and bytesPerRow bytes; both must describe the same row length.
struct FloatTarget {
    unsigned char* base;
    std::size_t bytesPerRow;
    std::ptrdiff_t stride;
    float* operator()(long row) const { return reinterpret_cast<float*>(base + static_cast<std::size_t>(row) * bytesPerRow); }
};

// Rows are quantised as 16-bit ones, so a 4:2:0 render equals an 'l64r' one converted.
void renderYCbCr420(const Image& image, const RenderState& state, PixelBuffer& buffer, const PixelRect& region,
                    const ColorConversion* conversion)
{
    const rgba64::YCbCrWeights weights = rgba64::weightsFor(buffer);
    const std::size_t width = static_cast<std::size_t>(region.width);
    std::uint8_t* luma = buffer.baseAddressOfPlane(0);
    std::uint8_t* chroma = buffer.baseAddressOfPlane(1);
    const std::size_t lumaStride = buffer.bytesPerRowOfPlane(0), chromaStride = buffer.bytesPerRowOfPlane(1);
    auto sink = [&](const Tile& tile, long first, bool) {
        for (long r = 0; r < tile.rect.height; r += 2) {
            // An odd height leaves one row at the end. Then row1 is row0 and y1 is y0, so the row
            // is paired with itself, and it must be converted only once.
            const long rows = std::min(2L, tile.rect.height - r);
            float* row0 = tile.row(r);
            float* row1 = tile.row(r + rows - 1);
            if (conversion) {
                conversion->apply(row0, width);
                if (rows == 2) conversion->apply(row1, width);
            }
            const std::size_t y0 = static_cast<std::size_t>(first + r), y1 = y0 + std::size_t(rows - 1);
            rgba64::toYCbCr420Rows(row0, row1, region.width, weights, luma + y0 * lumaStride, luma + y1 * lumaStride,
                                   chroma + y0 / 2 * chromaStride);
        }
    };
    renderBands(image, state, region, NoDirectTarget{}, sink, 2);
}

} // namespace

RenderContext::RenderContext() : RenderContext(Options{}) {}

RenderContext::RenderContext(Options options) : options_(std::move(options)) {}

void RenderContext::render(const Image& image, PixelBuffer& buffer, const CGRect& bounds,
                           const std::optional<ColorSpace>& outputSpace) const
{
    const PixelRect region = snapped(bounds);
    const FourCharCode format = buffer.pixelFormatType();
    const bool planar = buffer.isPlanar() && rgba64::isTargetFormat(format);
    if (!planar && !isWritableFormat(format)) throw ImageError(ImageError::Code::unsupportedFormat, fourCharCodeString(format));
    if (buffer.width() < region.width || buffer.height() < region.height)
        throw ImageError(ImageError::Code::invalidArgument, "the pixel buffer is smaller than the render bounds");
    // Shared by every band of this call through the state, so it has to outlive renderBands.
    RenderCache cache;
    const RenderState state{options_.workingSpace, &cache};
    std::optional<ColorConversion> conversion;
    if (outputSpace && !(*outputSpace == state.workingSpace)) conversion.emplace(state.workingSpace, *outputSpace);
    const bool needsConversion = conversion && !conversion->isIdentity();
    if (planar) return renderYCbCr420(image, state, buffer, region, needsConversion ? &*conversion : nullptr);
    unsigned char* base = buffer.baseAddress();
    const std::size_t bytesPerRow = buffer.bytesPerRow();
    auto sink = [&](const Tile& tile, long first, bool rendered) {
        for (long r = 0; r < tile.rect.height; ++r) {
            float* row = tile.row(r);
            if (needsConversion) conversion->apply(row, static_cast<std::size_t>(tile.rect.width));
            // A band rendered in place is finished once converted; one in scratch still has to be
            // stored in the buffer's format.
            if (!rendered)
                writeRow(format, row, base + static_cast<std::size_t>(first + r) * bytesPerRow,
                         static_cast<std::size_t>(tile.rect.width));
        }
    };
    // Float buffers are rendered into directly: their rows are 64-byte aligned float arrays.
    if (format == kCVPixelFormatType_128RGBAFloat && bytesPerRow % sizeof(float) == 0) {
        renderBands(image, state, region, FloatTarget{base, bytesPerRow, std::ptrdiff_t(bytesPerRow / sizeof(float))}, sink);
    } else {
        renderBands(image, state, region, NoDirectTarget{}, sink);
    }
}

std::vector<float> RenderContext::renderRGBA(const Image& image, const CGRect& bounds,
                                             const std::optional<ColorSpace>& outputSpace) const
{
    const PixelRect region = snapped(bounds);
    std::vector<float> out(static_cast<std::size_t>(region.width * region.height * 4));
    RenderCache cache;
    const RenderState state{options_.workingSpace, &cache};
    std::optional<ColorConversion> conversion;
    if (outputSpace && !(*outputSpace == state.workingSpace)) conversion.emplace(state.workingSpace, *outputSpace);
    auto sink = [&](const Tile& tile, long, bool) {
        if (!conversion) return;
        for (long r = 0; r < tile.rect.height; ++r) conversion->apply(tile.row(r), static_cast<std::size_t>(tile.rect.width));
    };
    auto* base = reinterpret_cast<unsigned char*>(out.data());
    // A tightly packed row: 1920 pixels take 30720 bytes, or 7680 floats.
    renderBands(image, state, region, FloatTarget{base, std::size_t(region.width) * 16, region.width * 4}, sink);
    return out;
}

} // namespace platform
