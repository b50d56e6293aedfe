/*
 * Shifts the hue, saturation and luminance of coloured pixels by settings blended from the two hue
 * bands around each one. `apply` packs the mixer into 24 floats for the kernel named "hslMixer";
 * `hslMixerKernel` unpacks them into tables and runs `mixRow` on eight pixels at a time or
 * `mixPixel` on single ones. `mix` handles one colour in double precision through the same `hueOf`
 * and `shift`, and `kernelSource` writes the maths out as shader text. Band starts are literals in
 * `mixPixel` and `mixRow` but come from `HSLAdjustments` in `bandWeights` and `kernelSource`, so
 * moving a centre means editing both.
 */
#include "Engine/Color/HSLProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <vector>

#include "Engine/Color/KernelRegistry.h"
#include "Platform/Image/VectorRows.h"

namespace tamrin::HSLProcessor {

namespace {

using Band = HSLAdjustments::Band;
constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kGreyAxis = 0.5773502691896258;

double center(int band) { return HSLAdjustments::centerHueDegrees(HSLAdjustments::allBands[std::size_t(band)]); }

// Hue in degrees, at least 0 and below 360. The caller passes maxv as the largest channel and d as
// max − min, and must have ruled out d = 0, which would divide by zero. Red is tested first, so
// ties resolve in a fixed order: yellow (1, 1, 0) takes the red branch and gives 1 · 60 = 60.
template <class T>
T hueOf(T r, T g, T b, T maxv, T d) {
  T h;
  if (maxv == r) {
    // The 6 keeps hues on the magenta side of red positive: (1, 0, 0.5) gives −0.5 + 6 = 5.5,
    // hence 330°.
    h = (g - b) / d + (g < b ? 6 : 0);
  } else if (maxv == g) {
    h = (b - r) / d + 2;
  } else {
    h = (r - g) / d + 4;
  }
  h *= 60;
  // A tiny negative quotient plus 6 can round to exactly 6 and so to 360; it wraps to 0 here.
  if (h >= 360) h -= 360;
  if (h < 0) h += 360;
  return h;
}

// cos and sin of θ; for the small angles bands give (|θ| ≤ π/4, a hue of ±3) Taylor series
// that are exact to float precision, which keeps the per-pixel kernel free of library calls.
template <class T>
[[gnu::always_inline]] inline void cosSin(T theta, T& c, T& s) {
  if constexpr (std::is_same_v<T, float>) {
    // At this limit the first dropped terms are about 1e-10 for the cosine and 2e-9 for the sine,
    // below what a float near 1 can resolve. Larger angles, and double at any angle, use the
    // library functions below.
    if (std::abs(theta) <= T(0.7853981633974483)) {
      const T t2 = theta * theta;
      c = T(1) + t2 * (T(-1.0 / 2) + t2 * (T(1.0 / 24) + t2 * (T(-1.0 / 720) + t2 * (T(1.0 / 40320) + t2 * T(-1.0 / 3628800)))));
      s = theta * (T(1) + t2 * (T(-1.0 / 6) + t2 * (T(1.0 / 120) + t2 * (T(-1.0 / 5040) + t2 * (T(1.0 / 362880))))));
      return;
    }
  }
  c = std::cos(theta), s = std::sin(theta);
}

// Rotation by θ about the grey axis, saturation about the mean, luminance by chroma.
template <class T>
[[gnu::always_inline]] inline void shift(T& r, T& g, T& b, T hueShift, T satDelta, T lumDelta, T d, T peak) {
  // Both d and peak must be measured before the call, on the unrotated colour, because r, g and b
  // are overwritten step by step.
  if (hueShift != 0) {
    T c, s;
    const T theta = hueShift * T(kDegreesToRadians);
    cosSin(theta, c, s);
    // Since k² = 1/3, t is the channel mean times (1 − cos θ): the part of the colour lying along
    // the grey axis, which the rotation must leave in place.
    const T k = T(kGreyAxis), dot = k * (r + g + b), t = k * dot * (1 - c);
    // k × v with k = (k, k, k): (k(b − g), k(r − b), k(g − r)).
    const T nr = r * c + k * (b - g) * s + t, ng = g * c + k * (r - b) * s + t, nb = b * c + k * (g - r) * s + t;
    // Assigned together at the end, as each new channel needs the old values of the other two.
    r = nr, g = ng, b = nb;
  }
  // The rotation does not change the channel sum, so y is also the mean of the original colour, up
  // to rounding. A satDelta of −1 makes scale 0 and collapses the colour to the grey y; 0 leaves
  // it alone.
  const T y = (r + g + b) / 3, scale = 1 + satDelta;
  r = y + (r - y) * scale, g = y + (g - y) * scale, b = y + (b - y) * scale;
  // d / peak weights the change by how colourful the pixel is. With lumDelta 0.5, pure red (1, 0,
  // 0) is scaled by 1.5, while the pale (1, 0.9, 0.9) has a weight of 0.1 and is scaled by 1.05.
  const T l = 1 + lumDelta * (d / (peak + T(1e-20)));
  r *= l, g *= l, b *= l;
}

// Mixer settings by band index, in rising order of centre hue and not yet multiplied by the
// per-unit constants. Eight floats fill one 256-bit register, so `mixRow` loads each table whole
// and looks bands up by lane.
struct BandTables {
  float hue[8], sat[8], lum[8];
};

// One straight colour through the mixer, in place.
[[gnu::always_inline]] inline void mixPixel(const BandTables& t, float* px) {
  float r = px[0], g = px[1], b = px[2];
  const float maxv = std::max({r, g, b}), minv = std::min({r, g, b}), d = maxv - minv;
  // Greys have no hue, and `hueOf` would divide by zero.
  if (d == 0) return;
  const float h = hueOf(r, g, b, maxv, d);
  // The segment by three comparisons; its width as a reciprocal (30° or 60°).
  constexpr float k30 = 1.0f / 30, k60 = 1.0f / 60;
  int lo;
  float w;
  // lo is the band at or below the hue and w the share of the next one. Hue 90 lies between 60 and
  // 120: lo = 2, w = 30 / 60 = 0.5, so bands 2 and 3 count equally.
  if (h >= 180) {
    if (h >= 270) {
      lo = h >= 300 ? 7 : 6;
      w = lo == 7 ? (h - 300) * k60 : (h - 270) * k30;
    } else {
      lo = h >= 240 ? 5 : 4;
      w = lo == 5 ? (h - 240) * k30 : (h - 180) * k60;
    }
  } else if (h >= 60) {
    lo = h >= 120 ? 3 : 2;
    w = (h - (lo == 3 ? 120 : 60)) * k60;
  } else {
    lo = h >= 30 ? 1 : 0;
    w = (h - (lo == 1 ? 30 : 0)) * k30;
  }
  // Wraps the last segment round to the first band: hue 330 has lo = 7 and w = 0.5, and hi = 8 & 7
  // = 0.
  const int hi = (lo + 1) & 7;
  const float wl = 1 - w, wh = w;
  const float hueShift = float(hueShiftDegreesPerUnit) * (wl * t.hue[lo] + wh * t.hue[hi]);
  const float satDelta = wl * t.sat[lo] + wh * t.sat[hi];
  const float lumDelta = float(luminanceShiftPerUnit) * (wl * t.lum[lo] + wh * t.lum[hi]);
  // Leaving px unwritten keeps a pixel in untouched bands bit for bit, free of the rounding
  // `shift` would add.
  if (std::abs(hueShift) + std::abs(satDelta) + std::abs(lumDelta) < 1e-8f) return;
  // Absolute values, so that a negative channel cannot make the peak zero or negative for a
  // coloured pixel.
  const float peak = std::max({std::abs(r), std::abs(g), std::abs(b)});
  shift<float>(r, g, b, hueShift, satDelta, lumDelta, d, peak);
  px[0] = r, px[1] = g, px[2] = b;
}

#if defined(TAMRIN_VECTOR_ROWS)
// −0.0 has only the sign bit set, and andnot clears that bit in each lane.
TAMRIN_VECTOR_TARGET inline __m256 absolute(__m256 v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }
// blendv takes its second operand where the mask is set, hence the swapped order of no and yes.
TAMRIN_VECTOR_TARGET inline __m256 select(__m256 mask, __m256 yes, __m256 no) { return _mm256_blendv_ps(no, yes, mask); }

// The band values at the hue: the lower band's and the upper band's by their weights.
TAMRIN_VECTOR_TARGET inline __m256 blendBands(__m256 table, __m256i lo, __m256i hi, __m256 wl, __m256 wh) {
  return _mm256_add_ps(_mm256_mul_ps(wl, _mm256_permutevar8x32_ps(table, lo)), _mm256_mul_ps(wh, _mm256_permutevar8x32_ps(table, hi)));
}

// Horner's rule in t², from the highest of the `count` coefficients down.
TAMRIN_VECTOR_TARGET inline __m256 series(__m256 t2, const float* k, int count) {
  // Starts from the highest coefficient, so count must be at least 1.
  __m256 v = _mm256_set1_ps(k[count - 1]);
  for (int i = count - 2; i >= 0; --i) v = _mm256_add_ps(_mm256_set1_ps(k[i]), _mm256_mul_ps(t2, v));
  return v;
}

// One channel of the rotation about the grey axis: v·cos θ + k(p − q)·sin θ + along.
TAMRIN_VECTOR_TARGET inline __m256 turned(__m256 v, __m256 p, __m256 q, __m256 k, __m256 cosine, __m256 sine, __m256 along) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(v, cosine), _mm256_mul_ps(_mm256_mul_ps(k, _mm256_sub_ps(p, q)), sine)), along);
}

// `mixPixel` on eight straight colours at once: every branch computed and the right one picked
// per lane. A group in which some pixel turns by more than the small-angle series covers goes
// through `mixPixel` pixel by pixel instead.
TAMRIN_VECTOR_TARGET void mixRow(const BandTables& t, float* px, long count) {
  const __m256 hueTable = _mm256_loadu_ps(t.hue), satTable = _mm256_loadu_ps(t.sat), lumTable = _mm256_loadu_ps(t.lum);
  // Each segment's start and reciprocal width, by its lower band.
  constexpr float k30 = 1.0f / 30, k60 = 1.0f / 60;
  // setr puts its first argument in lane 0, so lane i belongs to band i, as the permutes by lo
  // below require. The last segment is 60° wide and ends at 360.
  const __m256 starts = _mm256_setr_ps(0, 30, 60, 120, 180, 240, 270, 300);
  const __m256 widths = _mm256_setr_ps(k30, k30, k60, k60, k60, k30, k30, k60);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1), full = _mm256_set1_ps(360);
  platform::vectorRows::forEachStraight8<platform::vectorRows::Straight::divide>(
      px, count, [&](platform::vectorRows::Pixels8& c) TAMRIN_VECTOR_TARGET {
        const __m256 r = c.r, g = c.g, b = c.b;
        const __m256 maxv = _mm256_max_ps(_mm256_max_ps(r, g), b), minv = _mm256_min_ps(_mm256_min_ps(r, g), b);
        const __m256 d = _mm256_sub_ps(maxv, minv);
        // The unordered compare counts a NaN spread as coloured, just as the scalar test d == 0
        // does not stop on it.
        const __m256 coloured = _mm256_cmp_ps(d, zero, _CMP_NEQ_UQ);
        // Leaves only the lambda: this group of eight stays as it is and the row goes on.
        if (_mm256_movemask_ps(coloured) == 0) return;
        // The hue as `hueOf` has it.
        const __m256 isR = _mm256_cmp_ps(maxv, r, _CMP_EQ_OQ), isG = _mm256_cmp_ps(maxv, g, _CMP_EQ_OQ);
        // Each lane's numerator and offset picked first, so one division serves all three cases.
        const __m256 numerator = select(isR, _mm256_sub_ps(g, b), select(isG, _mm256_sub_ps(b, r), _mm256_sub_ps(r, g)));
        // Masking the constant 6 with the comparison yields 6 where g < b and 0 elsewhere.
        const __m256 offset = select(isR, _mm256_and_ps(_mm256_cmp_ps(g, b, _CMP_LT_OQ), _mm256_set1_ps(6)),
                                     select(isG, _mm256_set1_ps(2), _mm256_set1_ps(4)));
        __m256 h = _mm256_mul_ps(_mm256_add_ps(_mm256_div_ps(numerator, d), offset), _mm256_set1_ps(60));
        h = select(_mm256_cmp_ps(h, full, _CMP_GE_OQ), _mm256_sub_ps(h, full), h);
        h = select(_mm256_cmp_ps(h, zero, _CMP_LT_OQ), _mm256_add_ps(h, full), h);
        // The lower band: how many segment starts past the first the hue has reached.
        __m256i lo = _mm256_setzero_si256();
        // A true comparison is all ones, which is −1 as an integer, so subtracting it adds one.
        // Hue 200 has reached 30, 60, 120 and 180, which gives lo = 4; its start is 180 and w = 20
        // / 60.
        for (float edge : {30.0f, 60.0f, 120.0f, 180.0f, 240.0f, 270.0f, 300.0f})
          lo = _mm256_sub_epi32(lo, _mm256_castps_si256(_mm256_cmp_ps(h, _mm256_set1_ps(edge), _CMP_GE_OQ)));
        const __m256i hi = _mm256_and_si256(_mm256_add_epi32(lo, _mm256_set1_epi32(1)), _mm256_set1_epi32(7));
        const __m256 w = _mm256_mul_ps(_mm256_sub_ps(h, _mm256_permutevar8x32_ps(starts, lo)), _mm256_permutevar8x32_ps(widths, lo));
        const __m256 wl = _mm256_sub_ps(one, w);
        const __m256 hueShift = _mm256_mul_ps(_mm256_set1_ps(float(hueShiftDegreesPerUnit)), blendBands(hueTable, lo, hi, wl, w));
        const __m256 satDelta = blendBands(satTable, lo, hi, wl, w);
        const __m256 lumDelta = _mm256_mul_ps(_mm256_set1_ps(float(luminanceShiftPerUnit)), blendBands(lumTable, lo, hi, wl, w));
        const __m256 amount = _mm256_add_ps(_mm256_add_ps(absolute(hueShift), absolute(satDelta)), absolute(lumDelta));
        // Grey lanes beside coloured ones have divided 0 by 0 above and carry NaN, which passes
        // the not-less-than test. The coloured mask is what keeps them out of the result.
        const __m256 moved = _mm256_and_ps(coloured, _mm256_cmp_ps(amount, _mm256_set1_ps(1e-8f), _CMP_NLT_UQ));
        if (_mm256_movemask_ps(moved) == 0) return;
        const __m256 theta = _mm256_mul_ps(hueShift, _mm256_set1_ps(float(kDegreesToRadians)));
        // Also true for NaN, so it has to be combined with moved below; otherwise one grey lane
        // would send the whole group down the slow path.
        const __m256 wide = _mm256_cmp_ps(absolute(theta), _mm256_set1_ps(0.7853981633974483f), _CMP_NLE_UQ);
        if (_mm256_movemask_ps(_mm256_and_ps(moved, wide)) != 0) {
          // Eight pixels of four floats. `mixPixel` repeats its own early exits, so lanes that
          // should not move come back unchanged.
          alignas(32) float straight[32];
          platform::vectorRows::store8(straight, c);
          for (int j = 0; j < 8; ++j) mixPixel(t, straight + j * 4);
          const auto mixed = platform::vectorRows::load8(straight);
          c.r = mixed.r, c.g = mixed.g, c.b = mixed.b;
          return;
        }
        // `shift`: the rotation about the grey axis (by the series of `cosSin`), saturation
        // about the mean, luminance by chroma.
        const __m256 t2 = _mm256_mul_ps(theta, theta);
        static constexpr float cosTerms[] = {1.0f, float(-1.0 / 2), float(1.0 / 24), float(-1.0 / 720), float(1.0 / 40320), float(-1.0 / 3628800)};
        static constexpr float sinTerms[] = {1.0f, float(-1.0 / 6), float(1.0 / 120), float(-1.0 / 5040), float(1.0 / 362880)};
        const __m256 cosine = series(t2, cosTerms, 6);
        const __m256 sine = _mm256_mul_ps(theta, series(t2, sinTerms, 5));
        const __m256 k = _mm256_set1_ps(float(kGreyAxis));
        const __m256 dot = _mm256_mul_ps(k, _mm256_add_ps(_mm256_add_ps(r, g), b));
        const __m256 along = _mm256_mul_ps(_mm256_mul_ps(k, dot), _mm256_sub_ps(one, cosine));
        // Lanes without a hue shift keep their input, matching the scalar code, which skips the
        // rotation for them.
        const __m256 turns = _mm256_cmp_ps(hueShift, zero, _CMP_NEQ_UQ);
        __m256 nr = turned(r, b, g, k, cosine, sine, along), ng = turned(g, r, b, k, cosine, sine, along),
               nb = turned(b, g, r, k, cosine, sine, along);
        nr = select(turns, nr, r), ng = select(turns, ng, g), nb = select(turns, nb, b);
        const __m256 y = _mm256_div_ps(_mm256_add_ps(_mm256_add_ps(nr, ng), nb), _mm256_set1_ps(3));
        const __m256 scale = _mm256_add_ps(one, satDelta);
        nr = _mm256_add_ps(y, _mm256_mul_ps(_mm256_sub_ps(nr, y), scale));
        ng = _mm256_add_ps(y, _mm256_mul_ps(_mm256_sub_ps(ng, y), scale));
        nb = _mm256_add_ps(y, _mm256_mul_ps(_mm256_sub_ps(nb, y), scale));
        // Taken from the untouched r, g and b, not from nr, ng and nb, as the scalar caller
        // measures its peak before `shift`.
        const __m256 peak = _mm256_max_ps(_mm256_max_ps(absolute(r), absolute(g)), absolute(b));
        const __m256 l = _mm256_add_ps(one, _mm256_mul_ps(lumDelta, _mm256_div_ps(d, _mm256_add_ps(peak, _mm256_set1_ps(1e-20f)))));
        // Unmoved lanes get their original bits back, whatever the arithmetic above made of them.
        c.r = select(moved, _mm256_mul_ps(nr, l), r);
        c.g = select(moved, _mm256_mul_ps(ng, l), g);
        c.b = select(moved, _mm256_mul_ps(nb, l), b);
      });
}
#endif

// Arguments: hueA, hueB, satA, satB, lumA, lumB (bands red…green, then aqua…magenta).
void hslMixerKernel(const platform::KernelRow& row) {
  // Reads 24 floats without a check, so the layout must agree with what `apply` packs: hue at 0–7,
  // saturation at 8–15, luminance at 16–23.
  const float* a = row.arguments.data();
  BandTables t;
  for (int i = 0; i < 8; ++i) t.hue[i] = a[i], t.sat[i] = a[8 + i], t.lum[i] = a[16 + i];
#if defined(TAMRIN_VECTOR_ROWS)
  // `mixRow` is built for the vector target, so it is entered only when vector rows are enabled at
  // run time.
  if (platform::vectorRows::enabled()) return mixRow(t, row.out, row.count);
#endif
  colorkernels::forEachColor(row, [&](float* px) { mixPixel(t, px); });
}

}  // namespace

// The name has to stay the same as the one `kernel` looks up.
void registerKernel() { platform::ColorKernel::registerKernel({"hslMixer", 1, hslMixerKernel}); }

std::optional<platform::ColorKernel> kernel() { return colorkernels::named("hslMixer"); }

// Looks the kernel up on each call; the overload below takes one the caller already holds.
platform::Image apply(const HSLAdjustments& mixer, const platform::Image& image) {
  return apply(mixer, image, kernel());
}

platform::Image apply(const HSLAdjustments& mixer, const platform::Image& image,
                      const std::optional<platform::ColorKernel>& compiled) {
  // A neutral mixer and a missing kernel both hand back the input image itself, so a caller cannot
  // tell them apart from the result.
  if (mixer.isNeutral() || !compiled) return image;
  const auto extent = image.extent();
  std::vector<float> arguments(24, 0.0f);
  for (std::size_t i = 0; i < 8; ++i) {
    const HSLBand band = mixer[HSLAdjustments::allBands[i]];
    // Band 2, for instance, lands at 2, 10 and 18.
    arguments[i] = float(band.hue), arguments[8 + i] = float(band.saturation), arguments[16 + i] = float(band.luminance);
  }
  auto out = compiled->apply(extent, {image}, std::move(arguments));
  // A pass that yields nothing falls back to the unmixed image.
  return out ? out->cropped(extent) : image;
}

std::string kernelSource() {
  std::string s =
      "#include <CoreImage/CoreImage.h>\n"
      "using namespace metal;\n"
      "using namespace coreimage;\n"
      "extern \"C\" [[stitchable]] float4 hslMixer(coreimage::sample_t s, float4 hueA, float4 hueB, float4 satA,\n"
      "                                           float4 satB, float4 lumA, float4 lumB) {\n"
      "    float maxv = max(s.r, max(s.g, s.b));\n"
      "    float minv = min(s.r, min(s.g, s.b));\n"
      "    float d = maxv - minv;\n"
      "    if (d == 0.0) return s;\n"
      "    float h;\n"
      "    if (maxv == s.r) { h = (s.g - s.b) / d; if (s.g < s.b) h += 6.0; }\n"
      "    else if (maxv == s.g) { h = (s.b - s.r) / d + 2.0; }\n"
      "    else { h = (s.r - s.g) / d + 4.0; }\n"
      "    h *= 60.0;\n"
      "    if (h >= 360.0) h -= 360.0;\n"
      "    if (h < 0.0) h += 360.0;\n";
  // Must hold the longest formatted line, since snprintf cuts off what does not fit and its result
  // is not checked.
  char line[160];
  s += "    float w0 = 0.0, w1 = 0.0, w2 = 0.0, w3 = 0.0, w4 = 0.0, w5 = 0.0, w6 = 0.0, w7 = 0.0;\n";
  // The segment that wraps past 360: it blends band 7 into band 0, so the centre of band 0 is
  // taken one turn further on.
  std::snprintf(line, sizeof line, "    if (h >= %.1f) { float t = (h - %.1f) / %.1f; w7 = 1.0 - t; w0 = t; }\n",
                center(7), center(7), center(0) + 360 - center(7));
  s += line;
  // Runs from the highest centre down because each branch tests only the lower bound. In rising
  // order the first test would also catch the hues of the later segments.
  for (int band = 6; band >= 1; --band) {
    std::snprintf(line, sizeof line, "    else if (h >= %.1f) { float t = (h - %.1f) / %.1f; w%d = 1.0 - t; w%d = t; }\n",
                  center(band), center(band), center(band + 1) - center(band), band, band + 1);
    s += line;
  }
  std::snprintf(line, sizeof line, "    else { float t = (h - %.1f) / %.1f; w0 = 1.0 - t; w1 = t; }\n", center(0),
                center(1) - center(0));
  s += line;
  // One decimal is printed, which is exact for 15 and 0.5; a constant of 0.25 would come out as
  // 0.2 and part from the C++ forms.
  std::snprintf(line, sizeof line,
                "    float hueShift = %.1f * (dot(float4(w0, w1, w2, w3), hueA) + dot(float4(w4, w5, w6, w7), hueB));\n",
                hueShiftDegreesPerUnit);
  s += line;
  s += "    float satDelta = dot(float4(w0, w1, w2, w3), satA) + dot(float4(w4, w5, w6, w7), satB);\n";
  std::snprintf(line, sizeof line,
                "    float lumDelta = %.1f * (dot(float4(w0, w1, w2, w3), lumA) + dot(float4(w4, w5, w6, w7), lumB));\n",
                luminanceShiftPerUnit);
  s += line;
  s +=
      "    if (absolute(hueShift) + absolute(satDelta) + absolute(lumDelta) < 1e-8) return s;\n"
      "    float theta = hueShift * 0.017453292519943295;\n"
      "    float3 k = float3(0.5773502691896258);\n"
      "    float3 v = s.rgb;\n"
      "    float3 rotated = v * cos(theta) + cross(k, v) * sin(theta) + k * dot(k, v) * (1.0 - cos(theta));\n"
      "    float y = (s.r + s.g + s.b) / 3.0;\n"
      "    float3 mixed = y + (rotated - y) * (1.0 + satDelta);\n"
      "    float peak = max(absolute(s.r), max(absolute(s.g), absolute(s.b)));\n"
      "    float rel = d / (peak + 1e-20);\n"
      "    mixed *= 1.0 + lumDelta * rel;\n"
      "    return float4(mixed, s.a);\n"
      "}\n";
  return s;
}

// Weights of the eight bands at any finite hue; at most two are non-zero and they add up to 1.
std::array<double, 8> bandWeights(double hueDegrees) {
  // fmod keeps the sign, so −30 stays −30 and becomes 330 on the next line.
  double h = std::fmod(hueDegrees, 360.0);
  if (h < 0) h += 360;
  std::array<double, 8> w{};
  // Starts out as the wrapping segment, which the loop replaces only if the hue lies between two
  // successive centres. Hue 330 matches none, so with centres at 300 and 0 it gets (360 − 330) /
  // 60 = 0.5 for each of bands 7 and 0.
  int lower = 7;
  double lo = center(7), hi = center(0) + 360;
  for (int i = 0; i < 7; ++i) {
    if (center(i) <= h && h < center(i + 1)) {
      lower = i, lo = center(i), hi = center(i + 1);
      break;
    }
  }
  const int next = (lower + 1) % 8;
  // Two centres at the same hue would make the division below 0 / 0; the lower band then takes all
  // the weight.
  if (hi - lo <= 0) {
    w[std::size_t(lower)] = 1;
    return w;
  }
  const double wl = (hi - h) / (hi - lo);
  w[std::size_t(lower)] = wl;
  w[std::size_t(next)] += 1 - wl;
  return w;
}

// Reference form for one colour: it reads the mixer directly and uses library cosines, so small
// differences from the float kernel are expected.
Triple mix(const HSLAdjustments& mixer, double r, double g, double b) {
  const double maxv = std::max({r, g, b}), minv = std::min({r, g, b}), d = maxv - minv;
  if (d == 0) return {r, g, b};
  const auto w = bandWeights(hueOf(r, g, b, maxv, d));
  double hue = 0, sat = 0, lum = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    if (w[i] == 0) continue;
    const HSLBand band = mixer[HSLAdjustments::allBands[i]];
    hue += w[i] * band.hue, sat += w[i] * band.saturation, lum += w[i] * band.luminance;
  }
  const double hueShift = hueShiftDegreesPerUnit * hue, lumDelta = luminanceShiftPerUnit * lum;
  // Stops only on exact zeros, whereas the kernel skips anything below 1e-8 in total.
  if (hueShift == 0 && sat == 0 && lumDelta == 0) return {r, g, b};
  const double peak = std::max({std::abs(r), std::abs(g), std::abs(b)});
  shift<double>(r, g, b, hueShift, sat, lumDelta, d, peak);
  return {r, g, b};
}

Triple rgbToHSL(double r, double g, double b) {
  const double maxv = std::max({r, g, b}), minv = std::min({r, g, b}), d = maxv - minv;
  const double l = (maxv + minv) / 2;
  if (d == 0) return {0, 0, l};
  // For channels in 0…1 neither divisor can be zero once d is not. (1, 0.5, 0.5) has l = 0.75 and
  // s = 0.5 / (2 − 1.5) = 1.
  const double s = l > 0.5 ? d / (2 - maxv - minv) : d / (maxv + minv);
  return {hueOf(r, g, b, maxv, d), s, l};
}

}  // namespace tamrin::HSLProcessor
