#pragma once

#include <optional>
#include <string>

#include "Engine/Document/ToneCurve.h"
#include "Platform/Image/Image.h"

namespace tamrin {

// Applies a tone curve to an image with the "toneCurve" kernel, fed a 256-entry lookup of the
// curve and its end slopes: components inside 0…1 are looked up (linear between entries), those
// outside continue along the end slopes. Neutral curves and a missing kernel leave the image.
namespace ToneCurveProcessor {

inline constexpr int sampleCount = 256;

platform::Image apply(const ToneCurve& curve, const platform::Image& image);
// 256×1 RGBA floats, entry i = curve(i/255) in red, green and blue, not colour-managed.
std::optional<platform::Image> lutImage(const ToneCurve& curve);
std::string kernelSource();

}  // namespace ToneCurveProcessor

}  // namespace tamrin
