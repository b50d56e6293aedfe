#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/Image/VectorRows.h"

namespace platform {

// A smooth curve sampled at 2^bits points in each octave of its argument, read back by linear
// interpolation between neighbours. The float's exponent and top mantissa bits index the samples,
// so the spacing follows the argument's scale and steep curves near zero (PQ, powers) stay exact
// enough. Zero reads the curve's value there, kept aside (black is common); other arguments outside
// [2^lowestExponent, 2^highestExponent) — negatives, NaN, the far tails — go to the curve itself.
class CurveTable {
public:
    using Curve = double (*)(double);

    CurveTable(Curve curve, int lowestExponent, int highestExponent, int bits);

    float operator()(float x) const
    {
        std::uint32_t b;
        std::memcpy(&b, &x, sizeof b);
        const std::uint32_t offset = b - first_; // wraps for arguments below the table
        if (offset >= span_) return (b & zeroMask_) == 0 ? atZero_ : static_cast<float>(curve_(x));
        const std::uint32_t i = offset >> shift_;
        const float t = static_cast<float>(offset & mask_) * fractionScale_;
        const float a = samples_[i];
        return a + (samples_[i + 1] - a) * t;
    }

#if defined(TAMRIN_VECTOR_ROWS)
    // Eight arguments at once; the same samples and interpolation.
    TAMRIN_VECTOR_TARGET __m256 operator()(__m256 x) const
    {
        const __m256i sign = _mm256_set1_epi32(int(0x80000000u));
        const __m256i offset = _mm256_sub_epi32(_mm256_castps_si256(x), _mm256_set1_epi32(int(first_)));
        // An unsigned offset < span, as a signed comparison with both sides' top bits flipped.
        const __m256i inside =
            _mm256_cmpgt_epi32(_mm256_set1_epi32(int(span_ ^ 0x80000000u)), _mm256_xor_si256(offset, sign));
        const __m256i safe = _mm256_and_si256(offset, inside);
        const __m256i index = _mm256_srl_epi32(safe, _mm_cvtsi32_si128(shift_));
        const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(safe, _mm256_set1_epi32(int(mask_)))),
                                       _mm256_set1_ps(fractionScale_));
        // Plain loads: vector gathers are slow on processors with the gather-sampling fix. Each
        // lane's two neighbouring samples come in one load, and are then sorted into a and b.
        alignas(32) std::int32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
        const float* s = samples_.data();
        auto pairs = [s](std::int32_t i, std::int32_t j) TAMRIN_VECTOR_TARGET {
            const __m128 low = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(s + i)));
            return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(s + j));
        };
        const __m128 p01 = pairs(at[0], at[1]), p23 = pairs(at[2], at[3]);
        const __m128 p45 = pairs(at[4], at[5]), p67 = pairs(at[6], at[7]);
        const __m256 a = _mm256_set_m128(_mm_shuffle_ps(p45, p67, _MM_SHUFFLE(2, 0, 2, 0)),
                                         _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256 b = _mm256_set_m128(_mm_shuffle_ps(p45, p67, _MM_SHUFFLE(3, 1, 3, 1)),
                                         _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)));
        __m256 out = _mm256_fmadd_ps(_mm256_sub_ps(b, a), t, a);
        const int lanesInside = _mm256_movemask_ps(_mm256_castsi256_ps(inside));
        if (lanesInside == 0xFF) return out;
        const __m256i zero = _mm256_cmpeq_epi32(
            _mm256_and_si256(_mm256_castps_si256(x), _mm256_set1_epi32(int(zeroMask_))), _mm256_setzero_si256());
        out = _mm256_blendv_ps(out, _mm256_set1_ps(atZero_), _mm256_castsi256_ps(zero));
        const int lanesKnown = lanesInside | _mm256_movemask_ps(_mm256_castsi256_ps(zero));
        if (lanesKnown == 0xFF) return out;
        alignas(32) float in[8], result[8];
        _mm256_store_ps(in, x);
        _mm256_store_ps(result, out);
        for (int lane = 0; lane < 8; ++lane)
            if (!(lanesKnown & (1 << lane))) result[lane] = static_cast<float>(curve_(in[lane]));
        return _mm256_load_ps(result);
    }
#endif

private:
    Curve curve_;
    std::uint32_t first_;
    std::uint32_t span_;
    int shift_;
    std::uint32_t mask_;
    float fractionScale_;
    float atZero_;
    std::uint32_t zeroMask_; // the bits that must be clear for the kept value: -0 too where the curve agrees
    std::vector<float> samples_;
};

} // namespace platform
