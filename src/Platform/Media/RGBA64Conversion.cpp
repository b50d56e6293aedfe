#include "Platform/Media/RGBA64Conversion.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Media/ColorTags.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/ProcessorFeatures.h"

namespace platform::rgba64 {

namespace {

// Fixed point: weights per 16-bit code with 20 fraction bits keep every sum (four pixels for a
// chroma sample, 10-bit scales) inside 31 bits.
constexpr int kBits = 20;

// round(v / 257): the 8-bit code nearest a 16-bit one; the division as multiply and shifts.
inline std::uint32_t toByte(std::uint32_t v)
{
    const std::uint32_t x = v * 255u + 32767u;
    return (x + (x >> 16) + 1u) >> 16;
}

inline int clampTo(int v, int maximum) { return v < 0 ? 0 : (v > maximum ? maximum : v); }

// One body for both forms: compiled as it is, and again for AVX2 where the compiler vectorises
// the same integer loops.
__attribute__((always_inline)) inline void bgraRow(const std::uint16_t* __restrict rgba, std::uint8_t* __restrict bgra,
                                                   int count)
{
    for (int x = 0; x < count; ++x) {
        bgra[4 * x + 0] = static_cast<std::uint8_t>(toByte(rgba[4 * x + 2]));
        bgra[4 * x + 1] = static_cast<std::uint8_t>(toByte(rgba[4 * x + 1]));
        bgra[4 * x + 2] = static_cast<std::uint8_t>(toByte(rgba[4 * x + 0]));
        bgra[4 * x + 3] = static_cast<std::uint8_t>(toByte(rgba[4 * x + 3]));
    }
}

template <typename Sample>
__attribute__((always_inline)) inline void lumaRow(const std::uint16_t* __restrict rgba, Sample* __restrict y, int width,
                                                   const YCbCrWeights& w, int shift)
{
    const int yr = w.yr, yg = w.yg, yb = w.yb, offset = w.yOffset, maximum = w.maximum;
    for (int x = 0; x < width; ++x) {
        const int t = yr * rgba[4 * x] + yg * rgba[4 * x + 1] + yb * rgba[4 * x + 2];
        y[x] = static_cast<Sample>(clampTo(offset + ((t + (1 << (kBits - 1))) >> kBits), maximum) << shift);
    }
}

template <typename Sample>
__attribute__((always_inline)) inline Sample chroma(int sr, int sg, int sb, int wr, int wg, int wb, int offset,
                                                    int maximum, int shift)
{
    const int t = wr * sr + wg * sg + wb * sb;
    return static_cast<Sample>(clampTo(offset + ((t + (1 << (kBits + 1))) >> (kBits + 2)), maximum) << shift);
}

// Cb and Cr at `step` samples apart: 2 interleaved (bi-planar), 1 in planes of their own.
template <typename Sample, int step>
__attribute__((always_inline)) inline void chromaRow(const std::uint16_t* __restrict row0,
                                                     const std::uint16_t* __restrict row1, Sample* __restrict cb,
                                                     Sample* __restrict cr, int width, const YCbCrWeights& w, int shift)
{
    const int pairs = width / 2;
    for (int c = 0; c < pairs; ++c) {
        const std::uint16_t* a = row0 + 8 * c;
        const std::uint16_t* b = row1 + 8 * c;
        const int sr = a[0] + a[4] + b[0] + b[4], sg = a[1] + a[5] + b[1] + b[5], sb = a[2] + a[6] + b[2] + b[6];
        cb[step * c] = chroma<Sample>(sr, sg, sb, w.ur, w.ug, w.ub, w.cOffset, w.maximum, shift);
        cr[step * c] = chroma<Sample>(sr, sg, sb, w.vr, w.vg, w.vb, w.cOffset, w.maximum, shift);
    }
    if (width % 2 != 0) {
        const std::uint16_t* a = row0 + 4 * (width - 1);
        const std::uint16_t* b = row1 + 4 * (width - 1);
        const int sr = 2 * (a[0] + b[0]), sg = 2 * (a[1] + b[1]), sb = 2 * (a[2] + b[2]);
        cb[step * pairs] = chroma<Sample>(sr, sg, sb, w.ur, w.ug, w.ub, w.cOffset, w.maximum, shift);
        cr[step * pairs] = chroma<Sample>(sr, sg, sb, w.vr, w.vg, w.vb, w.cOffset, w.maximum, shift);
    }
}

template <typename Sample>
__attribute__((always_inline)) inline void chromaRow(const std::uint16_t* __restrict row0,
                                                     const std::uint16_t* __restrict row1, Sample* __restrict cbcr,
                                                     int width, const YCbCrWeights& w, int shift)
{
    chromaRow<Sample, 2>(row0, row1, cbcr, cbcr + 1, width, w, shift);
}

__attribute__((always_inline)) inline void yuvRows(const std::uint16_t* row0, const std::uint16_t* row1, int width,
                                                   const YCbCrWeights& w, std::uint8_t* y0, std::uint8_t* y1,
                                                   std::uint8_t* cbcr)
{
    if (w.tenBit) {
        lumaRow(row0, reinterpret_cast<std::uint16_t*>(y0), width, w, 6);
        if (y1 != y0) lumaRow(row1, reinterpret_cast<std::uint16_t*>(y1), width, w, 6);
        chromaRow(row0, row1, reinterpret_cast<std::uint16_t*>(cbcr), width, w, 6);
    } else {
        lumaRow(row0, y0, width, w, 0);
        if (y1 != y0) lumaRow(row1, y1, width, w, 0);
        chromaRow(row0, row1, cbcr, width, w, 0);
    }
}

// Planar, samples in the low bits, as encoders take them.
__attribute__((always_inline)) inline void planarRows(const std::uint16_t* row0, const std::uint16_t* row1, int width,
                                                      const YCbCrWeights& w, std::uint8_t* y0, std::uint8_t* y1,
                                                      std::uint8_t* cb, std::uint8_t* cr)
{
    if (w.tenBit) {
        using Wide = std::uint16_t;
        lumaRow(row0, reinterpret_cast<Wide*>(y0), width, w, 0);
        if (y1 != y0) lumaRow(row1, reinterpret_cast<Wide*>(y1), width, w, 0);
        chromaRow<Wide, 1>(row0, row1, reinterpret_cast<Wide*>(cb), reinterpret_cast<Wide*>(cr), width, w, 0);
    } else {
        lumaRow(row0, y0, width, w, 0);
        if (y1 != y0) lumaRow(row1, y1, width, w, 0);
        chromaRow<std::uint8_t, 1>(row0, row1, cb, cr, width, w, 0);
    }
}

void bgraPlain(const std::uint16_t* rgba, std::uint8_t* bgra, int count) { bgraRow(rgba, bgra, count); }
void planarPlain(const std::uint16_t* row0, const std::uint16_t* row1, int width, const YCbCrWeights& w,
                 std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* cb, std::uint8_t* cr)
{
    planarRows(row0, row1, width, w, y0, y1, cb, cr);
}
void yuvPlain(const std::uint16_t* row0, const std::uint16_t* row1, int width, const YCbCrWeights& w, std::uint8_t* y0,
              std::uint8_t* y1, std::uint8_t* cbcr)
{
    yuvRows(row0, row1, width, w, y0, y1, cbcr);
}

#if defined(__x86_64__)
#define TAMRIN_RGBA64_VECTOR 1
__attribute__((target("avx2"))) void bgraVector(const std::uint16_t* rgba, std::uint8_t* bgra, int count)
{
    bgraRow(rgba, bgra, count);
}
__attribute__((target("avx2"))) void yuvVector(const std::uint16_t* row0, const std::uint16_t* row1, int width,
                                               const YCbCrWeights& w, std::uint8_t* y0, std::uint8_t* y1,
                                               std::uint8_t* cbcr)
{
    yuvRows(row0, row1, width, w, y0, y1, cbcr);
}
__attribute__((target("avx2"))) void planarVector(const std::uint16_t* row0, const std::uint16_t* row1, int width,
                                                  const YCbCrWeights& w, std::uint8_t* y0, std::uint8_t* y1,
                                                  std::uint8_t* cb, std::uint8_t* cr)
{
    planarRows(row0, row1, width, w, y0, y1, cb, cr);
}
#endif

bool isYCbCr420(FourCharCode format)
{
    return format == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ||
           format == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange ||
           format == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange;
}

const std::uint16_t* rowOf(const PixelBuffer& buffer, int y)
{
    return reinterpret_cast<const std::uint16_t*>(buffer.baseAddress() + std::size_t(y) * buffer.bytesPerRow());
}

} // namespace

bool vectorFormAvailable()
{
#if defined(TAMRIN_RGBA64_VECTOR)
    return processorHasAVX2();
#else
    return false;
#endif
}

bool isTargetFormat(FourCharCode format) { return format == kCVPixelFormatType_32BGRA || isYCbCr420(format); }

YCbCrWeights weightsFor(FourCharCode format, double kr, double kb)
{
    const bool tenBit = format == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange;
    const bool full = format == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
    const double ys = tenBit ? 876 : (full ? 255 : 219), cs = tenBit ? 896 : (full ? 255 : 224);
    const double kg = 1 - kr - kb;
    const double one = double(1 << kBits) / 65535.0;
    auto q = [&](double v) { return static_cast<int>(std::lround(v * one)); };
    const double u = cs / (2 * (1 - kb)), v = cs / (2 * (1 - kr));
    return {q(ys * kr), q(ys * kg), q(ys * kb), tenBit ? 64 : (full ? 0 : 16),
            q(-u * kr), q(-u * kg), q(u * (1 - kb)), q(v * (1 - kr)), q(-v * kg), q(-v * kb), tenBit ? 512 : 128,
            tenBit ? 1023 : 255, tenBit};
}

YCbCrWeights weightsFor(const PixelBuffer& buffer)
{
    const std::string matrix = buffer.colorTags().yCbCrMatrix.value_or(defaultYCbCrMatrix(buffer.height()));
    if (matrix == kCVImageBufferYCbCrMatrix_ITU_R_601_4) return weightsFor(buffer.pixelFormatType(), 0.299, 0.114);
    if (matrix == kCVImageBufferYCbCrMatrix_ITU_R_2020) return weightsFor(buffer.pixelFormatType(), 0.2627, 0.0593);
    return weightsFor(buffer.pixelFormatType(), 0.2126, 0.0722);
}

void toBGRARow(const std::uint16_t* rgba, std::uint8_t* bgra, int count, bool allowVector)
{
#if defined(TAMRIN_RGBA64_VECTOR)
    if (allowVector && vectorFormAvailable()) return bgraVector(rgba, bgra, count);
#endif
    (void)allowVector;
    bgraPlain(rgba, bgra, count);
}

void toYCbCr420Rows(const std::uint16_t* row0, const std::uint16_t* row1, int width, const YCbCrWeights& weights,
                    std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* cbcr, bool allowVector)
{
#if defined(TAMRIN_RGBA64_VECTOR)
    if (allowVector && vectorFormAvailable()) return yuvVector(row0, row1, width, weights, y0, y1, cbcr);
#endif
    (void)allowVector;
    yuvPlain(row0, row1, width, weights, y0, y1, cbcr);
}

void toPlanarYCbCr420Rows(const std::uint16_t* row0, const std::uint16_t* row1, int width, const YCbCrWeights& weights,
                          std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* cb, std::uint8_t* cr, bool allowVector)
{
#if defined(TAMRIN_RGBA64_VECTOR)
    if (allowVector && vectorFormAvailable()) return planarVector(row0, row1, width, weights, y0, y1, cb, cr);
#endif
    (void)allowVector;
    planarPlain(row0, row1, width, weights, y0, y1, cb, cr);
}

bool convertToPlanar(const PixelBuffer& source, const YCbCrWeights& weights, const yuv420::Planes& out, bool allowVector)
{
    if (source.pixelFormatType() != kCVPixelFormatType_64RGBALE) return false;
    const int width = source.width(), height = source.height();
    const std::size_t pairs = std::size_t(height + 1) / 2;
    WorkerPool::shared().parallelFor(0, pairs, 32, [&](std::size_t first, std::size_t last) {
        for (std::size_t pair = first; pair < last; ++pair) {
            const int r0 = int(pair * 2), r1 = std::min(r0 + 1, height - 1);
            toPlanarYCbCr420Rows(rowOf(source, r0), rowOf(source, r1), width, weights,
                                 out.y + std::size_t(r0) * out.yBytesPerRow, out.y + std::size_t(r1) * out.yBytesPerRow,
                                 out.cb + pair * out.cbBytesPerRow, out.cr + pair * out.crBytesPerRow, allowVector);
        }
    });
    return true;
}

bool convert(const PixelBuffer& source, PixelBuffer& destination, bool allowVector)
{
    const FourCharCode format = destination.pixelFormatType();
    if (source.pixelFormatType() != kCVPixelFormatType_64RGBALE || !isTargetFormat(format) ||
        source.width() != destination.width() || source.height() != destination.height())
        return false;
    const int width = source.width(), height = source.height();
    if (format == kCVPixelFormatType_32BGRA) {
        std::uint8_t* base = destination.baseAddress();
        const std::size_t stride = destination.bytesPerRow();
        WorkerPool::shared().parallelFor(0, std::size_t(height), 64, [&](std::size_t first, std::size_t last) {
            for (std::size_t y = first; y < last; ++y)
                toBGRARow(rowOf(source, int(y)), base + y * stride, width, allowVector);
        });
        return true;
    }
    const YCbCrWeights weights = weightsFor(destination);
    std::uint8_t* luma = destination.baseAddressOfPlane(0);
    std::uint8_t* chromaPlane = destination.baseAddressOfPlane(1);
    const std::size_t lumaStride = destination.bytesPerRowOfPlane(0), chromaStride = destination.bytesPerRowOfPlane(1);
    const std::size_t pairs = std::size_t(height + 1) / 2;
    WorkerPool::shared().parallelFor(0, pairs, 32, [&](std::size_t first, std::size_t last) {
        for (std::size_t pair = first; pair < last; ++pair) {
            const int r0 = int(pair * 2), r1 = std::min(r0 + 1, height - 1);
            toYCbCr420Rows(rowOf(source, r0), rowOf(source, r1), width, weights, luma + std::size_t(r0) * lumaStride,
                           luma + std::size_t(r1) * lumaStride, chromaPlane + pair * chromaStride, allowVector);
        }
    });
    return true;
}

} // namespace platform::rgba64
