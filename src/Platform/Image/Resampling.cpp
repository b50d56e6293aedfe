#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Platform/Image/ImageNode.h"
#include "Platform/Image/KernelSampling.h"
#include "Platform/Image/VectorRows.h"

// Affine resampling on premultiplied pixels (bilinear, transparent outside the input, or sharp),
// Lanczos scaling and separable blurs.

namespace platform::imaging {

namespace {

// Whole pixels covering a box, grown by `pad`, and never beyond the input's pixels grown by `pad`.
PixelRect coveringPixels(const CGRect& box, long pad, const CGRect& inputExtent)
{
    const double far = 1 << 30;
    auto lo = [&](double v) { return static_cast<long>(std::floor(std::clamp(v, -far, far))) - pad; };
    auto hi = [&](double v) { return static_cast<long>(std::ceil(std::clamp(v, -far, far))) + pad; };
    const PixelRect r{lo(box.minX()), lo(box.minY()), hi(box.maxX()) - lo(box.minX()), hi(box.maxY()) - lo(box.minY())};
    const PixelRect input = pixelsOf(inputExtent);
    if (input.isEmpty()) return {};
    return r.intersected(input.outset(pad));
}

class TransformNode final : public Node {
public:
    // The input's reach, in rows of the output, and the rows either side a tap reads.
    TransformNode(NodePtr input, const CGAffineTransform& t, bool sharp)
        : Node(input->extent.applying(t), long(std::ceil(double(input->reach) * (std::abs(t.b) + std::abs(t.d)))) +
                                              (sharp ? sharpTapReach(t.inverted()) : 1)),
          input_(std::move(input)), t_(t), inv_(t.inverted())
    {
        integerShift_ = t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == std::floor(t.tx) &&
                        t.ty == std::floor(t.ty);
        // Scales and shifts whose rows read at most two source pixels per output pixel.
        axisAligned_ = inv_.b == 0 && inv_.c == 0 && inv_.a != 0 && std::abs(inv_.a) <= 2;
        // Quarter turns and flips by whole pixels (a clip's track orientation) take every pixel
        // centre to a pixel centre: each output pixel is one source pixel.
        const auto unit = [](double v) { return v == 0 || v == 1 || v == -1; };
        exactTurn_ = !integerShift_ && unit(inv_.a) && unit(inv_.b) && unit(inv_.c) && unit(inv_.d) &&
                     std::abs(inv_.a * inv_.d - inv_.b * inv_.c) == 1 && inv_.tx == std::floor(inv_.tx) &&
                     inv_.ty == std::floor(inv_.ty);
        // Both of those copy pixels whatever the kernel.
        sharp_ = sharp && !integerShift_ && !exactTurn_;
        tapReach_ = exactTurn_ ? 0 : sharp_ ? sharpTapReach(inv_) : 1;
    }

protected:
    void renderInside(const RenderState& state, const Tile& tile) const override
    {
        if (integerShift_) {
            Tile shifted = tile;
            shifted.rect.x -= static_cast<long>(t_.tx);
            shifted.rect.y -= static_cast<long>(t_.ty);
            input_->render(state, shifted);
            return;
        }
        const CGRect out = CGRectMake(double(tile.rect.x), double(tile.rect.y), double(tile.rect.width),
                                      double(tile.rect.height));
        // An exact turn reads no neighbours.
        PixelRect roi = coveringPixels(out.applying(inv_), tapReach_, input_->extent);
        if (roi.isEmpty()) {
            tile.clear();
            return;
        }
        // Read a source already in memory in place; render anything else into scratch first. The
        // sharp taps read floats: 8-bit pixels are widened once into scratch.
        const auto direct = input_->directPixels(state);
        if (sharp_) {
            const bool linear = state.workingSpace.isLinear();
            const PixelRect pixels = pixelsOf(input_->extent);
            if (direct && !direct->is8Bit)
                return sampleSharp({direct->base, direct->bytesPerRow, direct->rect, pixels, input_->extent}, t_, tile, linear);
            return withInput(state, roi, tile, [&](const Tile& s) {
                sampleSharp({reinterpret_cast<const unsigned char*>(s.data), std::size_t(s.stride) * sizeof(float), s.rect, pixels,
                             input_->extent},
                            t_, tile, linear);
            });
        }
        if (direct) {
            if (direct->is8Bit)
                sample(BGRA8{direct->base, direct->bytesPerRow}, direct->rect, tile);
            else
                sample(Floats{direct->base, direct->bytesPerRow}, direct->rect, tile);
            return;
        }
        withInput(state, roi, tile, [&](const Tile& s) {
            sample(Floats{reinterpret_cast<const unsigned char*>(s.data), std::size_t(s.stride) * sizeof(float)}, s.rect, tile);
        });
    }

    // Where every tap of the rect lies well inside an input that is opaque there, each pixel
    // blends alphas of 1 with weights summing to 1, which is exactly 1.
    bool opaqueInside(const PixelRect& rect) const override
    {
        if (integerShift_)
            return input_->rendersOpaque({rect.x - long(t_.tx), rect.y - long(t_.ty), rect.width, rect.height});
        const CGRect out = CGRectMake(double(rect.x), double(rect.y), double(rect.width), double(rect.height));
        const CGRect box = out.applying(inv_);
        const double far = 1 << 30;
        if (!(std::abs(box.minX()) < far && std::abs(box.minY()) < far && std::abs(box.maxX()) < far && std::abs(box.maxY()) < far))
            return false;
        // A pixel of margin beyond the taps' own reach, for the float rounding of tap positions; an
        // exact turn reads just the pixels it lands on.
        const long margin = exactTurn_ ? 0 : tapReach_ + 1;
        const long x0 = long(std::floor(box.minX())) - margin, y0 = long(std::floor(box.minY())) - margin;
        const long x1 = long(std::ceil(box.maxX())) + margin, y1 = long(std::ceil(box.maxY())) + margin;
        return input_->rendersOpaque({x0, y0, x1 - x0, y1 - y0});
    }

private:
    // `use` given the input's pixels over `roi` rendered into scratch, or, for a band that would
    // render much more than it samples, the whole input rendered once for all bands.
    template <typename Use>
    void withInput(const RenderState& state, const PixelRect& roi, const Tile& tile, Use&& use) const
    {
        if (state.cache && rendersMuchMoreThanItUses(roi, tile.rect)) return use(state.cache->materialized(state, *input_));
        ScratchTile scratch(roi);
        input_->render(state, scratch.tile());
        use(scratch.tile());
    }

    // A turned band covers a tall slanted strip of the input, so its bounding box holds far more
    // than the band samples; then rendering the input once for all bands is cheaper.
    bool rendersMuchMoreThanItUses(const PixelRect& roi, const PixelRect& out) const
    {
        const PixelRect input = pixelsOf(input_->extent);
        if (input.isEmpty() || input.width * input.height > (1L << 24)) return false;
        // The input area the band samples: its own area times the input's pixels per output pixel.
        const double used = double(out.width) * double(out.height) * std::abs(inv_.a * inv_.d - inv_.b * inv_.c);
        return double(roi.width) * double(roi.height) > 3 * used + 4096;
    }

#if defined(__SSE2__)
    static __m128 mix(__m128 p00, __m128 p10, __m128 p01, __m128 p11, float ax, float ay)
    {
        const __m128 x = _mm_set1_ps(ax), y = _mm_set1_ps(ay);
        const __m128 top = _mm_add_ps(p00, _mm_mul_ps(_mm_sub_ps(p10, p00), x));
        const __m128 bottom = _mm_add_ps(p01, _mm_mul_ps(_mm_sub_ps(p11, p01), x));
        return _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), y));
    }
#endif

    // Pixel readers over rows in memory.
    struct Floats {
        const unsigned char* base;
        std::size_t bytesPerRow;
        void load(long i, long j, float* p) const
        {
            std::memcpy(p, base + std::size_t(j) * bytesPerRow + std::size_t(i) * 16, 16);
        }
#if defined(__SSE2__)
        void bilinear(long i, long j, float ax, float ay, float* out) const
        {
            const float* r0 = reinterpret_cast<const float*>(base + std::size_t(j) * bytesPerRow) + i * 4;
            const float* r1 = reinterpret_cast<const float*>(base + std::size_t(j + 1) * bytesPerRow) + i * 4;
            _mm_storeu_ps(out, mix(_mm_loadu_ps(r0), _mm_loadu_ps(r0 + 4), _mm_loadu_ps(r1), _mm_loadu_ps(r1 + 4), ax, ay));
        }
#endif
        // `count` pixels from (i, j), each `di`, `dj` from the one before.
        void loadRun(long i, long j, long di, long dj, long count, float* out) const
        {
            const unsigned char* q = base + std::ptrdiff_t(j) * std::ptrdiff_t(bytesPerRow) + i * 16;
            const std::ptrdiff_t step = dj * std::ptrdiff_t(bytesPerRow) + di * 16;
            for (long k = 0; k < count; ++k, q += step, out += 4) std::memcpy(out, q, 16);
        }
        void prefetch(long i, long j) const
        {
            const unsigned char* q = base + std::size_t(j) * bytesPerRow + std::size_t(i) * 16;
            __builtin_prefetch(q);
            __builtin_prefetch(q + bytesPerRow);
        }
    };
    struct BGRA8 {
        const unsigned char* base;
        std::size_t bytesPerRow;
        void load(long i, long j, float* p) const
        {
            constexpr float s = 1.0f / 255.0f;
            const unsigned char* q = base + std::size_t(j) * bytesPerRow + std::size_t(i) * 4;
            p[0] = q[2] * s, p[1] = q[1] * s, p[2] = q[0] * s, p[3] = q[3] * s;
        }
#if defined(__SSE2__)
        void bilinear(long i, long j, float ax, float ay, float* out) const
        {
            // Two neighbouring pixels per row in one load, widened to floats.
            const __m128i zero = _mm_setzero_si128();
            auto pair = [&](long row) {
                std::uint64_t bytes;
                std::memcpy(&bytes, base + std::size_t(row) * bytesPerRow + std::size_t(i) * 4, 8);
                const __m128i wide = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(bytes)), zero);
                return std::pair{_mm_cvtepi32_ps(_mm_unpacklo_epi16(wide, zero)), _mm_cvtepi32_ps(_mm_unpackhi_epi16(wide, zero))};
            };
            const auto [a, b] = pair(j);
            const auto [c, d] = pair(j + 1);
            // B, G, R, A → R, G, B, A, and 0…255 → 0…1.
            const __m128 bgra = _mm_mul_ps(mix(a, b, c, d, ax, ay), _mm_set1_ps(1.0f / 255.0f));
            _mm_storeu_ps(out, _mm_shuffle_ps(bgra, bgra, _MM_SHUFFLE(3, 0, 1, 2)));
        }
#endif
        void loadRun(long i, long j, long di, long dj, long count, float* out) const
        {
            for (long k = 0; k < count; ++k, i += di, j += dj, out += 4) load(i, j, out);
        }
        void prefetch(long i, long j) const
        {
            const unsigned char* q = base + std::size_t(j) * bytesPerRow + std::size_t(i) * 4;
            __builtin_prefetch(q);
            __builtin_prefetch(q + bytesPerRow);
        }
    };

    // Bilinear taps of the pixels of `roi` (row 0 its top) at each output pixel centre; taps
    // outside are transparent.
    template <typename Reader>
    void sample(const Reader& s, const PixelRect& roi, const Tile& tile) const
    {
        if (exactTurn_) return copyTurned(s, roi, tile);
#if defined(TAMRIN_VECTOR_ROWS)
        if (axisAligned_ && vectorRows::enabled()) return sampleAxisAligned(s, roi, tile);
#endif
        const long w = roi.width, h = roi.height;
        const float du = float(inv_.a), dv = float(-inv_.b);
        for (long r = 0; r < tile.rect.height; ++r) {
            const double px = tile.rect.x + 0.5, py = tile.rect.top() - r - 0.5;
            const float u0 = float(inv_.a * px + inv_.c * py + inv_.tx - 0.5 - roi.x);
            const float v0 = float(roi.top() - 0.5 - (inv_.b * px + inv_.d * py + inv_.ty));
            float* dst = tile.row(r);
            for (long c = 0; c < tile.rect.width; ++c, dst += 4) {
                const float u = u0 + du * float(c), v = v0 + dv * float(c);
                // Turned rows walk the source diagonally, which hardware prefetchers miss: ask
                // for the taps a few pixels ahead.
                constexpr long ahead = 12;
                const float pu = u + du * ahead, pv = v + dv * ahead;
                if (pu >= 0 && pv >= 0 && pu < float(w - 1) && pv < float(h - 1)) s.prefetch(long(pu), long(pv));
                tap(s, w, h, u, v, dst);
            }
        }
    }

    // The pixels of an exact turn, in blocks whose source pixels stay in the cache: a turned row
    // walks a source column. The same values the bilinear taps give there (weights of 0 and 1).
    template <typename Reader>
    void copyTurned(const Reader& s, const PixelRect& roi, const Tile& tile) const
    {
        // The source pixel (column i, row j from the top of `roi`) of output column c, row r.
        const double px = tile.rect.x + 0.5, py = tile.rect.top() - 0.5;
        const long i00 = std::lround(inv_.a * px + inv_.c * py + inv_.tx - 0.5 - double(roi.x));
        const long j00 = std::lround(double(roi.top()) - 0.5 - (inv_.b * px + inv_.d * py + inv_.ty));
        const long ic = long(inv_.a), jc = -long(inv_.b), ir = -long(inv_.c), jr = long(inv_.d);
        // The columns c (from 0) at which start + step·c lies in 0…n−1.
        const auto within = [](long start, long step, long n, long& lo, long& hi) {
            if (step == 0) {
                if (start < 0 || start >= n) hi = lo;
            } else if (step > 0) {
                lo = std::max(lo, -start), hi = std::min(hi, n - start);
            } else {
                lo = std::max(lo, start - n + 1), hi = std::min(hi, start + 1);
            }
        };
        constexpr long block = 32;
        for (long r0 = 0; r0 < tile.rect.height; r0 += block) {
            const long r1 = std::min(r0 + block, tile.rect.height);
            for (long c0 = 0; c0 < tile.rect.width; c0 += block) {
                const long c1 = std::min(c0 + block, tile.rect.width);
                for (long r = r0; r < r1; ++r) {
                    float* dst = tile.row(r);
                    const long i = i00 + r * ir, j = j00 + r * jr;
                    long lo = c0, hi = c1;
                    within(i, ic, roi.width, lo, hi);
                    within(j, jc, roi.height, lo, hi);
                    lo = std::min(lo, c1), hi = std::max(hi, lo);
                    std::fill(dst + 4 * c0, dst + 4 * lo, 0.0f);
                    s.loadRun(i + lo * ic, j + lo * jc, ic, jc, hi - lo, dst + 4 * lo);
                    std::fill(dst + 4 * hi, dst + 4 * c1, 0.0f);
                }
            }
        }
    }

    // The bilinear tap at (u, v) of a w×h source; taps outside are transparent.
    template <typename Reader>
    static void tap(const Reader& s, long w, long h, float u, float v, float* dst)
    {
        if (!(u > -1.0f && v > -1.0f && u < float(w) && v < float(h))) {
            dst[0] = dst[1] = dst[2] = dst[3] = 0;
            return;
        }
        // Truncation is floor here: both are above −1.
        const long i0 = long(u + 1.0f) - 1, j0 = long(v + 1.0f) - 1;
        const float ax = u - float(i0), ay = v - float(j0);
        const bool inside = i0 >= 0 && j0 >= 0 && i0 + 1 < w && j0 + 1 < h;
#if defined(__SSE2__)
        if (inside) {
            s.bilinear(i0, j0, ax, ay, dst);
            return;
        }
#endif
        float p[4][4] = {};
        if (inside) {
            s.load(i0, j0, p[0]), s.load(i0 + 1, j0, p[1]), s.load(i0, j0 + 1, p[2]), s.load(i0 + 1, j0 + 1, p[3]);
        } else {
            for (int k = 0; k < 4; ++k) {
                const long i = i0 + (k & 1), j = j0 + (k >> 1);
                if (i >= 0 && j >= 0 && i < w && j < h) s.load(i, j, p[k]);
            }
        }
        for (int k = 0; k < 4; ++k) {
            const float top = p[0][k] + (p[1][k] - p[0][k]) * ax;
            const float bottom = p[2][k] + (p[3][k] - p[2][k]) * ax;
            dst[k] = top + (bottom - top) * ay;
        }
    }

#if defined(TAMRIN_VECTOR_ROWS)
    // The two source rows j, j+1 over columns first…first+count−1, blended by ay, as RGBA floats.
    TAMRIN_VECTOR_TARGET static void blendRows(const Floats& s, long first, long count, long j, float ay, float* out)
    {
        const float* r0 = reinterpret_cast<const float*>(s.base + std::size_t(j) * s.bytesPerRow) + first * 4;
        const float* r1 = reinterpret_cast<const float*>(s.base + std::size_t(j + 1) * s.bytesPerRow) + first * 4;
        const __m256 y = _mm256_set1_ps(ay);
        const long n = count * 4;
        long k = 0;
        for (; k + 8 <= n; k += 8) {
            const __m256 a = _mm256_loadu_ps(r0 + k), b = _mm256_loadu_ps(r1 + k);
            _mm256_storeu_ps(out + k, _mm256_fmadd_ps(_mm256_sub_ps(b, a), y, a));
        }
        for (; k < n; ++k) out[k] = r0[k] + (r1[k] - r0[k]) * ay;
    }
    TAMRIN_VECTOR_TARGET static void blendRows(const BGRA8& s, long first, long count, long j, float ay, float* out)
    {
        const unsigned char* r0 = s.base + std::size_t(j) * s.bytesPerRow + std::size_t(first) * 4;
        const unsigned char* r1 = s.base + std::size_t(j + 1) * s.bytesPerRow + std::size_t(first) * 4;
        const __m256 y = _mm256_set1_ps(ay), unit = _mm256_set1_ps(1.0f / 255.0f);
        // Two pixels at a time, widened to floats and turned from B, G, R, A to R, G, B, A.
        auto widen = [&](const unsigned char* q) TAMRIN_VECTOR_TARGET {
            const __m256 v = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q))));
            return _mm256_permute_ps(_mm256_mul_ps(v, unit), _MM_SHUFFLE(3, 0, 1, 2));
        };
        long i = 0;
        for (; i + 2 <= count; i += 2) {
            const __m256 a = widen(r0 + i * 4), b = widen(r1 + i * 4);
            _mm256_storeu_ps(out + i * 4, _mm256_fmadd_ps(_mm256_sub_ps(b, a), y, a));
        }
        for (; i < count; ++i) {
            float a[4], b[4];
            s.load(first + i, j, a), s.load(first + i, j + 1, b);
            for (int k = 0; k < 4; ++k) out[i * 4 + k] = a[k] + (b[k] - a[k]) * ay;
        }
    }

    // Output pixels cLo…cHi−1 of one row from the blended source row `m`: column c blends the
    // pixel at m + left[c] (a float offset) and its right neighbour by weights[4c].
    TAMRIN_VECTOR_TARGET static void blendColumns(const float* m, const long* left, const float* weights, long cLo, long cHi,
                                                  float* dst)
    {
        long c = cLo;
        for (; c + 2 <= cHi; c += 2) {
            const float* a = m + left[c];
            const float* b = m + left[c + 1];
            const __m256 l = vectorRows::pair(a, b), r = vectorRows::pair(a + 4, b + 4);
            _mm256_storeu_ps(dst + c * 4, _mm256_fmadd_ps(_mm256_sub_ps(r, l), _mm256_loadu_ps(weights + c * 4), l));
        }
        for (; c < cHi; ++c) {
            const float* a = m + left[c];
            for (int k = 0; k < 4; ++k) dst[c * 4 + k] = a[k] + (a[k + 4] - a[k]) * weights[c * 4 + k];
        }
    }

    // Rows of a scale or shift: every output column reads the same source columns in every row,
    // so each row blends its two source rows once and then each column blends two neighbours of
    // that blend. Pixels whose taps reach outside the source take the general tap. Tap positions
    // are worked out here, outside the vector kernels, so they round exactly as the plain loop's.
    // Left taps (float offsets from `first`) and weights, in four lanes, of the columns of one
    // row; columns cLo…cHi−1 read two source pixels inside, the rest take the general tap.
    struct ColumnTaps {
        std::vector<long> left;
        std::vector<float> weights;
        long cLo = 0, cHi = 0, first = 0, count = 0;
    };

    // Every band of a render, and each frame of a video, asks for the same columns again.
    static const ColumnTaps& columnTaps(float du, float u0, long n, long w)
    {
        return keptPerThread<ColumnTaps>(std::tuple{du, u0, n, w}, [&](ColumnTaps& t) { makeColumnTaps(du, u0, n, w, t); });
    }

    static void makeColumnTaps(float du, float u0, long n, long w, ColumnTaps& t)
    {
        t.left.assign(static_cast<std::size_t>(n), 0);
        t.weights.assign(static_cast<std::size_t>(n) * 4, 0.0f);
        long cLo = n, cHi = 0;
        for (long c = 0; c < n; ++c) {
            const float u = u0 + du * float(c);
            if (!(u > -1.0f && u < float(w))) continue;
            const long i0 = long(u + 1.0f) - 1;
            if (i0 < 0 || i0 + 1 >= w) continue;
            t.left[std::size_t(c)] = i0;
            const float ax = u - float(i0);
            for (int k = 0; k < 4; ++k) t.weights[std::size_t(c * 4 + k)] = ax;
            cLo = std::min(cLo, c), cHi = std::max(cHi, c + 1);
        }
        t.cLo = cLo, t.cHi = cHi, t.first = 0, t.count = 0;
        if (cLo < cHi) {
            t.first = std::min(t.left[std::size_t(cLo)], t.left[std::size_t(cHi - 1)]);
            t.count = std::max(t.left[std::size_t(cLo)], t.left[std::size_t(cHi - 1)]) + 2 - t.first;
            for (long c = cLo; c < cHi; ++c) t.left[std::size_t(c)] = (t.left[std::size_t(c)] - t.first) * 4;
        }
    }

    // Rows of a scale or shift: every output column reads the same source columns in every row,
    // so each row blends its two source rows once and then each column blends two neighbours of
    // that blend. Pixels whose taps reach outside the source take the general tap. Tap positions
    // are worked out here, outside the vector kernels, so they round exactly as the plain loop's.
    template <typename Reader>
    void sampleAxisAligned(const Reader& s, const PixelRect& roi, const Tile& tile) const
    {
        const long w = roi.width, h = roi.height, n = tile.rect.width;
        const float du = float(inv_.a);
        const double px = tile.rect.x + 0.5, py = tile.rect.top() - 0.5;
        const float u0 = float(inv_.a * px + inv_.c * py + inv_.tx - 0.5 - roi.x);
        const ColumnTaps& taps = columnTaps(du, u0, n, w);
        const long cLo = taps.cLo, cHi = taps.cHi, first = taps.first, count = taps.count;
        const long* left = taps.left.data();
        const float* weights = taps.weights.data();
        ScratchTile blendedRow({0, 0, std::max(count, 1L), 1});
        float* m = blendedRow.tile().data;
        for (long r = 0; r < tile.rect.height; ++r) {
            const double rowY = tile.rect.top() - r - 0.5;
            const float v = float(roi.top() - 0.5 - (inv_.b * px + inv_.d * rowY + inv_.ty));
            float* dst = tile.row(r);
            const long j0 = v > -1.0f && v < float(h) ? long(v + 1.0f) - 1 : -1;
            long c = 0;
            if (j0 >= 0 && j0 + 1 < h && cLo < cHi) {
                const float ay = v - float(j0);
                blendRows(s, first, count, j0, ay, m);
                for (; c < cLo; ++c) tap(s, w, h, u0 + du * float(c), v, dst + c * 4);
                blendColumns(m, left, weights, cLo, cHi, dst);
                c = cHi;
            }
            for (; c < n; ++c) tap(s, w, h, u0 + du * float(c), v, dst + c * 4);
        }
    }
#endif

    NodePtr input_;
    CGAffineTransform t_, inv_;
    bool integerShift_ = false;
    bool axisAligned_ = false;
    bool exactTurn_ = false;
    bool sharp_ = false;
    long tapReach_ = 1; // source pixels beyond a sample's own that its taps read
};

// Lanczos-3 weights of one output coordinate: taps first…first+weights.size()−1 (pixel indices).
struct Taps {
    long first = 0;
    std::vector<float> weights;
};

// For output pixel centres at start+0.5, start+1.5, …; a downscale widens the kernel so it
// filters instead of skipping.
std::vector<Taps> lanczosTaps(long start, long count, double scale)
{
    const double f = std::max(1.0, 1.0 / scale);
    const double support = 3.0 * f;
    std::vector<Taps> taps(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
        const double q = (start + i + 0.5) / scale - 0.5;
        const long first = static_cast<long>(std::floor(q - support)) + 1;
        const long last = static_cast<long>(std::ceil(q + support)) - 1;
        auto& t = taps[static_cast<std::size_t>(i)];
        t.first = first;
        double sum = 0;
        for (long j = first; j <= last; ++j) {
            const double w = lanczos3((j - q) / f);
            t.weights.push_back(static_cast<float>(w));
            sum += w;
        }
        if (sum != 0)
            for (auto& w : t.weights) w = static_cast<float>(w / sum);
    }
    return taps;
}

class LanczosNode final : public Node {
public:
    LanczosNode(NodePtr input, double sx, double sy)
        : Node(scaled(input->extent, sx, sy), input->reach + long(std::ceil(3 / std::min(sy, 1.0)))), input_(std::move(input)),
          sx_(sx), sy_(sy)
    {
    }

protected:
    void renderInside(const RenderState& state, const Tile& tile) const override
    {
        const auto cols = lanczosTaps(tile.rect.x, tile.rect.width, sx_);
        const auto rows = lanczosTaps(tile.rect.y, tile.rect.height, sy_); // bottom row first
        const long x0 = cols.front().first, x1 = cols.back().first + long(cols.back().weights.size());
        const long y0 = rows.front().first, y1 = rows.back().first + long(rows.back().weights.size());
        const PixelRect roi{x0, y0, x1 - x0, y1 - y0};
        ScratchTile source(roi);
        input_->render(state, source.tile());
        // Horizontal pass into rows of output width.
        ScratchTile across({tile.rect.x, roi.y, tile.rect.width, roi.height});
        const Tile& s = source.tile();
        const Tile& a = across.tile();
        for (long r = 0; r < roi.height; ++r) {
            const float* src = s.row(r);
            float* dst = a.row(r);
            for (long c = 0; c < tile.rect.width; ++c) {
                const auto& t = cols[static_cast<std::size_t>(c)];
                float acc[4] = {0, 0, 0, 0};
                const float* p = src + (t.first - roi.x) * 4;
                for (std::size_t k = 0; k < t.weights.size(); ++k, p += 4)
                    for (int ch = 0; ch < 4; ++ch) acc[ch] += p[ch] * t.weights[k];
                std::memcpy(dst + c * 4, acc, sizeof acc);
            }
        }
        for (long r = 0; r < tile.rect.height; ++r) {
            const auto& t = rows[static_cast<std::size_t>(tile.rect.height - 1 - r)];
            float* dst = tile.row(r);
            std::memset(dst, 0, sizeof(float) * 4 * tile.rect.width);
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const long y = t.first + long(k);
                const float* src = a.row(roi.top() - 1 - y);
                const float w = t.weights[k];
                for (long i = 0; i < tile.rect.width * 4; ++i) dst[i] += src[i] * w;
            }
        }
    }

private:
    static CGRect scaled(const CGRect& b, double sx, double sy)
    {
        return b.applying(CGAffineTransform::makeScale(sx, sy));
    }

    NodePtr input_;
    double sx_, sy_;
};

class SeparableBlurNode final : public Node {
public:
    SeparableBlurNode(NodePtr input, std::vector<float> weights)
        : Node(input->extent.insetBy(-double(weights.size() - 1), -double(weights.size() - 1)),
               input->reach + long(weights.size()) - 1),
          input_(std::move(input)), w_(std::move(weights))
    {
    }

protected:
    void renderInside(const RenderState& state, const Tile& tile) const override
    {
        const long m = long(w_.size()) - 1;
        const PixelRect roi = tile.rect.outset(m);
        ScratchTile source(roi);
        const Tile& s = source.tile();
        input_->render(state, s);
        ScratchTile across({tile.rect.x, roi.y, tile.rect.width, roi.height});
        const Tile& a = across.tile();
        const long n = tile.rect.width * 4;
        const float* w = w_.data();
        for (long r = 0; r < roi.height; ++r) {
            const float* __restrict src = s.row(r) + m * 4;
            float* __restrict dst = a.row(r);
            for (long i = 0; i < n; ++i) dst[i] = w[0] * src[i];
            for (long k = 1; k <= m; ++k) {
                const float* __restrict lo = src - k * 4;
                const float* __restrict hi = src + k * 4;
                const float wk = w[k];
                for (long i = 0; i < n; ++i) dst[i] += wk * (lo[i] + hi[i]);
            }
        }
        // Vertical pass in column blocks that stay in cache while every output row is made.
        constexpr long kBlock = 64;
        for (long b = 0; b < n; b += kBlock) {
            const long len = std::min(kBlock, n - b);
            for (long r = 0; r < tile.rect.height; ++r) {
                float acc[kBlock];
                const float* centre = a.row(r + m) + b;
                for (long i = 0; i < len; ++i) acc[i] = w[0] * centre[i];
                for (long k = 1; k <= m; ++k) {
                    const float* __restrict lo = centre - k * a.stride;
                    const float* __restrict hi = centre + k * a.stride;
                    const float wk = w[k];
                    for (long i = 0; i < len; ++i) acc[i] += wk * (lo[i] + hi[i]);
                }
                std::memcpy(tile.row(r) + b, acc, sizeof(float) * static_cast<std::size_t>(len));
            }
        }
    }

private:
    NodePtr input_;
    std::vector<float> w_;
};

// Half the size, each pixel the [1 3 3 1]/8 blend of the 4 × 4 pixels around the two by two it
// stands for: every source pixel lands where it lay, on average, whichever of the pair it is, so a
// blur worked out on the result does not shift edges by half a pixel as a plain 2 × 2 mean does.
class HalvingNode final : public Node {
public:
    explicit HalvingNode(NodePtr input)
        : Node(input->extent.applying(CGAffineTransform::makeScale(0.5, 0.5)).insetBy(-0.5, -0.5), input->reach / 2 + 2),
          input_(std::move(input))
    {
    }

protected:
    // In strips of rows: the input (four times the pixels) is held a strip at a time however tall
    // the tile a wide blur asks for, and strips are tall enough that an input reading far around
    // (a blur before this one) recomputes at most half of what it renders.
    void renderInside(const RenderState& state, const Tile& tile) const override
    {
        const long strip = std::max(32L, 2 * input_->reach);
        for (long r = 0; r < tile.rect.height; r += strip) {
            const long rows = std::min(strip, tile.rect.height - r);
            halve(state, tile.sub({tile.rect.x, tile.rect.top() - r - rows, tile.rect.width, rows}));
        }
    }

private:
    void halve(const RenderState& state, const Tile& tile) const
    {
        const PixelRect roi{2 * tile.rect.x - 1, 2 * tile.rect.y - 1, 2 * tile.rect.width + 2, 2 * tile.rect.height + 2};
        ScratchTile source(roi);
        const Tile& s = source.tile();
        input_->render(state, s);
        // Across, into rows of the output's width; then down, two source rows a step.
        ScratchTile across({tile.rect.x, roi.y, tile.rect.width, roi.height});
        const Tile& a = across.tile();
        const long n = tile.rect.width;
        for (long r = 0; r < roi.height; ++r) {
            const float* __restrict src = s.row(r);
            float* __restrict dst = a.row(r);
#if defined(__SSE2__)
            const __m128 outer = _mm_set1_ps(0.125f), inner = _mm_set1_ps(0.375f);
            for (long c = 0; c < n; ++c, src += 8, dst += 4) {
                const __m128 ends = _mm_add_ps(_mm_loadu_ps(src), _mm_loadu_ps(src + 12));
                const __m128 middle = _mm_add_ps(_mm_loadu_ps(src + 4), _mm_loadu_ps(src + 8));
                _mm_storeu_ps(dst, _mm_add_ps(_mm_mul_ps(outer, ends), _mm_mul_ps(inner, middle)));
            }
#else
            for (long c = 0; c < n; ++c, src += 8, dst += 4)
                for (int k = 0; k < 4; ++k) dst[k] = 0.125f * (src[k] + src[k + 12]) + 0.375f * (src[k + 4] + src[k + 8]);
#endif
        }
        for (long r = 0; r < tile.rect.height; ++r) {
            const float* __restrict r0 = a.row(2 * r);
            const float* __restrict r1 = a.row(2 * r + 1);
            const float* __restrict r2 = a.row(2 * r + 2);
            const float* __restrict r3 = a.row(2 * r + 3);
            float* __restrict dst = tile.row(r);
            for (long i = 0; i < n * 4; ++i) dst[i] = 0.125f * (r0[i] + r3[i]) + 0.375f * (r1[i] + r2[i]);
        }
    }

    NodePtr input_;
};

} // namespace

NodePtr makeTransform(NodePtr input, const CGAffineTransform& transform, bool sharp)
{
    return std::make_shared<TransformNode>(std::move(input), transform, sharp);
}

NodePtr makeLanczos(NodePtr input, double scaleX, double scaleY)
{
    return std::make_shared<LanczosNode>(std::move(input), scaleX, scaleY);
}

NodePtr makeHalving(NodePtr input) { return std::make_shared<HalvingNode>(std::move(input)); }

NodePtr makeSeparableBlur(NodePtr input, std::vector<float> weights)
{
    return std::make_shared<SeparableBlurNode>(std::move(input), std::move(weights));
}

} // namespace platform::imaging
