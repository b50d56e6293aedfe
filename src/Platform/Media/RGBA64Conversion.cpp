/*
 * Converts 16-bit RGBA into 8-bit BGRA or into 8- or 10-bit Y'CbCr 4:2:0, interleaved or planar,
 * and float rows into interleaved 4:2:0. convert and convertToPlanar check the formats, share the
 * rows out over the worker pool and call the row functions, which take the AVX2 form when it is
 * allowed and available and the plain one otherwise. Y'CbCr is made two rows at a time, since a
 * chroma sample covers both, with weights worked out beforehand by weightsFor. A lone last row is
 * passed as both rows, with y1 equal to y0.
 */
#include "Platform/Media/RGBA64Conversion.h"

#include <algorithm>
#include <cmath>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
    // 128 gives 65407 here and 0 in the end, 129 gives 65662 and 1. The largest code, 65535,
    // reaches 16744192, well inside 32 bits, and comes out as 255.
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
        // R and B trade places; alpha is only narrowed, neither multiplied into the colours nor
        // divided out of them.
        bgra[4 * x + 0] = static_cast<std::uint8_t>(toByte(rgba[4 * x + 2]));
        bgra[4 * x + 1] = static_cast<std::uint8_t>(toByte(rgba[4 * x + 1]));
        bgra[4 * x + 2] = static_cast<std::uint8_t>(toByte(rgba[4 * x + 0]));
        bgra[4 * x + 3] = static_cast<std::uint8_t>(toByte(rgba[4 * x + 3]));
    }
}

// One luma row. The shift moves the finished code up within its sample: 6 puts a 10-bit code in
// the high bits of 16, 0 leaves it in the low bits.
template <typename Sample>
__attribute__((always_inline)) inline void lumaRow(const std::uint16_t* __restrict rgba, Sample* __restrict y, int width,
                                                   const YCbCrWeights& w, int shift)
{
    const int yr = w.yr, yg = w.yg, yb = w.yb, offset = w.yOffset, maximum = w.maximum;
    for (int x = 0; x < width; ++x) {
        const int t = yr * rgba[4 * x] + yg * rgba[4 * x + 1] + yb * rgba[4 * x + 2];
        // Half a unit is added before the shift, so the result rounds to nearest. With BT.709
        // weights for 8-bit video range (745, 2506, 253), white sums to 3504 * 65535, which shifts
        // down to 219; the offset of 16 makes it 235. The clamp comes before the cast, which would
        // otherwise wrap a value past the end.
        y[x] = static_cast<Sample>(clampTo(offset + ((t + (1 << (kBits - 1))) >> kBits), maximum) << shift);
    }
}

// One chroma sample from the sums, not the means, of four pixels: the two extra bits of shift
// divide by four in the same step as the fixed point, so there is only one rounding. t may be
// negative; the shift then rounds down, and the offset is added after it.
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
        // Eight values are two RGBA pixels, so a[0] and a[4] are the reds of the left and right
        // pixel of the pair.
        const std::uint16_t* a = row0 + 8 * c;
        const std::uint16_t* b = row1 + 8 * c;
        const int sr = a[0] + a[4] + b[0] + b[4], sg = a[1] + a[5] + b[1] + b[5], sb = a[2] + a[6] + b[2] + b[6];
        cb[step * c] = chroma<Sample>(sr, sg, sb, w.ur, w.ug, w.ub, w.cOffset, w.maximum, shift);
        cr[step * c] = chroma<Sample>(sr, sg, sb, w.vr, w.vg, w.vb, w.cOffset, w.maximum, shift);
    }
    // An odd width leaves one column without a partner. It is counted twice so that the sum still
    // stands for four pixels, and the chroma row holds (width + 1) / 2 samples of each kind.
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

// Bi-planar rows, Cb and Cr interleaved. The output pointers are bytes in both depths; with tenBit
// set they must point to room for 16-bit samples.
__attribute__((always_inline)) inline void yuvRows(const std::uint16_t* row0, const std::uint16_t* row1, int width,
                                                   const YCbCrWeights& w, std::uint8_t* y0, std::uint8_t* y1,
                                                   std::uint8_t* cbcr)
{
    if (w.tenBit) {
        lumaRow(row0, reinterpret_cast<std::uint16_t*>(y0), width, w, 6);
        // With y1 equal to y0 both rows are the same one, already written; the chroma below still
        // reads it as both of its rows.
        if (y1 != y0) lumaRow(row1, reinterpret_cast<std::uint16_t*>(y1), width, w, 6);
        chromaRow(row0, row1, reinterpret_cast<std::uint16_t*>(cbcr), width, w, 6);
    } else {
        lumaRow(row0, y0, width, w, 0);
        if (y1 != y0) lumaRow(row1, y1, width, w, 0);
        chromaRow(row0, row1, cbcr, width, w, 0);
    }
}

// Float R'G'B' rows straight to 4:2:0, colours outside R'G'B' kept: a Y'CbCr picture's own
// samples (a saturated edge whose 4:2:0 chroma reaches past R'G'B') come back as they were
// rather than clipped to R'G'B' first, which would change their luma. Each sample is taken to
// a code as a 16-bit row holds it, over -1…2 (NaN as the lowest), and weighted as `yuvRows` weights
// codes; the results are held to the format's legal range. Within R'G'B' the bytes are those of
// the 16-bit row converted.
constexpr float kLowestSample = -1.0f, kHighestSample = 2.0f;

// The bounds of the float path, in codes before any shift. They are tighter than the maximum the
// 16-bit path clamps to, because samples outside R'G'B' can give results well past the range.
struct LegalRange {
    int yLowest, yHighest, cLowest, cHighest;
};

LegalRange legalRange(const YCbCrWeights& w)
{
    if (w.tenBit) return {64, 940, 64, 960};
    // A zero luma offset is what marks full range in the weights, as weightsFor sets it for that
    // format only.
    if (w.yOffset == 0) return {0, 255, 0, 255};
    return {16, 235, 16, 240};
}

// A float sample as a 16-bit code that may lie outside 0 to 65535: 1.0 gives 65535, -1.0 gives
// -65535 and 2.0 gives 131070.
inline int extendedCode(float v)
{
    // Must come before the clamp: every comparison with NaN is false, so std::clamp would hand it
    // on, and casting it to int is undefined.
    if (std::isnan(v)) v = kLowestSample;
    const float c = std::clamp(v, kLowestSample, kHighestSample);
    // floor rather than a bare cast, which would round negative values towards zero.
    return static_cast<int>(std::floor(c * 65535.0f + 0.5f));
}

// The plain float form, and the reference for the AVX2 one, which also leaves its last few columns
// to it. Both must round and clamp alike, or a picture would change at the column where they meet.
template <typename Sample>
void extendedRowsOf(const float* row0, const float* row1, int width, const YCbCrWeights& w, Sample* y0, Sample* y1,
                    Sample* cbcr, int shift)
{
    const LegalRange legal = legalRange(w);
    const auto luma = [&](const float* px) {
        // Sums are kept in 64 bits: a 10-bit chroma weight of about 7168 times four codes of
        // 131070 is some 3.76 billion, past what an int holds.
        const std::int64_t t = std::int64_t(w.yr) * extendedCode(px[0]) + std::int64_t(w.yg) * extendedCode(px[1]) +
                               std::int64_t(w.yb) * extendedCode(px[2]);
        const std::int64_t v = w.yOffset + ((t + (1 << (kBits - 1))) >> kBits);
        return static_cast<Sample>(std::clamp<std::int64_t>(v, legal.yLowest, legal.yHighest) << shift);
    };
    for (int x = 0; x < width; ++x) {
        y0[x] = luma(row0 + 4 * x);
        if (y1 != y0) y1[x] = luma(row1 + 4 * x);
    }
    const auto chroma = [&](std::int64_t sr, std::int64_t sg, std::int64_t sb, int wr, int wg, int wb) {
        const std::int64_t t = wr * sr + wg * sg + wb * sb;
        const std::int64_t v = w.cOffset + ((t + (1 << (kBits + 1))) >> (kBits + 2));
        return static_cast<Sample>(std::clamp<std::int64_t>(v, legal.cLowest, legal.cHighest) << shift);
    };
    for (int c = 0; 2 * c < width; ++c) {
        // The last column of an odd width counts twice.
        const int left = 2 * c, right = std::min(2 * c + 1, width - 1);
        // Red, green and blue summed over the two by two block; alpha at index 3 is left out.
        std::int64_t sum[3];
        for (int k = 0; k < 3; ++k)
            sum[k] = extendedCode(row0[4 * left + k]) + extendedCode(row0[4 * right + k]) +
                     extendedCode(row1[4 * left + k]) + extendedCode(row1[4 * right + k]);
        cbcr[2 * c] = chroma(sum[0], sum[1], sum[2], w.ur, w.ug, w.ub);
        cbcr[2 * c + 1] = chroma(sum[0], sum[1], sum[2], w.vr, w.vg, w.vb);
    }
}

void extendedRows(const float* row0, const float* row1, int width, const YCbCrWeights& w, std::uint8_t* y0,
                  std::uint8_t* y1, std::uint8_t* cbcr)
{
    // The depth alone picks the sample type. 10-bit samples are written as 16-bit values shifted
    // up by 6, as yuvRows does.
    if (w.tenBit)
        extendedRowsOf(row0, row1, width, w, reinterpret_cast<std::uint16_t*>(y0), reinterpret_cast<std::uint16_t*>(y1),
                       reinterpret_cast<std::uint16_t*>(cbcr), 6);
    else
        extendedRowsOf(row0, row1, width, w, y0, y1, cbcr, 0);
}

// Planar, samples in the low bits, as encoders take them.
__attribute__((always_inline)) inline void planarRows(const std::uint16_t* row0, const std::uint16_t* row1, int width,
                                                      const YCbCrWeights& w, std::uint8_t* y0, std::uint8_t* y1,
                                                      std::uint8_t* cb, std::uint8_t* cr)
{
    // The same arithmetic as yuvRows, but with a shift of 0 in both depths, so a 10-bit white is
    // stored as 940 rather than 940 << 6.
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

// The always_inline bodies take on the target of the function they are inlined into. These three
// compile them for the baseline processor; the Vector functions below compile them again for AVX2.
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
// Set only where the AVX2 forms are compiled; the public functions test it before naming them.
#define TAMRIN_RGBA64_VECTOR 1
#define TAMRIN_RGBA64_TARGET __attribute__((target("avx2")))
// May be called only once processorHasAVX2 has said yes, as may the other functions with this
// target: elsewhere the instructions are illegal.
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

// `extendedRows` eight pixels at a time, in 32-bit lanes; 10-bit chroma, whose weighted sums of
// four codes would pass 31 bits, in doubles, which hold every product and sum exactly.
__attribute__((target("avx2"))) inline void extendedCodes8(const float* px, __m256i& r, __m256i& g, __m256i& b)
{
    const __m256 lowest = _mm256_set1_ps(kLowestSample), highest = _mm256_set1_ps(kHighestSample),
                 scale = _mm256_set1_ps(65535.0f), half = _mm256_set1_ps(0.5f);
    __m256i q[4];
    for (int k = 0; k < 4; ++k) {
        // min(highest, NaN) is NaN, max(NaN, lowest) the lowest.
        const __m256 c = _mm256_max_ps(_mm256_min_ps(highest, _mm256_loadu_ps(px + 8 * k)), lowest);
        // Multiply and add apart, as the plain form rounds them.
        q[k] = _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_add_ps(_mm256_mul_ps(c, scale), half)));
    }
    // Lanes of pixels 0 2 4 6 | 1 3 5 7.
    const __m256i t0 = _mm256_unpacklo_epi32(q[0], q[1]), t1 = _mm256_unpackhi_epi32(q[0], q[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(q[2], q[3]), t3 = _mm256_unpackhi_epi32(q[2], q[3]);
    r = _mm256_unpacklo_epi64(t0, t2);
    g = _mm256_unpackhi_epi64(t0, t2);
    // t1 and t3 hold blue in their low halves and alpha in their high ones, so taking the low
    // halves alone drops alpha.
    b = _mm256_unpacklo_epi64(t1, t3);
}

// Eight samples as 16-bit values, stored as bytes or as 16-bit samples.
__attribute__((target("avx2"))) inline void store8(__m128i lo, __m128i hi, std::uint8_t* out, bool wide)
{
    // Packing saturates, but changes nothing here: callers have clamped the values, and the
    // largest, 960 << 6 = 61440, fits in 16 unsigned bits. The wide form writes 16 bytes, the
    // other 8.
    const __m128i words = _mm_packus_epi32(lo, hi);
    if (wide)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), words);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

// Pixels 2c and 2c + 1 of lanes 0 2 4 6 | 1 3 5 7 sit in lane c of each half: their sums.
__attribute__((target("avx2"))) inline __m128i pairSums(__m256i v)
{
    // The low half holds pixels 0 2 4 6 and the high half 1 3 5 7, so one addition gives 0+1, 2+3,
    // 4+5 and 6+7.
    return _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// Four chroma samples' weighted sums, rounded as `chroma` rounds them.
__attribute__((target("avx2"))) inline __m128i chromaSums(__m128i r, __m128i g, __m128i b, int wr, int wg, int wb,
                                                          bool wide)
{
    // 8-bit weights are at most about 2040, so even codes from -65535 to 131070 keep the
    // four-pixel sum inside 31 bits.
    if (!wide) {
        const __m128i t = _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(r, _mm_set1_epi32(wr)), _mm_mullo_epi32(g, _mm_set1_epi32(wg))),
                                        _mm_mullo_epi32(b, _mm_set1_epi32(wb)));
        return _mm_srai_epi32(_mm_add_epi32(t, _mm_set1_epi32(1 << (kBits + 1))), kBits + 2);
    }
    const __m256d t = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(r), _mm256_set1_pd(wr)),
                                                  _mm256_mul_pd(_mm256_cvtepi32_pd(g), _mm256_set1_pd(wg))),
                                    _mm256_mul_pd(_mm256_cvtepi32_pd(b), _mm256_set1_pd(wb)));
    const __m256d rounded = _mm256_add_pd(t, _mm256_set1_pd(double(1 << (kBits + 1))));
    // Multiplying by a power of two is exact, and floor matches the right shift of a negative
    // number in the plain form. The conversion then meets whole numbers only and has nothing left
    // to round.
    return _mm256_cvtpd_epi32(_mm256_floor_pd(_mm256_mul_pd(rounded, _mm256_set1_pd(1.0 / double(1 << (kBits + 2))))));
}

// Eight columns per step: eight luma samples for each row and four Cb and Cr pairs. The pixel
// order stays 0 2 4 6 | 1 3 5 7 through the arithmetic, as the chroma sums want it, and is put
// right only when luma is stored.
__attribute__((target("avx2"))) void extendedVector(const float* row0, const float* row1, int width, const YCbCrWeights& w,
                                                    std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* cbcr)
{
    const LegalRange legal = legalRange(w);
    const int shift = w.tenBit ? 6 : 0, sampleBytes = w.tenBit ? 2 : 1;
    const __m256i yr = _mm256_set1_epi32(w.yr), yg = _mm256_set1_epi32(w.yg), yb = _mm256_set1_epi32(w.yb);
    const __m256i yOffset = _mm256_set1_epi32(w.yOffset), yRound = _mm256_set1_epi32(1 << (kBits - 1));
    const __m256i yLowest = _mm256_set1_epi32(legal.yLowest), yHighest = _mm256_set1_epi32(legal.yHighest);
    // Takes lanes 0 2 4 6 | 1 3 5 7 back to picture order: pixel 1 sits in lane 4, pixel 2 in lane
    // 1.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m128i cOffset = _mm_set1_epi32(w.cOffset), cLowest = _mm_set1_epi32(legal.cLowest),
                  cHighest = _mm_set1_epi32(legal.cHighest);
    // Equal luma pointers must mean equal source rows: the vector loop then never reads row1.
    const bool twoRows = y1 != y0;
    // A lambda is a function of its own and does not take the target from the one around it, so it
    // has to name AVX2 for the intrinsics to compile.
    auto luma = [&](__m256i r, __m256i g, __m256i b, std::uint8_t* out) TAMRIN_RGBA64_TARGET {
        const __m256i t = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(r, yr), _mm256_mullo_epi32(g, yg)),
                                           _mm256_mullo_epi32(b, yb));
        // 32 bits are enough for luma even in 10 bits: the weights add up to about 14016, and
        // times 131070 that is some 1.84 billion.
        __m256i v = _mm256_add_epi32(yOffset, _mm256_srai_epi32(_mm256_add_epi32(t, yRound), kBits));
        v = _mm256_min_epi32(_mm256_max_epi32(v, yLowest), yHighest);
        v = _mm256_slli_epi32(_mm256_permutevar8x32_epi32(v, order), shift);
        store8(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1), out, w.tenBit);
    };
    auto chroma4 = [&](__m128i r, __m128i g, __m128i b, int wr, int wg, int wb) TAMRIN_RGBA64_TARGET {
        const __m128i q = chromaSums(r, g, b, wr, wg, wb, w.tenBit);
        const __m128i v = _mm_min_epi32(_mm_max_epi32(_mm_add_epi32(cOffset, q), cLowest), cHighest);
        return _mm_slli_epi32(v, shift);
    };
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256i r0, g0, b0, r1, g1, b1;
        extendedCodes8(row0 + 4 * x, r0, g0, b0);
        luma(r0, g0, b0, y0 + x * sampleBytes);
        if (twoRows) {
            extendedCodes8(row1 + 4 * x, r1, g1, b1);
            luma(r1, g1, b1, y1 + x * sampleBytes);
        } else {
            // The single row stands in for the missing one, so the sums below still cover four
            // pixels per chroma sample.
            r1 = r0, g1 = g0, b1 = b0;
        }
        const __m128i sr = pairSums(_mm256_add_epi32(r0, r1)), sg = pairSums(_mm256_add_epi32(g0, g1)),
                      sb = pairSums(_mm256_add_epi32(b0, b1));
        const __m128i cb = chroma4(sr, sg, sb, w.ur, w.ug, w.ub), cr = chroma4(sr, sg, sb, w.vr, w.vg, w.vb);
        // Interleaves to Cb Cr Cb Cr. Eight pixels give eight chroma values, four of each, so the
        // chroma row advances by the same number of bytes as the luma row.
        store8(_mm_unpacklo_epi32(cb, cr), _mm_unpackhi_epi32(cb, cr), cbcr + x * sampleBytes, w.tenBit);
    }
    // The last one to seven columns go through the plain form. x is a multiple of 8, so no chroma
    // pair is split: a width of 13 leaves 5 columns, which make three pairs, the last column
    // counted twice. Passing y0 for y1 keeps the single-row case marked as such.
    if (x < width)
        extendedRows(row0 + 4 * x, row1 + 4 * x, width - x, w, y0 + x * sampleBytes,
                     twoRows ? y1 + x * sampleBytes : y0 + x * sampleBytes, cbcr + x * sampleBytes);
}
#endif

bool isYCbCr420(FourCharCode format)
{
    return format == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ||
           format == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange ||
           format == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange;
}

// Rows are found by the buffer's stride in bytes, which may exceed width * 8. The row number is
// widened first, so the product cannot overflow an int in a large picture.
const std::uint16_t* rowOf(const PixelBuffer& buffer, int y)
{
    return reinterpret_cast<const std::uint16_t*>(buffer.baseAddress() + std::size_t(y) * buffer.bytesPerRow());
}

} // namespace

// False in builds for other processors, where no vector form exists; otherwise the answer found at
// the first call.
bool vectorFormAvailable()
{
#if defined(TAMRIN_RGBA64_VECTOR)
    return processorHasAVX2();
#else
    return false;
#endif
}

bool isTargetFormat(FourCharCode format) { return format == kCVPixelFormatType_32BGRA || isYCbCr420(format); }

// Weights that take 16-bit R'G'B' codes straight to Y'CbCr codes in fixed point. kr and kb are the
// matrix's luma shares of red and blue; green gets the rest. Neither may be 1, as the chroma
// scales divide by 1 - kb and 1 - kr.
YCbCrWeights weightsFor(FourCharCode format, double kr, double kb)
{
    const bool tenBit = format == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange;
    const bool full = format == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
    // The width of the legal range in codes: 219 is 235 - 16 and 876 is 940 - 64 for luma, 224 and
    // 896 the same for chroma.
    const double ys = tenBit ? 876 : (full ? 255 : 219), cs = tenBit ? 896 : (full ? 255 : 224);
    const double kg = 1 - kr - kb;
    // Folds the division by 65535 into the weights, so that a full code times a weight is already
    // in units of 1 / 2^20 of an output code.
    const double one = double(1 << kBits) / 65535.0;
    auto q = [&](double v) { return static_cast<int>(std::lround(v * one)); };
    // These scale B' - Y' and R' - Y' so that pure blue and pure red reach half the chroma range.
    // For BT.709 in 8-bit video range the Cb weights come to -411, -1381 and 1792; they add up to
    // 0, so a grey lands exactly on 128.
    const double u = cs / (2 * (1 - kb)), v = cs / (2 * (1 - kr));
    return {q(ys * kr), q(ys * kg), q(ys * kb), tenBit ? 64 : (full ? 0 : 16),
            q(-u * kr), q(-u * kg), q(u * (1 - kb)), q(v * (1 - kr)), q(-v * kg), q(-v * kb), tenBit ? 512 : 128,
            tenBit ? 1023 : 255, tenBit};
}

YCbCrWeights weightsFor(const PixelBuffer& buffer)
{
    // An untagged buffer gets the default matrix for its height. A tag other than the two tested
    // below, known or not, is weighted as BT.709.
    const std::string matrix = buffer.colorTags().yCbCrMatrix.value_or(defaultYCbCrMatrix(buffer.height()));
    if (matrix == kCVImageBufferYCbCrMatrix_ITU_R_601_4) return weightsFor(buffer.pixelFormatType(), 0.299, 0.114);
    if (matrix == kCVImageBufferYCbCrMatrix_ITU_R_2020) return weightsFor(buffer.pixelFormatType(), 0.2627, 0.0593);
    return weightsFor(buffer.pixelFormatType(), 0.2126, 0.0722);
}

// Passing false for allowVector forces the plain form. The 16-bit conversions run the same integer
// arithmetic either way, so the choice changes their speed and not their bytes.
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

// The float overload reads four floats per pixel and keeps colours outside R'G'B' until the final
// clamp. Its vector form is written by hand rather than compiled from the plain body, so a change
// to one has to be made in the other.
void toYCbCr420Rows(const float* row0, const float* row1, int width, const YCbCrWeights& weights, std::uint8_t* y0,
                    std::uint8_t* y1, std::uint8_t* cbcr, bool allowVector)
{
#if defined(TAMRIN_RGBA64_VECTOR)
    if (allowVector && vectorFormAvailable()) return extendedVector(row0, row1, width, weights, y0, y1, cbcr);
#endif
    (void)allowVector;
    extendedRows(row0, row1, width, weights, y0, y1, cbcr);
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

// Writes into planes the caller provides, with strides in bytes. The chroma planes need (height +
// 1) / 2 rows, and the sample size follows weights.tenBit, so the weights must suit the planes.
// Returns false, with nothing written, unless the source is 64RGBALE.
bool convertToPlanar(const PixelBuffer& source, const YCbCrWeights& weights, const yuv420::Planes& out, bool allowVector)
{
    if (source.pixelFormatType() != kCVPixelFormatType_64RGBALE) return false;
    const int width = source.width(), height = source.height();
    const std::size_t pairs = std::size_t(height + 1) / 2;
    // Work is split by row pairs, not rows, so that no two workers write the same chroma row.
    WorkerPool::shared().parallelFor(0, pairs, 32, [&](std::size_t first, std::size_t last) {
        for (std::size_t pair = first; pair < last; ++pair) {
            // With a height of 5 there are three pairs; the last has r0 = 4 and r1 = min(5, 4) =
            // 4, which gives the equal pointers the row functions test for.
            const int r0 = int(pair * 2), r1 = std::min(r0 + 1, height - 1);
            toPlanarYCbCr420Rows(rowOf(source, r0), rowOf(source, r1), width, weights,
                                 out.y + std::size_t(r0) * out.yBytesPerRow, out.y + std::size_t(r1) * out.yBytesPerRow,
                                 out.cb + pair * out.cbBytesPerRow, out.cr + pair * out.crBytesPerRow, allowVector);
        }
    });
    return true;
}

// Converts a whole picture to the destination's own format. Returns false before writing anything
// if the source is not 64RGBALE, the format is not a target or the sizes differ; there is no
// scaling.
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
        // BGRA has no samples shared between rows, so here single rows are handed out.
        WorkerPool::shared().parallelFor(0, std::size_t(height), 64, [&](std::size_t first, std::size_t last) {
            for (std::size_t y = first; y < last; ++y)
                toBGRARow(rowOf(source, int(y)), base + y * stride, width, allowVector);
        });
        return true;
    }
    // The matrix comes from the destination's colour tags, so they must be set before the call;
    // the source's tags are not looked at.
    const YCbCrWeights weights = weightsFor(destination);
    std::uint8_t* luma = destination.baseAddressOfPlane(0);
    std::uint8_t* chromaPlane = destination.baseAddressOfPlane(1);
    const std::size_t lumaStride = destination.bytesPerRowOfPlane(0), chromaStride = destination.bytesPerRowOfPlane(1);
    const std::size_t pairs = std::size_t(height + 1) / 2;
    WorkerPool::shared().parallelFor(0, pairs, 32, [&](std::size_t first, std::size_t last) {
        for (std::size_t pair = first; pair < last; ++pair) {
            // The same pairing as in convertToPlanar: an odd last row is its own partner.
            const int r0 = int(pair * 2), r1 = std::min(r0 + 1, height - 1);
            toYCbCr420Rows(rowOf(source, r0), rowOf(source, r1), width, weights, luma + std::size_t(r0) * lumaStride,
                           luma + std::size_t(r1) * lumaStride, chromaPlane + pair * chromaStride, allowVector);
        }
    });
    return true;
}

} // namespace platform::rgba64
