/*
 * Builds a transition mask from the outgoing picture's brightness. Each pixel's luminance is
 * squeezed into 0…1 and compared with a soft threshold band that moves down as progress grows, so
 * highlights turn opaque first, or shadows when inverted. easedProgress and halfSoftness shape the
 * caller's numbers, centerOf places the band, and maskAlpha computes the result for both the
 * registered kernel and the scalar alpha. kernelSource spells out the same steps in Metal, so a
 * change to maskAlpha must be repeated there.
 */
#include "Engine/Color/LumaCut.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Engine/Color/KernelRegistry.h"
#include "Engine/Color/VideoRenderContext.h"

namespace tamrin::LumaCut {

namespace {

// The kernel's steps, shared by the pixel kernel and the scalar form.
template <class T>
T maskAlpha(T r, T g, T b, T wr, T wg, T wb, T center, T halfSoft, bool invert) {
  // Out-of-gamut colours can give a negative sum; they count as black.
  const T y = std::max(T(0), wr * r + wg * g + wb * b);
  // A luminance equal to reinhardK lands on 0.5, and brighter values approach 1, so HDR values
  // above 1 still fit the band's scale.
  T u = y / (y + T(reinhardK));
  if (invert) u = 1 - u;
  const T lo = center - halfSoft, hi = center + halfSoft;
  // A band without width becomes a hard step, which also avoids dividing by zero below.
  if (hi <= lo) return u >= center ? T(1) : T(0);
  const T t = std::clamp((u - lo) / (hi - lo), T(0), T(1));
  // Smoothstep, flat at both ends: t = 0.25 gives about 0.16 and t = 0.5 gives 0.5.
  return t * t * (3 - 2 * t);
}

// Places the band so that the transition is complete at both ends. At eased 0 the centre is h + 1,
// so the lower edge sits at 1 and alpha is 0; at eased 1 it is −h, so the upper edge sits at 0 and
// alpha is 1. Halfway it is 0.5 for any h.
double centerOf(double eased, double h) { return (1 - eased) * (h + 1) - eased * h; }

// Arguments: use2020, center, halfSoft, invert.
void lumaCutKernel(const platform::KernelRow& row) {
  // The order must match the list that mask passes to apply. The two flags travel as floats, hence
  // the comparisons with 0.5.
  const float* a = row.arguments.data();
  const Weights w = a[0] > 0.5f ? rec2020Weights : rec709Weights;
  const float wr = float(w.r), wg = float(w.g), wb = float(w.b), center = a[1], halfSoft = a[2];
  const bool invert = a[3] > 0.5f;
  float* px = row.out;
  for (long i = 0; i < row.count; ++i, px += 4) {
    const float alpha = maskAlpha(px[0], px[1], px[2], wr, wg, wb, center, halfSoft, invert);
    px[0] = 0, px[1] = 0, px[2] = 0, px[3] = alpha;
  }
}

}  // namespace

void registerKernel() { platform::ColorKernel::registerKernel({"lumaCutMask", 1, lumaCutKernel}); }

// Asking through the registry makes sure registerKernel has run before the lookup.
std::optional<platform::ColorKernel> kernel() { return colorkernels::named("lumaCutMask"); }

std::string kernelSource() {
  char text[1200];
  // The arguments follow the placeholders: for each channel the 2020 weight before the 709 one,
  // then reinhardK. snprintf cuts the text at 1199 characters, so longer source needs a larger
  // buffer.
  std::snprintf(text, sizeof text,
                "#include <CoreImage/CoreImage.h>\n"
                "using namespace metal;\n"
                "using namespace coreimage;\n"
                "extern \"C\" [[stitchable]] float4 lumaCutMask(coreimage::sample_t s, float use2020, float center,\n"
                "                                              float halfSoft, float invert) {\n"
                "    float wr = use2020 > 0.5 ? %.6f : %.6f;\n"
                "    float wg = use2020 > 0.5 ? %.6f : %.6f;\n"
                "    float wb = use2020 > 0.5 ? %.6f : %.6f;\n"
                "    float y = max(0.0, wr * s.r + wg * s.g + wb * s.b);\n"
                "    float u = y / (y + %.6f);\n"
                "    if (invert > 0.5) u = 1.0 - u;\n"
                "    float lo = center - halfSoft;\n"
                "    float hi = center + halfSoft;\n"
                "    float a;\n"
                "    if (hi <= lo) { a = u >= center ? 1.0 : 0.0; }\n"
                "    else { float t = clamp((u - lo) / (hi - lo), 0.0, 1.0); a = t * t * (3.0 - 2.0 * t); }\n"
                "    return float4(0.0, 0.0, 0.0, a);\n"
                "}\n",
                rec2020Weights.r, rec709Weights.r, rec2020Weights.g, rec709Weights.g, rec2020Weights.b,
                rec709Weights.b, reinhardK);
  return text;
}

bool uses2020(const platform::ColorSpace& space) {
  // A copy of the space has another address, so the name is compared as well. Any other space gets
  // the Rec.709 weights.
  return &space == &VideoRenderContext::linearRec2020() || space.name == VideoRenderContext::linearRec2020().name;
}

Weights weights(const platform::ColorSpace& space) { return uses2020(space) ? rec2020Weights : rec709Weights; }

double easedProgress(double p) {
  if (p < 0) return 0;
  if (!(p < 1)) return 1;  // also NaN
  // Two parabolas that meet at 0.5: 0.25 gives 0.125 and 0.75 gives 0.875.
  if (p < 0.5) return 2 * p * p;
  return 1 - (2 - 2 * p) * (2 - 2 * p) / 2;
}

double halfSoftness(double s) {
  if (s < 0) return 0.0000001;
  if (!(s < 1)) return 0.5;  // also NaN
  // The floor keeps the band from losing its width, so softness 0 gives a nearly hard edge.
  return std::max(s * 0.5, 0.0000001);
}

std::optional<platform::Image> mask(const platform::Image& outgoing, double progress, double softness,
                                    LumaCutDirection direction, const platform::ColorSpace& workingSpace,
                                    const platform::ColorKernel* compiled) {
  // Declared outside the branch because compiled may point into it until apply has run.
  std::optional<platform::ColorKernel> shared;
  if (!compiled) {
    shared = kernel();
    if (!shared) return std::nullopt;
    compiled = &*shared;
  }
  const double e = easedProgress(progress), h = halfSoftness(softness);
  return compiled->apply(outgoing.extent(), {outgoing},
                         {uses2020(workingSpace) ? 1.0f : 0.0f, float(centerOf(e, h)), float(h),
                          direction == LumaCutDirection::shadowsFirst ? 1.0f : 0.0f});
}

// Works in double with weights chosen by the caller; to follow mask, pass weights() of the same
// working space.
double alpha(double r, double g, double b, Weights w, double progress, double softness, LumaCutDirection direction) {
  const double e = easedProgress(progress), h = halfSoftness(softness);
  return maskAlpha(r, g, b, w.r, w.g, w.b, centerOf(e, h), h, direction == LumaCutDirection::shadowsFirst);
}

}  // namespace tamrin::LumaCut
