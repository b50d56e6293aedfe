#include "Engine/Color/ToneCurveProcessor.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Engine/Color/KernelRegistry.h"
#include "Platform/Image/ImageError.h"
#include "Platform/Image/VectorRows.h"

namespace tamrin::ToneCurveProcessor {

namespace {

#if defined(TAMRIN_VECTOR_ROWS)
// The scalar kernel below on eight straight values of one channel.
TAMRIN_VECTOR_TARGET inline __m256 curved(__m256 v, const float* a) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1);
  const float* lut = a + 4;
  // The comparison yields its second operand for NaN, so a NaN lane reads as 0, as below.
  const __m256 pos = _mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(v, zero), one), _mm256_set1_ps(255));
  const __m256i i = _mm256_min_epi32(_mm256_cvttps_epi32(pos), _mm256_set1_epi32(sampleCount - 2));
  // Each lane's neighbouring samples as one 64-bit load (faster than two gathers), then sorted
  // into left and right planes.
  alignas(32) int at[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), i);
  auto pairs = [&](int j) TAMRIN_VECTOR_TARGET {
    // Lanes j and j + 1 as (left, right, left, right).
    const __m128d a = _mm_load_sd(reinterpret_cast<const double*>(lut + at[j]));
    return _mm_castpd_ps(_mm_loadh_pd(a, reinterpret_cast<const double*>(lut + at[j + 1])));
  };
  const __m128 p01 = pairs(0), p23 = pairs(2), p45 = pairs(4), p67 = pairs(6);
  const __m256 lo = _mm256_insertf128_ps(_mm256_castps128_ps256(p01), p45, 1);
  const __m256 hi = _mm256_insertf128_ps(_mm256_castps128_ps256(p23), p67, 1);
  const __m256 left = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
  const __m256 right = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
  const __m256 inside = _mm256_add_ps(left, _mm256_mul_ps(_mm256_sub_ps(right, left), _mm256_sub_ps(pos, _mm256_cvtepi32_ps(i))));
  const __m256 belowZero = _mm256_cmp_ps(v, zero, _CMP_LT_OQ);
  const __m256 below = _mm256_add_ps(_mm256_set1_ps(a[0]), _mm256_mul_ps(v, _mm256_set1_ps(a[1])));
  const __m256 above = _mm256_add_ps(_mm256_set1_ps(a[2]), _mm256_mul_ps(_mm256_sub_ps(v, one), _mm256_set1_ps(a[3])));
  const __m256 outside = _mm256_blendv_ps(above, below, belowZero);
  return _mm256_blendv_ps(inside, outside, _mm256_or_ps(belowZero, _mm256_cmp_ps(v, one, _CMP_GT_OQ)));
}

TAMRIN_VECTOR_TARGET void curveRow(const float* a, float* px, long count) {
  platform::vectorRows::forEachStraight8<platform::vectorRows::Straight::divide>(
      px, count, [&](platform::vectorRows::Pixels8& c) TAMRIN_VECTOR_TARGET {
        c.r = curved(c.r, a), c.g = curved(c.g, a), c.b = curved(c.b, a);
      });
}
#endif

// Arguments: y0, m0, y1, m1, then the 256 lookup values.
void toneCurveKernel(const platform::KernelRow& row) {
  const float* a = row.arguments.data();
#if defined(TAMRIN_VECTOR_ROWS)
  if (platform::vectorRows::enabled()) return curveRow(a, row.out, row.count);
#endif
  const float y0 = a[0], m0 = a[1], y1 = a[2], m1 = a[3];
  const float* lut = a + 4;
  colorkernels::forEachColor(row, [&](float* c) {
    for (int k = 0; k < 3; ++k) {
      // Every branch computed and one picked: rows of video take all three paths in turn. NaN
      // reads the table at 0 rather than indexing outside it.
      const float v = c[k];
      const float pos = (v > 0.0f ? std::min(v, 1.0f) : 0.0f) * 255.0f;
      const int i = std::min(static_cast<int>(pos), sampleCount - 2);
      const float inside = lut[i] + (lut[i + 1] - lut[i]) * (pos - float(i));
      const float below = y0 + v * m0, above = y1 + (v - 1) * m1;
      c[k] = v < 0 ? below : v > 1 ? above : inside;
    }
  });
}

}  // namespace

void registerKernel() { platform::ColorKernel::registerKernel({"toneCurve", 1, toneCurveKernel}); }

std::string kernelSource() {
  return "#include <CoreImage/CoreImage.h>\n"
         "using namespace metal;\n"
         "using namespace coreimage;\n"
         "extern \"C\" float4 toneCurve(sampler src, sampler lut, float y0, float m0, float y1, float m1) {\n"
         "    float4 s = src.sample(src.coord());\n"
         "    float3 c = s.rgb;\n"
         "    float3 o;\n"
         "    for (int k = 0; k < 3; ++k) {\n"
         "        float v = c[k];\n"
         "        if (v < 0.0) o[k] = y0 + v * m0;\n"
         "        else if (v > 1.0) o[k] = y1 + (v - 1.0) * m1;\n"
         "        else o[k] = lut.sample(lut.transform(float2(v * 255.0 + 0.5, 0.5))).r;\n"
         "    }\n"
         "    return float4(o, s.a);\n"
         "}\n";
}

std::optional<platform::Image> lutImage(const ToneCurve& curve) {
  const auto values = curve.sampled(sampleCount - 1);
  std::vector<float> rgba;
  rgba.reserve(values.size() * 4);
  for (double v : values) {
    const float f = static_cast<float>(v);
    rgba.insert(rgba.end(), {f, f, f, 1.0f});
  }
  try {
    return platform::Image::fromRGBA(sampleCount, 1, std::move(rgba), std::nullopt);
  } catch (const platform::ImageError&) {
    return std::nullopt;
  }
}

platform::Image apply(const ToneCurve& curve, const platform::Image& image) {
  if (curve.isNeutral()) return image;
  const auto kernel = colorkernels::named("toneCurve");
  if (!kernel) return image;
  // The lookup travels with the kernel's arguments: the same 256 values the lookup image holds.
  const auto ends = curve.endpointExtrapolation();
  std::vector<float> arguments{float(ends.y0), float(ends.m0), float(ends.y1), float(ends.m1)};
  for (double v : curve.sampled(sampleCount - 1)) arguments.push_back(static_cast<float>(v));
  if (arguments.size() != 4 + sampleCount) return image;
  const auto extent = image.extent();
  auto out = kernel->apply(extent, {image}, std::move(arguments));
  return out ? out->cropped(extent) : image;
}

}  // namespace tamrin::ToneCurveProcessor
