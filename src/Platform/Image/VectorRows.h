#pragma once

// Row kernels in two forms: the plain loop, and one for the 256-bit vector units of x86-64
// machines with AVX2 and FMA, eight pixels at a time. The vector form is picked per row at run
// time, so the program still runs on machines without those units; it computes the same
// formulas, so both forms agree to float rounding.

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define TAMRIN_VECTOR_ROWS 1
// Marks a function (or lambda, after its parameters) compiled for the vector units.
#define TAMRIN_VECTOR_TARGET __attribute__((target("avx2,fma")))
#endif

namespace platform::vectorRows {

// Whether kernels take their vector form: the processor has the units and it is not switched off.
bool enabled();

// Switches the vector forms off, or back on where the processor has them. For comparing the two
// forms; the switch is process-wide.
void setEnabled(bool on);

#if defined(TAMRIN_VECTOR_ROWS)

// Eight pixels as planes.
struct Pixels8 {
    __m256 r, g, b, a;
};

// Two pixels as the low and high halves of one register.
TAMRIN_VECTOR_TARGET inline __m256 pair(const float* lo, const float* hi)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
}

// Eight interleaved RGBA pixels into planes, lane i holding pixel i.
TAMRIN_VECTOR_TARGET inline Pixels8 load8(const float* px)
{
    const __m256 m0 = pair(px, px + 16), m1 = pair(px + 4, px + 20), m2 = pair(px + 8, px + 24),
                 m3 = pair(px + 12, px + 28);
    const __m256 t0 = _mm256_unpacklo_ps(m0, m1), t1 = _mm256_unpacklo_ps(m2, m3);
    const __m256 t2 = _mm256_unpackhi_ps(m0, m1), t3 = _mm256_unpackhi_ps(m2, m3);
    return {_mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2)),
            _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2))};
}

// The planes back as eight interleaved pixels.
TAMRIN_VECTOR_TARGET inline void store8(float* px, const Pixels8& p)
{
    const __m256 t0 = _mm256_unpacklo_ps(p.r, p.g), t1 = _mm256_unpackhi_ps(p.r, p.g);
    const __m256 t2 = _mm256_unpacklo_ps(p.b, p.a), t3 = _mm256_unpackhi_ps(p.b, p.a);
    const __m256 m0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)), m1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 m2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)), m3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    _mm_storeu_ps(px, _mm256_castps256_ps128(m0));
    _mm_storeu_ps(px + 4, _mm256_castps256_ps128(m1));
    _mm_storeu_ps(px + 8, _mm256_castps256_ps128(m2));
    _mm_storeu_ps(px + 12, _mm256_castps256_ps128(m3));
    _mm_storeu_ps(px + 16, _mm256_extractf128_ps(m0, 1));
    _mm_storeu_ps(px + 20, _mm256_extractf128_ps(m1, 1));
    _mm_storeu_ps(px + 24, _mm256_extractf128_ps(m2, 1));
    _mm_storeu_ps(px + 28, _mm256_extractf128_ps(m3, 1));
}

// How a kernel sees straight colour. `divide`: C = P/α; `reciprocal`: C = P·(1/α). Either way
// the result is premultiplied by α again, pixels with α ≤ 0 (or NaN) keep their values, and α
// itself is never changed; at α = 1 both are exact, so opaque pixels reach the kernel as they are.
enum class Straight { divide, reciprocal };

// Whether all eight pixels are opaque.
TAMRIN_VECTOR_TARGET inline bool opaque8(const Pixels8& p)
{
    return _mm256_movemask_ps(_mm256_cmp_ps(p.a, _mm256_set1_ps(1.0f), _CMP_EQ_OQ)) == 0xFF;
}

// Runs `kernel(Pixels8&)` on the straight colour of the eight pixels at `p`, in place.
template <Straight mode, class Kernel>
TAMRIN_VECTOR_TARGET inline void straight8(float* p, Kernel&& kernel)
{
    const Pixels8 in = load8(p);
    if (opaque8(in)) {
        // Opaque, as video is: the colour is the pixel (P/1 and C·1 are exact).
        Pixels8 c = in;
        kernel(c);
        c.a = in.a;
        store8(p, c);
        return;
    }
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 live = _mm256_cmp_ps(in.a, zero, _CMP_GT_OQ);
    Pixels8 c = in;
    if constexpr (mode == Straight::divide) {
        c.r = _mm256_div_ps(in.r, in.a), c.g = _mm256_div_ps(in.g, in.a), c.b = _mm256_div_ps(in.b, in.a);
    } else {
        const __m256 inv = _mm256_div_ps(one, in.a);
        c.r = _mm256_mul_ps(in.r, inv), c.g = _mm256_mul_ps(in.g, inv), c.b = _mm256_mul_ps(in.b, inv);
    }
    // Keeps transparent lanes finite for the kernel; their results are dropped below.
    c.r = _mm256_and_ps(c.r, live), c.g = _mm256_and_ps(c.g, live), c.b = _mm256_and_ps(c.b, live);
    kernel(c);
    Pixels8 out = in;
    out.r = _mm256_blendv_ps(in.r, _mm256_mul_ps(c.r, in.a), live);
    out.g = _mm256_blendv_ps(in.g, _mm256_mul_ps(c.g, in.a), live);
    out.b = _mm256_blendv_ps(in.b, _mm256_mul_ps(c.b, in.a), live);
    store8(p, out);
}

// Runs `group(float*)` on each group of eight pixels of the run; a last group of fewer goes
// through a padded copy (the padding is transparent black, which kernels keep as it is).
template <class Group>
TAMRIN_VECTOR_TARGET inline void forEachGroup8(float* px, long count, Group&& group)
{
    long i = 0;
    for (; i + 8 <= count; i += 8) group(px + i * 4);
    if (const long rest = count - i; rest > 0) {
        float tail[32] = {};
        std::memcpy(tail, px + i * 4, sizeof(float) * 4 * std::size_t(rest));
        group(tail);
        std::memcpy(px + i * 4, tail, sizeof(float) * 4 * std::size_t(rest));
    }
}

// Runs `kernel(Pixels8&)` on the straight colour of every pixel of the run, eight at a time.
template <Straight mode, class Kernel>
TAMRIN_VECTOR_TARGET inline void forEachStraight8(float* px, long count, Kernel&& kernel)
{
    forEachGroup8(px, count, [&](float* p) TAMRIN_VECTOR_TARGET { straight8<mode>(p, kernel); });
}

#endif

} // namespace platform::vectorRows
