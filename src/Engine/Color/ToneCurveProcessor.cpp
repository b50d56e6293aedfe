#include "Engine/Color/ToneCurveProcessor.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Engine/Color/KernelRegistry.h"
#include "Platform/Image/ImageError.h"

namespace tamrin::ToneCurveProcessor {

namespace {

// Arguments: y0, m0, y1, m1, then the 256 lookup values.
void toneCurveKernel(const platform::KernelRow& row) {
  const float* a = row.arguments.data();
  const float y0 = a[0], m0 = a[1], y1 = a[2], m1 = a[3];
  const float* lut = a + 4;
  colorkernels::forEachColor(row, [&](float* c) {
    for (int k = 0; k < 3; ++k) {
      // Every branch computed and one picked: rows of video take all three paths in turn.
      const float v = c[k];
      const float pos = std::clamp(v, 0.0f, 1.0f) * 255.0f;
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
