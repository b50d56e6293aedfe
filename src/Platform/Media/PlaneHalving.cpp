#include "Platform/Media/PlaneHalving.h"

#include <algorithm>

#include "Platform/Media/ProcessorFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define TAMRIN_HALVING_VECTOR 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::planeHalving {
namespace {

// A zone plate halved so comes out 41 dB from an exact Lanczos-3, with 3.7 codes of false rings
// where it is finer than the half holds (Lanczos 3.2). A plain 2 × 2 mean leaves 21 codes there
// (25 dB); [1 3 3 1]/8 leaves 3.4 but softens what the half does hold (25 dB as well).
constexpr int kTaps[8] = {-2, -4, 9, 29, 29, 9, -4, -2};
constexpr int kReach = 3;  // taps before the pair a half's sample stands for

// Eight rows of samples down into a row of 16-bit sums of the taps (64 times the blend: at most
// 76 · 255, at least −12 · 255), from column `i` on. Each form ends with this loop.
void downFrom(int i, const std::uint8_t* const rows[8], std::int16_t* out, int count) {
  for (; i < count; ++i) {
    int sum = 0;
    for (int r = 0; r < 8; ++r) sum += kTaps[r] * rows[r][i];
    out[i] = static_cast<std::int16_t>(sum);
  }
}

// A row of those sums across into `count` samples, rounded once, from sample `i` on: sample i
// takes from[2i] to from[2i + 7].
void acrossFrom(int i, const std::int16_t* from, std::uint8_t* out, int count) {
  for (; i < count; ++i) {
    int sum = 1 << 11;
    for (int k = 0; k < 8; ++k) sum += kTaps[k] * from[2 * i + k];
    out[i] = static_cast<std::uint8_t>(std::clamp(sum >> 12, 0, 255));
  }
}

// The vector forms: the taps are symmetric, so down they weigh pairs of rows, and `ahead` are the
// rows the next row of the half adds, fetched while this one is worked out; across, eight sums
// from 2i, 2i + 2, 2i + 4 and 2i + 6 hold as pairs two taps each of samples i to i + 3.

// Taps k and k + 1 as the low and high halves of 32 bits, for multiplying pairs of 16-bit sums.
constexpr int tapPair(int k) { return static_cast<int>(static_cast<unsigned>(kTaps[k + 1]) << 16 | (kTaps[k] & 0xffff)); }

// Runs `block(i)` over blocks of `size` from 0 to `count`, a row that does not end on a whole block
// ending with one that overlaps the block before it; the start of what is left for the plain loop.
template <typename Block>
__attribute__((always_inline)) inline int inBlocks(int count, int size, const Block& block) {
  if (count < size) return 0;
  for (int i = 0; i + size <= count; i += size) block(i);
  if (count % size) block(count - size);
  return count;
}

void down(const std::uint8_t* const rows[8], [[maybe_unused]] const std::uint8_t* const ahead[2], std::int16_t* out, int count) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i taps[4];
  for (int k = 0; k < 4; ++k) taps[k] = _mm_set1_epi16(static_cast<std::int16_t>(kTaps[k]));
  i = inBlocks(count, 16, [&](int at) {
    __m128i low = zero, high = zero;
    _mm_prefetch(reinterpret_cast<const char*>(ahead[0] + at), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(ahead[1] + at), _MM_HINT_T0);
    for (int k = 0; k < 4; ++k) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + at));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[7 - k] + at));
      low = _mm_add_epi16(low, _mm_mullo_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)), taps[k]));
      high = _mm_add_epi16(high, _mm_mullo_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)), taps[k]));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 8), high);
  });
#endif
  downFrom(i, rows, out, count);
}

void across(const std::int16_t* from, std::uint8_t* out, int count) {
  int i = 0;
#if defined(__SSE2__)
  __m128i taps[4];
  for (int k = 0; k < 4; ++k) taps[k] = _mm_set1_epi32(tapPair(2 * k));
  const __m128i half = _mm_set1_epi32(1 << 11);
  const auto four = [&](int at) {
    __m128i sum = half;
    for (int k = 0; k < 4; ++k)
      sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * at + 2 * k)), taps[k]));
    return _mm_srai_epi32(sum, 12);
  };
  i = inBlocks(count, 16, [&](int at) {
    const __m128i first = _mm_packs_epi32(four(at), four(at + 4)), second = _mm_packs_epi32(four(at + 8), four(at + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(first, second));
  });
#endif
  acrossFrom(i, from, out, count);
}

#if defined(TAMRIN_HALVING_VECTOR)
#define TAMRIN_AVX2 __attribute__((target("avx2")))

TAMRIN_AVX2 void downVector(const std::uint8_t* const rows[8], const std::uint8_t* const ahead[2], std::int16_t* out, int count) {
  // Samples of a pair of rows side by side, weighed by one tap twice over in signed bytes.
  __m256i taps[4];
  for (int k = 0; k < 4; ++k) taps[k] = _mm256_set1_epi16(static_cast<std::int16_t>((kTaps[k] & 0xff) * 0x101));
  const int i = inBlocks(count, 32, [&](int at) TAMRIN_AVX2 {
    __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    _mm_prefetch(reinterpret_cast<const char*>(ahead[0] + at), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(ahead[1] + at), _MM_HINT_T0);
    for (int k = 0; k < 4; ++k) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + at));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[7 - k] + at));
      low = _mm256_add_epi16(low, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), taps[k]));
      high = _mm256_add_epi16(high, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), taps[k]));
    }
    // Unpacking works within each half of a register: samples 0-7 and 16-23 are low, 8-15 and 24-31 high.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at + 16), _mm256_permute2x128_si256(low, high, 0x31));
  });
  downFrom(i, rows, out, count);
}

TAMRIN_AVX2 void acrossVector(const std::int16_t* from, std::uint8_t* out, int count) {
  __m256i taps[4];
  for (int k = 0; k < 4; ++k) taps[k] = _mm256_set1_epi32(tapPair(2 * k));
  const __m256i half = _mm256_set1_epi32(1 << 11);
  const auto eight = [&](int at) TAMRIN_AVX2 {
    __m256i sum = half;
    for (int k = 0; k < 4; ++k)
      sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 2 * at + 2 * k)), taps[k]));
    return _mm256_srai_epi32(sum, 12);
  };
  // Packing works within each half of a register too: the last step puts the groups of four back in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const int i = inBlocks(count, 32, [&](int at) TAMRIN_AVX2 {
    const __m256i first = _mm256_packs_epi32(eight(at), eight(at + 8)), second = _mm256_packs_epi32(eight(at + 16), eight(at + 24));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at),
                        _mm256_permutevar8x32_epi32(_mm256_packus_epi16(first, second), order));
  });
  acrossFrom(i, from, out, count);
}
#else
constexpr auto downVector = down;
constexpr auto acrossVector = across;
#endif

}  // namespace

bool vectorFormAvailable() {
#if defined(TAMRIN_HALVING_VECTOR)
  return processorHasAVX2();
#else
  return false;
#endif
}

std::size_t scratchSize(int width) { return 2 * (static_cast<std::size_t>(width) + kReach); }

void halvedRow(const std::uint8_t* plane, std::ptrdiff_t stride, int width, int height, int y, std::int16_t* scratch,
               std::uint8_t* out, bool allowVector) {
  // The eight rows the taps weigh, and the two after them.
  const std::uint8_t* rows[10];
  for (int r = 0; r < 10; ++r) rows[r] = plane + std::clamp(2 * y - kReach + r, 0, 2 * height - 1) * stride;
  const bool vector = allowVector && vectorFormAvailable();
  // The sums with the first and last repeated `kReach` times beyond them: the plane's edges.
  std::int16_t* sums = scratch + kReach;
  const int count = 2 * width;
  (vector ? downVector : down)(rows, rows + 8, sums, count);
  for (int k = 1; k <= kReach; ++k) {
    sums[-k] = sums[0];
    sums[count - 1 + k] = sums[count - 1];
  }
  (vector ? acrossVector : across)(scratch, out, width);
}

}  // namespace platform::planeHalving
