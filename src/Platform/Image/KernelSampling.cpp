#include "Platform/Image/KernelSampling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

#include "Platform/Image/VectorRows.h"

// A scale and shift is sampled in two passes, down then across, with six Lanczos taps each way:
// the kernel the picture is measured against, at six taps per output pixel across and six per
// source column down. A transform that turns samples 4 × 4 Catmull-Rom taps per pixel: the cubic
// that keeps every pixel at a whole-pixel phase and reproduces ramps, with the least ringing of
// the sharp cubics. Taps beyond the picture read its edge pixels, as a scaler does, so an edge
// neither rings nor fades: each output pixel takes the share of it the picture covers. Weights
// sum to exactly 1 in the order they are added, so an opaque picture stays exactly opaque.

namespace platform::imaging {

double lanczos3(double x)
{
    x = std::abs(x);
    if (x < 1e-9) return 1.0;
    if (x >= 3.0) return 0.0;
    const double px = M_PI * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

long sharpTapReach(const CGAffineTransform& inverse) { return inverse.b == 0 && inverse.c == 0 ? 3 : 2; }

namespace {

constexpr long kTaps = 6; // i0 − 2 … i0 + 3 around a sample between i0 and i0 + 1
constexpr long kNear = 2; // the slot of i0

// `raw` normalised into `w`, the last weight making the float sum, added in order, exactly 1 (the
// others sum to about 1, where 1 − sum is exact).
void normalised(const double* raw, long n, float* w)
{
    double sum = 0;
    for (long k = 0; k < n; ++k) sum += raw[k];
    float acc = 0;
    for (long k = 0; k + 1 < n; ++k) {
        w[k] = float(raw[k] / sum);
        acc += w[k];
    }
    w[n - 1] = 1.0f - acc;
}

// The first of the six taps of a sample at q (pixel centres at whole numbers) and their weights.
// Tap k lies d + 2 − k from the sample (d = q − ⌊q⌋), so its two sines follow from those of d by
// whole and third turns: three trigonometric calls for the six weights.
long lanczosTaps(double q, float* w)
{
    const double i0 = std::floor(q), d = q - i0;
    const double s = std::sin(M_PI * d), s3 = std::sin(M_PI * d / 3), c3 = std::cos(M_PI * d / 3);
    // sin and cos of (2 − k)·π/3.
    static constexpr double kSin[kTaps] = {0.8660254037844387, 0.8660254037844387, 0, -0.8660254037844387, -0.8660254037844387, 0};
    static constexpr double kCos[kTaps] = {-0.5, 0.5, 1, 0.5, -0.5, -1};
    double raw[kTaps];
    for (long k = 0; k < kTaps; ++k) {
        const double x = d + double(kNear - k);
        if (std::abs(x) < 1e-9) {
            raw[k] = 1;
            continue;
        }
        const double sinX = k % 2 ? -s : s; // sin(π(d + 2 − k))
        raw[k] = std::abs(x) >= 3 ? 0 : 3 * sinX * (s3 * kCos[k] + c3 * kSin[k]) / (M_PI * M_PI * x * x);
    }
    normalised(raw, kTaps, w);
    return long(i0) - kNear;
}

// The share of an output pixel the picture covers, its centre `inside` source pixels within the
// nearer edge (negative: beyond it), at `scale` output pixels a source pixel.
float covered(double inside, double scale) { return float(std::clamp(inside * scale + 0.5, 0.0, 1.0)); }

// One axis of the picture in tap coordinates (pixel centres at whole numbers from the start of
// the pixels in memory): its pixels first…last, its edges at e0 and e1, `scale` output pixels a
// source pixel.
struct Axis {
    long first = 0, last = -1;
    double e0 = 0, e1 = 0, scale = 1;

    float cover(double q) const { return covered(std::min(q - e0, e1 - q), scale); }
    bool operator==(const Axis&) const = default;
};

// The six taps of every output column of a row, as offsets (in floats) into the row the
// downward pass leaves, which covers source columns `lo`…`hi` (the last for a pair's spare load).
// Weights and covered shares in pairs of columns, each repeated in four lanes: column 2p's tap k
// then column 2p+1's.
struct ColumnTaps {
    long lo = 0, hi = 0;
    std::vector<long> offsets;
    std::vector<float> weights, shares;
    // Whether each pair's second column starts a pixel on from its first (1) or at it (0); where
    // every pair does one or the other, as in an enlargement, one load serves both columns' taps.
    std::vector<int> seconds;
    bool adjacent = false;

    static std::size_t at(long c, long k) { return std::size_t(((c / 2) * kTaps + k) * 8 + (c % 2) * 4); }
    float weight(long c, long k) const { return weights[at(c, k)]; }
    float share(long c) const { return shares[std::size_t((c / 2) * 8 + (c % 2) * 4)]; }
};

// The taps of n columns from q0, `step` apart.
void makeColumnTaps(double q0, double step, long n, const Axis& axis, ColumnTaps& t)
{
    t.offsets.assign(std::size_t(n), 0);
    t.weights.assign(std::size_t((n + 1) / 2 * kTaps * 8), 0.0f);
    t.shares.assign(std::size_t((n + 1) / 2 * 8), 0.0f);
    float w[kTaps];
    for (long c = 0; c < n; ++c) {
        const double q = q0 + step * double(c);
        t.offsets[std::size_t(c)] = lanczosTaps(q, w);
        for (long k = 0; k < kTaps; ++k) std::fill_n(t.weights.begin() + std::ptrdiff_t(ColumnTaps::at(c, k)), 4, w[k]);
        std::fill_n(t.shares.begin() + (c / 2) * 8 + (c % 2) * 4, 4, axis.cover(q));
    }
    const auto [lo, hi] = std::minmax_element(t.offsets.begin(), t.offsets.end());
    t.lo = *lo, t.hi = *hi + kTaps;
    t.seconds.assign(std::size_t(n / 2), 0);
    t.adjacent = true;
    for (long c = 0; c + 1 < n; c += 2) {
        const long d = t.offsets[std::size_t(c + 1)] - t.offsets[std::size_t(c)];
        t.seconds[std::size_t(c / 2)] = int(d);
        t.adjacent = t.adjacent && (d == 0 || d == 1);
    }
    for (auto& o : t.offsets) o = (o - t.lo) * 4;
}

// Every band of a render, and each frame of a video, asks for the same columns again.
const ColumnTaps& columnTaps(double q0, double step, long n, const Axis& axis)
{
    return keptPerThread<ColumnTaps>(std::tuple{q0, step, n, axis}, [&](ColumnTaps& t) { makeColumnTaps(q0, step, n, axis, t); });
}

// Ringing limits. Within 0…α where 1 is white; where the taps nearest the sample lie past that
// themselves (a Y'CbCr picture's saturated colours lie outside R'G'B', and clipping them would
// change their luma), widened by as much as they do, so such a colour keeps its value and rings
// no further than it reaches. Within the values of two taps: in linear light, where ringing under
// a highlight would draw a dark outline round it.

// How far the nearest taps lie below 0 (`under`, at most 0) and past their alpha (`over`, at
// least 0), channel by channel, taken into the limits as each tap `p` comes.
inline void reachedBy(const float* p, float* under, float* over)
{
    for (int k = 0; k < 4; ++k) under[k] = std::min(under[k], p[k]), over[k] = std::max(over[k], p[k] - p[3]);
}

inline void withinAlpha(float* p, const float* under, const float* over)
{
    const float a = std::clamp(p[3], 0.0f, 1.0f);
    for (int k = 0; k < 4; ++k) p[k] = std::clamp(p[k], under[k], a + over[k]);
}

inline void between(float* p, const float* x, const float* y)
{
    for (int k = 0; k < 4; ++k) p[k] = std::clamp(p[k], std::min(x[k], y[k]), std::max(x[k], y[k]));
}

// `p` limited by the two taps nearest it, then given its share of the pixel.
inline void limited(float* p, const float* x, const float* y, bool linear, float share)
{
    if (linear) {
        between(p, x, y);
    } else {
        float under[4] = {}, over[4] = {};
        reachedBy(x, under, over);
        reachedBy(y, under, over);
        withinAlpha(p, under, over);
    }
    for (int k = 0; k < 4; ++k) p[k] *= share;
}

// out = share · Σ w[k]·rows[k] over `n` floats (whole pixels), the sum in the order of k, limited
// by the rows nearest it.
void down(const float* const* rows, const float* w, long n, bool linear, float share, float* out)
{
    for (long i = 0; i < n; i += 4) {
        float acc[4];
        for (int ch = 0; ch < 4; ++ch) {
            acc[ch] = w[0] * rows[0][i + ch];
            for (long k = 1; k < kTaps; ++k) acc[ch] += w[k] * rows[k][i + ch];
        }
        limited(acc, rows[kNear] + i, rows[kNear + 1] + i, linear, share);
        std::memcpy(out + i, acc, sizeof acc);
    }
}

// Output columns c0…c1−1.
void across(const float* m, const ColumnTaps& taps, long c0, long c1, bool linear, float* dst)
{
    for (long c = c0; c < c1; ++c) {
        const float* p = m + taps.offsets[std::size_t(c)];
        float acc[4];
        for (int ch = 0; ch < 4; ++ch) acc[ch] = taps.weight(c, 0) * p[ch];
        for (long k = 1; k < kTaps; ++k)
            for (int ch = 0; ch < 4; ++ch) acc[ch] += taps.weight(c, k) * p[k * 4 + ch];
        limited(acc, p + kNear * 4, p + kNear * 4 + 4, linear, taps.share(c));
        std::memcpy(dst + c * 4, acc, sizeof acc);
    }
}

#if defined(TAMRIN_VECTOR_ROWS)
// Each pixel's alpha in all four of its lanes.
TAMRIN_VECTOR_TARGET inline __m256 alphaOf(__m256 v) { return _mm256_permute_ps(v, _MM_SHUFFLE(3, 3, 3, 3)); }
TAMRIN_VECTOR_TARGET inline __m128 alphaOf(__m128 v) { return _mm_permute_ps(v, _MM_SHUFFLE(3, 3, 3, 3)); }

// `limited` on two pixels at once, before their share.
TAMRIN_VECTOR_TARGET inline __m256 limited8(__m256 acc, __m256 x, __m256 y, bool linear)
{
    if (linear) return _mm256_min_ps(_mm256_max_ps(acc, _mm256_min_ps(x, y)), _mm256_max_ps(x, y));
    const __m256 zero = _mm256_setzero_ps();
    const __m256 under = _mm256_min_ps(zero, _mm256_min_ps(x, y));
    const __m256 over =
        _mm256_max_ps(zero, _mm256_max_ps(_mm256_sub_ps(x, alphaOf(x)), _mm256_sub_ps(y, alphaOf(y))));
    const __m256 alpha = _mm256_min_ps(_mm256_max_ps(alphaOf(acc), zero), _mm256_set1_ps(1.0f));
    return _mm256_min_ps(_mm256_max_ps(acc, under), _mm256_add_ps(alpha, over));
}

TAMRIN_VECTOR_TARGET void downVector(const float* const* rows, const float* w, long n, bool linear, float share, float* out)
{
    __m256 wk[kTaps];
    for (long k = 0; k < kTaps; ++k) wk[k] = _mm256_set1_ps(w[k]);
    const __m256 s = _mm256_set1_ps(share);
    long i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 acc = _mm256_mul_ps(wk[0], _mm256_loadu_ps(rows[0] + i));
        for (long k = 1; k < kTaps; ++k) acc = _mm256_fmadd_ps(wk[k], _mm256_loadu_ps(rows[k] + i), acc);
        acc = limited8(acc, _mm256_loadu_ps(rows[kNear] + i), _mm256_loadu_ps(rows[kNear + 1] + i), linear);
        _mm256_storeu_ps(out + i, _mm256_mul_ps(acc, s));
    }
    const float* rest[kTaps];
    for (long k = 0; k < kTaps; ++k) rest[k] = rows[k] + i;
    down(rest, w, n - i, linear, share, out + i);
}

// Pairs of output columns, eight floats a pair; two pairs a step, whose chains of taps overlap.
template <bool adjacent, bool linear>
TAMRIN_VECTOR_TARGET void acrossPairs(const float* m, const ColumnTaps& taps, long pairs, float* dst)
{
    const long* offsets = taps.offsets.data();
    const float* weights = taps.weights.data();
    const float* shares = taps.shares.data();
    const int* seconds = taps.seconds.data();
    const __m256i first = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3), onwards = _mm256_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4);
    const auto pair = [&](long p) TAMRIN_VECTOR_TARGET {
        const float* a = m + offsets[2 * p];
        const float* b = m + offsets[2 * p + 1];
        const float* w = weights + p * kTaps * 8;
        // Tap k of both columns: the pixel pair at a, or a's pixel twice.
        const __m256i second = _mm256_add_epi32(first, _mm256_and_si256(onwards, _mm256_set1_epi32(-seconds[p])));
        const auto tap = [&](long k) TAMRIN_VECTOR_TARGET {
            if constexpr (adjacent) return _mm256_permutevar8x32_ps(_mm256_loadu_ps(a + k * 4), second);
            return vectorRows::pair(a + k * 4, b + k * 4);
        };
        __m256 acc = _mm256_mul_ps(tap(0), _mm256_loadu_ps(w));
        for (long k = 1; k < kTaps; ++k) acc = _mm256_fmadd_ps(tap(k), _mm256_loadu_ps(w + k * 8), acc);
        acc = limited8(acc, tap(kNear), tap(kNear + 1), linear);
        return _mm256_mul_ps(acc, _mm256_loadu_ps(shares + p * 8));
    };
    long p = 0;
    for (; p + 2 <= pairs; p += 2) {
        const __m256 x = pair(p), y = pair(p + 1);
        _mm256_storeu_ps(dst + p * 8, x);
        _mm256_storeu_ps(dst + p * 8 + 8, y);
    }
    for (; p < pairs; ++p) _mm256_storeu_ps(dst + p * 8, pair(p));
}

TAMRIN_VECTOR_TARGET void acrossVector(const float* m, const ColumnTaps& taps, long n, bool linear, float* dst)
{
    const long pairs = n / 2;
    if (taps.adjacent)
        linear ? acrossPairs<true, true>(m, taps, pairs, dst) : acrossPairs<true, false>(m, taps, pairs, dst);
    else
        linear ? acrossPairs<false, true>(m, taps, pairs, dst) : acrossPairs<false, false>(m, taps, pairs, dst);
    // The odd last column through the plain loop.
    if (n % 2) across(m, taps, n - 1, n, linear, dst);
}
#endif

// The picture's columns and rows in tap coordinates: rows count down from the top of memory.
Axis columnsOf(const SharpSource& s, double scale)
{
    const long x0 = std::max(s.pixels.x, s.rect.x), x1 = std::min(s.pixels.x + s.pixels.width, s.rect.x + s.rect.width);
    return {x0 - s.rect.x, x1 - 1 - s.rect.x, s.extent.minX() - double(s.rect.x) - 0.5, s.extent.maxX() - double(s.rect.x) - 0.5,
            scale};
}

Axis rowsOf(const SharpSource& s, double scale)
{
    const long y0 = std::max(s.pixels.y, s.rect.y), y1 = std::min(s.pixels.top(), s.rect.top());
    return {s.rect.top() - y1, s.rect.top() - 1 - y0, double(s.rect.top()) - s.extent.maxY() - 0.5,
            double(s.rect.top()) - s.extent.minY() - 0.5, scale};
}

// A scale and shift: each output row blends six source rows over the columns its taps read,
// then each output pixel six neighbours of that blend.
void sampleSeparable(const SharpSource& s, const CGAffineTransform& t, const CGAffineTransform& inv, const Tile& tile,
                     bool linear)
{
    const long n = tile.rect.width;
    const Axis columns = columnsOf(s, std::abs(t.a)), rows = rowsOf(s, std::abs(t.d));
    const ColumnTaps& cols = columnTaps(inv.a * (tile.rect.x + 0.5) + inv.tx - 0.5 - double(s.rect.x), inv.a, n, columns);
    // The blended row: the picture's columns under the taps, its edge columns carried on beyond.
    const long inLo = std::max(cols.lo, columns.first), inHi = std::min(cols.hi + 1, columns.last + 1);
    if (inHi <= inLo || rows.last < rows.first) return tile.clear();
    ScratchTile blended({0, 0, cols.hi + 1 - cols.lo, 1});
    float* m = blended.tile().data;
    float* inside = m + (inLo - cols.lo) * 4;
    const long count = inHi - inLo;
#if defined(TAMRIN_VECTOR_ROWS)
    const bool vector = vectorRows::enabled();
#endif
    for (long r = 0; r < tile.rect.height; ++r) {
        float* dst = tile.row(r);
        const double py = double(tile.rect.top()) - double(r) - 0.5;
        const double q = double(s.rect.top()) - 0.5 - (inv.d * py + inv.ty);
        const float share = rows.cover(q);
        if (!(share > 0)) {
            std::fill(dst, dst + n * 4, 0.0f);
            continue;
        }
        float wy[kTaps];
        const long first = lanczosTaps(q, wy);
        const float* taps[kTaps];
        for (long k = 0; k < kTaps; ++k) {
            const long j = std::clamp(first + k, rows.first, rows.last);
            taps[k] = reinterpret_cast<const float*>(s.base + std::size_t(j) * s.bytesPerRow) + inLo * 4;
        }
#if defined(TAMRIN_VECTOR_ROWS)
        if (vector)
            downVector(taps, wy, count * 4, linear, share, inside);
        else
#endif
            down(taps, wy, count * 4, linear, share, inside);
        for (float* p = m; p < inside; p += 4) std::memcpy(p, inside, 16);
        const float* last = inside + (count - 1) * 4;
        for (float* p = inside + count * 4; p < m + (cols.hi + 1 - cols.lo) * 4; p += 4) std::memcpy(p, last, 16);
#if defined(TAMRIN_VECTOR_ROWS)
        if (vector) {
            acrossVector(m, cols, n, linear, dst);
            continue;
        }
#endif
        across(m, cols, 0, n, linear, dst);
    }
}

// Catmull-Rom weights of the taps i0 − 1 … i0 + 2 of a sample at i0 + f.
void catmullRom(float f, float* w)
{
    const float f2 = f * f, f3 = f2 * f;
    w[0] = 0.5f * (-f3 + 2 * f2 - f);
    w[1] = 0.5f * (3 * f3 - 5 * f2 + 2);
    w[2] = 0.5f * (-3 * f3 + 4 * f2 + f);
    w[3] = 1.0f - ((w[0] + w[1]) + w[2]);
}

// One pixel from its 4 × 4 taps `p` (rows of four) and their weights: each row across, then the
// four rows down.
void blend16(const float* const* p, const float* wx, const float* wy, bool linear, float share, float* out)
{
    float acc[4];
    for (long y = 0; y < 4; ++y) {
        float row[4];
        for (int ch = 0; ch < 4; ++ch) row[ch] = wx[0] * p[y * 4][ch];
        for (long x = 1; x < 4; ++x)
            for (int ch = 0; ch < 4; ++ch) row[ch] += wx[x] * p[y * 4 + x][ch];
        for (int ch = 0; ch < 4; ++ch) acc[ch] = y == 0 ? wy[0] * row[ch] : acc[ch] + wy[y] * row[ch];
    }
    // Limited by the four pixels around the sample.
    const float* nearest[4] = {p[5], p[6], p[9], p[10]};
    if (linear) {
        float lo[4], hi[4];
        for (int ch = 0; ch < 4; ++ch) {
            lo[ch] = hi[ch] = nearest[0][ch];
            for (const float* q : nearest) lo[ch] = std::min(lo[ch], q[ch]), hi[ch] = std::max(hi[ch], q[ch]);
        }
        between(acc, lo, hi);
    } else {
        float under[4] = {}, over[4] = {};
        for (const float* q : nearest) reachedBy(q, under, over);
        withinAlpha(acc, under, over);
    }
    for (int ch = 0; ch < 4; ++ch) out[ch] = acc[ch] * share;
}

#if defined(TAMRIN_VECTOR_ROWS)
// The same where all 16 taps are the picture's own: four pixels a row from `corner`, rows
// `bytesPerRow` apart.
TAMRIN_VECTOR_TARGET void blend16Vector(const unsigned char* corner, std::size_t bytesPerRow, const float* wx,
                                        const float* wy, bool linear, float share, float* out)
{
    const auto at = [&](long x, long y) { return reinterpret_cast<const float*>(corner + std::size_t(y) * bytesPerRow) + x * 4; };
    __m128 acc = _mm_setzero_ps();
    for (long y = 0; y < 4; ++y) {
        const float* p = at(0, y);
        __m128 row = _mm_mul_ps(_mm_loadu_ps(p), _mm_set1_ps(wx[0]));
        for (long x = 1; x < 4; ++x) row = _mm_fmadd_ps(_mm_loadu_ps(p + x * 4), _mm_set1_ps(wx[x]), row);
        acc = y == 0 ? _mm_mul_ps(row, _mm_set1_ps(wy[0])) : _mm_fmadd_ps(row, _mm_set1_ps(wy[y]), acc);
    }
    const __m128 a = _mm_loadu_ps(at(1, 1)), b = _mm_loadu_ps(at(2, 1)), c = _mm_loadu_ps(at(1, 2)), d = _mm_loadu_ps(at(2, 2));
    if (linear) {
        const __m128 lo = _mm_min_ps(_mm_min_ps(a, b), _mm_min_ps(c, d)), hi = _mm_max_ps(_mm_max_ps(a, b), _mm_max_ps(c, d));
        acc = _mm_min_ps(_mm_max_ps(acc, lo), hi);
    } else {
        const __m128 zero = _mm_setzero_ps();
        const __m128 under = _mm_min_ps(zero, _mm_min_ps(_mm_min_ps(a, b), _mm_min_ps(c, d)));
        const __m128 over = _mm_max_ps(zero, _mm_max_ps(_mm_max_ps(_mm_sub_ps(a, alphaOf(a)), _mm_sub_ps(b, alphaOf(b))),
                                                        _mm_max_ps(_mm_sub_ps(c, alphaOf(c)), _mm_sub_ps(d, alphaOf(d)))));
        const __m128 alpha = _mm_min_ps(_mm_max_ps(alphaOf(acc), zero), _mm_set1_ps(1.0f));
        acc = _mm_min_ps(_mm_max_ps(acc, under), _mm_add_ps(alpha, over));
    }
    _mm_storeu_ps(out, _mm_mul_ps(acc, _mm_set1_ps(share)));
}
#endif

// Any other transform: 4 × 4 taps at each pixel.
void sampleTurned(const SharpSource& s, const CGAffineTransform& t, const CGAffineTransform& inv, const Tile& tile,
                  bool linear)
{
    const Axis columns = columnsOf(s, std::hypot(t.a, t.b)), rows = rowsOf(s, std::hypot(t.c, t.d));
    if (columns.last < columns.first || rows.last < rows.first) return tile.clear();
    const double du = inv.a, dv = -inv.b;
    const auto pixel = [&](long i, long j) {
        return reinterpret_cast<const float*>(s.base + std::size_t(j) * s.bytesPerRow) + i * 4;
    };
#if defined(TAMRIN_VECTOR_ROWS)
    const bool vector = vectorRows::enabled();
#endif
    for (long r = 0; r < tile.rect.height; ++r) {
        const double px = tile.rect.x + 0.5, py = double(tile.rect.top()) - double(r) - 0.5;
        const double u0 = inv.a * px + inv.c * py + inv.tx - 0.5 - double(s.rect.x);
        const double v0 = double(s.rect.top()) - 0.5 - (inv.b * px + inv.d * py + inv.ty);
        float* dst = tile.row(r);
        for (long c = 0; c < tile.rect.width; ++c, dst += 4) {
            const double u = u0 + du * double(c), v = v0 + dv * double(c);
            const float share = columns.cover(u) * rows.cover(v);
            if (!(share > 0)) {
                std::fill(dst, dst + 4, 0.0f);
                continue;
            }
            const long i0 = long(std::floor(u)), j0 = long(std::floor(v));
            // Turned rows walk the source diagonally, which hardware prefetchers miss.
            constexpr double kAhead = 12;
            const long pi = long(u + du * kAhead), pj = long(v + dv * kAhead);
            if (pi >= columns.first && pj > rows.first && pi <= columns.last && pj + 2 <= rows.last) {
                for (long k = -1; k <= 2; ++k) __builtin_prefetch(pixel(pi, pj + k));
            }
            float wx[4], wy[4];
            catmullRom(float(u - double(i0)), wx);
            catmullRom(float(v - double(j0)), wy);
#if defined(TAMRIN_VECTOR_ROWS)
            if (vector && i0 > columns.first && j0 > rows.first && i0 + 2 <= columns.last && j0 + 2 <= rows.last) {
                blend16Vector(reinterpret_cast<const unsigned char*>(pixel(i0 - 1, j0 - 1)), s.bytesPerRow, wx, wy, linear, share,
                              dst);
                continue;
            }
#endif
            const float* p[16];
            for (long y = 0; y < 4; ++y)
                for (long x = 0; x < 4; ++x)
                    p[y * 4 + x] = pixel(std::clamp(i0 - 1 + x, columns.first, columns.last),
                                         std::clamp(j0 - 1 + y, rows.first, rows.last));
            blend16(p, wx, wy, linear, share, dst);
        }
    }
}

} // namespace

void sampleSharp(const SharpSource& source, const CGAffineTransform& t, const Tile& tile, bool linearSpace)
{
    const CGAffineTransform inv = t.inverted();
    if (inv.b == 0 && inv.c == 0) return sampleSeparable(source, t, inv, tile, linearSpace);
    sampleTurned(source, t, inv, tile, linearSpace);
}

} // namespace platform::imaging
