/*
 * Converts a BGRA picture to planar 4:2:0 by walking it in pairs of rows, each pair giving two
 * luma rows and one row each of Cb and Cr. fromBGRA turns the matrix into integer weights once,
 * then hands ranges of row pairs to the worker pool; the jobs read the same weights and write
 * different output rows. Within a pair, the AVX2 loop, where compiled in and supported, takes
 * whole groups of eight columns and the plain loop continues from the column it returns. Both
 * loops must keep the same weights, biases and shifts, or the output would depend on the
 * processor.
 */
#include "Platform/Media/BGRAToYUV420.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Media/ProcessorFeatures.h"

namespace platform::yuv420 {

namespace {

// Fixed point with 15 fraction bits: luma from one pixel, chroma from the sum of four.
constexpr int kBits = 15;

struct Weights {
    int yr, yg, yb;    // Y′ = 16 + (yr·R + yg·G + yb·B) / 2^15
    // The three weights of a chroma row add up to about zero, so grey input lands on 128.
    int ur, ug, ub;    // Cb = 128 + (ur·ΣR + ug·ΣG + ub·ΣB) / 2^17, sums over 2×2 pixels
    int vr, vg, vb;    // Cr likewise
};

// Green takes what kr and kb leave. ys and cs squeeze full-range input into 219 luma and 224
// chroma steps. BT.709 gives yr, yg, yb = 5983, 20127, 2032, and white becomes (255·28142 +
// kLumaBias) >> 15 = 235.
Weights weightsFor(Matrix m)
{
    const double kg = 1 - m.kr - m.kb;
    const double ys = 219.0 / 255.0, cs = 224.0 / 255.0;
    const double one = double(1 << kBits);
    auto q = [&](double v) { return static_cast<int>(std::lround(v * one)); };
    // B − Y′ spans ±(1 − kb) and R − Y′ spans ±(1 − kr); dividing by twice that brings both to
    // ±0.5 before cs scales them.
    const double u = cs / (2 * (1 - m.kb)), v = cs / (2 * (1 - m.kr));
    return {q(ys * m.kr), q(ys * kg), q(ys * m.kb), q(-u * m.kr), q(-u * kg), q(u * (1 - m.kb)),
            q(v * (1 - m.kr)), q(-v * kg), q(-v * m.kb)};
}

// Each bias holds the video-range offset plus half an output step, so the right shift rounds to
// nearest. Chroma has two more bits because its input is a sum of four pixels.
constexpr int kLumaBias = (16 << kBits) + (1 << (kBits - 1));
constexpr int kChromaBias = (128 << (kBits + 2)) + (1 << (kBits + 1));

inline std::uint8_t clampByte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Columns x0…width−1 of one pair of rows (the second the same as the first for an odd last row).
void pairPlain(const std::uint8_t* row0, const std::uint8_t* row1, int x0, int width, const Weights& w,
               std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* cb, std::uint8_t* cr)
{
    // x0 must be even, since x / 2 picks the chroma sample; pairVector returns a multiple of
    // eight.
    for (int x = x0; x < width; x += 2) {
        // In a picture 5 wide, x = 4 gives xr = 4, so the sums still hold four pixels and the
        // division by four stays right.
        const int xr = std::min(x + 1, width - 1);
        const std::uint8_t* p[4] = {row0 + x * 4, row0 + xr * 4, row1 + x * 4, row1 + xr * 4};
        int sr = 0, sg = 0, sb = 0;
        for (int k = 0; k < 4; ++k) sb += p[k][0], sg += p[k][1], sr += p[k][2];
        auto luma = [&](const std::uint8_t* q) { return clampByte((w.yr * q[2] + w.yg * q[1] + w.yb * q[0] + kLumaBias) >> kBits); };
        y0[x] = luma(p[0]);
        y1[x] = luma(p[2]);
        if (xr != x) y0[xr] = luma(p[1]), y1[xr] = luma(p[3]);
        // One shift both averages the four pixels and drops the fraction, so the result is rounded
        // once.
        cb[x / 2] = clampByte((w.ur * sr + w.ug * sg + w.ub * sb + kChromaBias) >> (kBits + 2));
        cr[x / 2] = clampByte((w.vr * sr + w.vg * sg + w.vb * sb + kChromaBias) >> (kBits + 2));
    }
}

#if defined(__x86_64__)
// Tells the later #if blocks that pairVector exists. Its target attribute allows AVX2 in this
// function alone, so it may run only after the processor check.
#define TAMRIN_YUV_VECTOR 1
// Eight pixels of each row at a time; returns the first column it left to the plain loop.
__attribute__((target("avx2"))) int pairVector(const std::uint8_t* row0, const std::uint8_t* row1, int width,
                                               const Weights& w, std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* cb,
                                               std::uint8_t* cr)
{
    const __m256i mask = _mm256_set1_epi32(0xFF);
    const __m256i yr = _mm256_set1_epi32(w.yr), yg = _mm256_set1_epi32(w.yg), yb = _mm256_set1_epi32(w.yb);
    const __m256i ur = _mm256_set1_epi32(w.ur), ug = _mm256_set1_epi32(w.ug), ub = _mm256_set1_epi32(w.ub);
    const __m256i vr = _mm256_set1_epi32(w.vr), vg = _mm256_set1_epi32(w.vg), vb = _mm256_set1_epi32(w.vb);
    const __m256i lumaBias = _mm256_set1_epi32(kLumaBias), chromaBias = _mm256_set1_epi32(kChromaBias);
    // Eight 32-bit lanes (0…255) to bytes: lanes 0–3 in the low 4 bytes, 4–7 in bytes 4–7.
    auto bytes8 = [](__m256i v) __attribute__((target("avx2"))) {
        // The packs work within each 128-bit half, hence the two extracts joined below. They also
        // saturate, which stands in for clampByte: 256 becomes 255 and −3 becomes 0.
        const __m256i words = _mm256_packus_epi32(v, v);
        const __m256i b = _mm256_packus_epi16(words, words);
        return std::uint64_t(std::uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(b)))) |
               (std::uint64_t(std::uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(b, 1)))) << 32);
    };
    int x = 0;
    // Each step loads 32 bytes per row, so a partial group must be left over: width 1918 stops at
    // 1912 and leaves six columns.
    for (; x + 8 <= width; x += 8) {
        const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + x * 4));
        const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + x * 4));
        // A little-endian 32-bit lane holds B in its low byte, then G, R and alpha, which the
        // masks drop.
        const __m256i b0 = _mm256_and_si256(p0, mask), g0 = _mm256_and_si256(_mm256_srli_epi32(p0, 8), mask),
                      r0 = _mm256_and_si256(_mm256_srli_epi32(p0, 16), mask);
        const __m256i b1 = _mm256_and_si256(p1, mask), g1 = _mm256_and_si256(_mm256_srli_epi32(p1, 8), mask),
                      r1 = _mm256_and_si256(_mm256_srli_epi32(p1, 16), mask);
        auto luma = [&](__m256i r, __m256i g, __m256i b) __attribute__((target("avx2"))) {
            const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(r, yr), _mm256_mullo_epi32(g, yg)),
                                                 _mm256_add_epi32(_mm256_mullo_epi32(b, yb), lumaBias));
            return bytes8(_mm256_srai_epi32(sum, kBits));
        };
        const std::uint64_t l0 = luma(r0, g0, b0), l1 = luma(r1, g1, b1);
        std::memcpy(y0 + x, &l0, 8);
        std::memcpy(y1 + x, &l1, 8);
        // Sums of 2×2 pixels in lanes 0, 1 of each half: pixels (0,1), (2,3) | (4,5), (6,7).
        const __m256i sr = _mm256_hadd_epi32(_mm256_add_epi32(r0, r1), _mm256_setzero_si256());
        const __m256i sg = _mm256_hadd_epi32(_mm256_add_epi32(g0, g1), _mm256_setzero_si256());
        const __m256i sb = _mm256_hadd_epi32(_mm256_add_epi32(b0, b1), _mm256_setzero_si256());
        // Lanes 2 and 3 of each half hold zero sums, come out as 128 and are discarded when the
        // bytes are joined.
        auto chroma = [&](__m256i kr, __m256i kg, __m256i kb) __attribute__((target("avx2"))) {
            const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(sr, kr), _mm256_mullo_epi32(sg, kg)),
                                                 _mm256_add_epi32(_mm256_mullo_epi32(sb, kb), chromaBias));
            // Bytes 0, 1 hold samples 0, 1 and bytes 4, 5 samples 2, 3.
            const std::uint64_t b = bytes8(_mm256_srai_epi32(sum, kBits + 2));
            // Moves bytes 4, 5 down to 2, 3, making four adjacent samples for eight columns.
            return std::uint32_t((b & 0xFFFF) | ((b >> 16) & 0xFFFF0000));
        };
        const std::uint32_t u = chroma(ur, ug, ub), v = chroma(vr, vg, vb);
        std::memcpy(cb + x / 2, &u, 4);
        std::memcpy(cr + x / 2, &v, 4);
    }
    return x;
}
#endif

} // namespace

bool vectorFormAvailable()
{
#if defined(TAMRIN_YUV_VECTOR)
    return processorHasAVX2();
#else
    return false;
#endif
}

void fromBGRA(const std::uint8_t* bgra, std::size_t bgraBytesPerRow, int width, int height, Matrix matrix,
              const Planes& out, bool allowVector)
{
    if (width <= 0 || height <= 0) return;
    const Weights w = weightsFor(matrix);
    const bool vector = allowVector && vectorFormAvailable();
    // Rounds up so that an odd last row gets its own chroma row: 1080 rows make 540 pairs, 1081
    // make 541.
    const std::size_t pairs = std::size_t(height + 1) / 2;
    auto convert = [&](std::size_t first, std::size_t last) {
        for (std::size_t pair = first; pair < last; ++pair) {
            const int r0 = int(pair * 2), r1 = std::min(r0 + 1, height - 1);
            const std::uint8_t* row0 = bgra + std::size_t(r0) * bgraBytesPerRow;
            const std::uint8_t* row1 = bgra + std::size_t(r1) * bgraBytesPerRow;
            // An odd last row pairs with itself: its luma is written twice over, the same.
            std::uint8_t* y0 = out.y + std::size_t(r0) * out.yBytesPerRow;
            std::uint8_t* y1 = out.y + std::size_t(r1) * out.yBytesPerRow;
            std::uint8_t* cb = out.cb + pair * out.cbBytesPerRow;
            std::uint8_t* cr = out.cr + pair * out.crBytesPerRow;
            // Stays 0 when the vector form is not used, so the plain loop then covers the whole
            // row.
            int x = 0;
#if defined(TAMRIN_YUV_VECTOR)
            if (vector) x = pairVector(row0, row1, width, w, y0, y1, cb, cr);
#endif
            pairPlain(row0, row1, x, width, w, y0, y1, cb, cr);
        }
    };
    // Chunks of 32 row pairs: a 1080p frame spreads over about 17 jobs.
    WorkerPool::shared().parallelFor(0, pairs, 32, convert);
}

} // namespace platform::yuv420
