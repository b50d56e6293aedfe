#pragma once

#include <array>
#include <optional>
#include <string>

#include "Engine/Document/HSLAdjustments.h"
#include "Platform/Image/ColorKernel.h"
#include "Platform/Image/Image.h"

namespace tamrin {

// The eight-band colour mixer as one "hslMixer" kernel pass: hue rotation about the grey axis,
// saturation about the channel mean and a chroma-weighted luminance scale, each band blended
// linearly between neighbouring centres. Greys and alpha pass through.
namespace HSLProcessor {

using Triple = std::array<double, 3>;

inline constexpr double hueShiftDegreesPerUnit = 15;
inline constexpr double luminanceShiftPerUnit = 0.5;

// The shared kernel, or nothing when it is unavailable.
std::optional<platform::ColorKernel> kernel();

platform::Image apply(const HSLAdjustments& mixer, const platform::Image& image);
platform::Image apply(const HSLAdjustments& mixer, const platform::Image& image,
                      const std::optional<platform::ColorKernel>& compiled);
std::string kernelSource();

// Scalar forms of the same maths, for one colour.
std::array<double, 8> bandWeights(double hueDegrees);
Triple mix(const HSLAdjustments& mixer, double r, double g, double b);
Triple rgbToHSL(double r, double g, double b);

}  // namespace HSLProcessor

}  // namespace tamrin
