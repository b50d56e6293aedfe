#include "Platform/Image/PixelRows.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Platform/Image/VectorRows.h"
#include "Platform/Media/PixelBuffer.h"

namespace platform::imaging {

bool isReadableFormat(FourCharCode f)
{
    return f == kCVPixelFormatType_32BGRA || f == kCVPixelFormatType_64RGBALE || f == kCVPixelFormatType_64RGBAHalf ||
           f == kCVPixelFormatType_128RGBAFloat;
}

bool isWritableFormat(FourCharCode f) { return isReadableFormat(f); }

std::size_t bytesPerPixel(FourCharCode f)
{
    if (f == kCVPixelFormatType_32BGRA) return 4;
    if (f == kCVPixelFormatType_128RGBAFloat) return 16;
    return 8;
}

float halfToFloat(std::uint16_t h)
{
    const std::uint32_t sign = (h & 0x8000u) << 16;
    std::uint32_t exp = (h >> 10) & 0x1F;
    std::uint32_t mant = h & 0x3FF;
    std::uint32_t bits;
    if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else { // subnormal: normalise
            exp = 127 - 15 + 1;
            while ((mant & 0x400) == 0) {
                mant <<= 1;
                --exp;
            }
            mant &= 0x3FF;
            bits = sign | (exp << 23) | (mant << 13);
        }
    } else if (exp == 31) {
        bits = sign | 0x7F800000u | (mant << 13);
    } else {
        bits = sign | ((exp + 127 - 15) << 23) | (mant << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

std::uint16_t floatToHalf(float f)
{
    std::uint32_t x;
    std::memcpy(&x, &f, 4);
    const std::uint32_t sign = (x >> 16) & 0x8000u;
    const std::uint32_t absx = x & 0x7FFFFFFFu;
    if (absx >= 0x7F800000u) return static_cast<std::uint16_t>(sign | 0x7C00u | (absx > 0x7F800000u ? 0x200u : 0));
    if (absx >= 0x477FF000u) return static_cast<std::uint16_t>(sign | 0x7C00u); // overflow → infinity
    if (absx < 0x38800000u) {                                                    // subnormal or zero
        float a;
        std::memcpy(&a, &absx, 4);
        return static_cast<std::uint16_t>(sign | static_cast<std::uint32_t>(std::nearbyint(a * 16777216.0f)));
    }
    // Round to nearest even on the 13 dropped bits.
    const std::uint32_t rounded = absx + 0xFFFu + ((absx >> 13) & 1u);
    return static_cast<std::uint16_t>(sign | ((rounded - 0x38000000u) >> 13));
}

namespace {
inline float unit(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Clamped to 0…1 (NaN to 0) and rounded to 16-bit little-endian samples: every output frame
// passes through here, so eight at a time.
void writeUnit16(const float* in, std::uint8_t* dst, std::size_t n)
{
    static_assert(std::endian::native == std::endian::little);
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(65535.0f), half = _mm_set1_ps(0.5f);
    const __m128i bias = _mm_set1_epi32(32768), flip = _mm_set1_epi16(static_cast<short>(0x8000));
    auto convert = [&](__m128 v) {
        // min(one, v) keeps a NaN, max(NaN, zero) gives zero.
        const __m128 c = _mm_max_ps(_mm_min_ps(one, v), zero);
        return _mm_sub_epi32(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, scale), half)), bias);
    };
    for (; i + 8 <= n; i += 8) {
        // Signed packing of values shifted by 32768, shifted back by flipping the top bit.
        const __m128i packed = _mm_xor_si128(_mm_packs_epi32(convert(_mm_loadu_ps(in + i)), convert(_mm_loadu_ps(in + i + 4))), flip);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 2), packed);
    }
#endif
    for (; i < n; ++i) {
        const float c = std::max(0.0f, std::min(in[i], 1.0f));
        const auto v = static_cast<std::uint16_t>(static_cast<int>(c * 65535.0f + 0.5f));
        std::memcpy(dst + i * 2, &v, 2);
    }
}
// Clamped to 0…1, scaled to 0…255, rounded and stored B, G, R, A.
void writeBGRA8(const float* in, std::uint8_t* dst, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, in += 4, dst += 4) {
        dst[0] = static_cast<std::uint8_t>(unit(in[2]) * 255.0f + 0.5f);
        dst[1] = static_cast<std::uint8_t>(unit(in[1]) * 255.0f + 0.5f);
        dst[2] = static_cast<std::uint8_t>(unit(in[0]) * 255.0f + 0.5f);
        dst[3] = static_cast<std::uint8_t>(unit(in[3]) * 255.0f + 0.5f);
    }
}

#if defined(TAMRIN_VECTOR_ROWS)
// The same, eight pixels at a time; every 8-bit output frame passes through here.
TAMRIN_VECTOR_TARGET void writeBGRA8Vector(const float* in, std::uint8_t* dst, std::size_t count)
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), scale = _mm256_set1_ps(255.0f),
                 half = _mm256_set1_ps(0.5f);
    auto convert = [&](__m256 v) TAMRIN_VECTOR_TARGET {
        // min(one, v) keeps a NaN, max(NaN, zero) gives zero.
        const __m256 c = _mm256_max_ps(_mm256_min_ps(one, v), zero);
        return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c, scale), half));
    };
    // The pixels stay interleaved: two packs narrow 32 channels to bytes (every value is in
    // 0…255 already, so they never saturate), leaving pixels 0 2 4 6 | 1 3 5 7 in the lanes; one
    // permute puts them in order and a byte shuffle turns R, G, B, A into B, G, R, A.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i swap = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,
                                          2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const float* p = in + i * 4;
        const __m256i p01 = convert(_mm256_loadu_ps(p)), p23 = convert(_mm256_loadu_ps(p + 8));
        const __m256i p45 = convert(_mm256_loadu_ps(p + 16)), p67 = convert(_mm256_loadu_ps(p + 24));
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(p01, p23), _mm256_packus_epi32(p45, p67));
        const __m256i packed = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(bytes, order), swap);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i * 4), packed);
    }
    writeBGRA8(in + i * 4, dst + i * 4, count - i);
}
#endif
} // namespace

void readRow(FourCharCode format, const std::uint8_t* src, float* out, std::size_t count)
{
    if (format == kCVPixelFormatType_128RGBAFloat) {
        std::memcpy(out, src, count * 16);
    } else if (format == kCVPixelFormatType_32BGRA) {
        constexpr float s = 1.0f / 255.0f;
        for (std::size_t i = 0; i < count; ++i, src += 4, out += 4) {
            out[0] = src[2] * s;
            out[1] = src[1] * s;
            out[2] = src[0] * s;
            out[3] = src[3] * s;
        }
    } else if (format == kCVPixelFormatType_64RGBALE) {
        constexpr float s = 1.0f / 65535.0f;
        for (std::size_t i = 0; i < count * 4; ++i, src += 2)
            out[i] = static_cast<float>(src[0] | (src[1] << 8)) * s;
    } else if (format == kCVPixelFormatType_64RGBAHalf) {
        for (std::size_t i = 0; i < count * 4; ++i, src += 2) {
            std::uint16_t h;
            std::memcpy(&h, src, 2);
            out[i] = halfToFloat(h);
        }
    }
}

void writeRow(FourCharCode format, const float* in, std::uint8_t* dst, std::size_t count)
{
    if (format == kCVPixelFormatType_128RGBAFloat) {
        std::memcpy(dst, in, count * 16);
    } else if (format == kCVPixelFormatType_32BGRA) {
#if defined(TAMRIN_VECTOR_ROWS)
        if (vectorRows::enabled()) return writeBGRA8Vector(in, dst, count);
#endif
        writeBGRA8(in, dst, count);
    } else if (format == kCVPixelFormatType_64RGBALE) {
        writeUnit16(in, dst, count * 4);
    } else if (format == kCVPixelFormatType_64RGBAHalf) {
        for (std::size_t i = 0; i < count * 4; ++i, dst += 2) {
            const std::uint16_t h = floatToHalf(in[i]);
            std::memcpy(dst, &h, 2);
        }
    }
}

} // namespace platform::imaging
