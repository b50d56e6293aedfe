#pragma once

#include <array>
#include <optional>
#include <string>

#include "Engine/Document/LumaCutDirection.h"
#include "Platform/Image/ColorKernel.h"
#include "Platform/Image/ColorSpace.h"
#include "Platform/Image/Image.h"

namespace tamrin {

// The mask of a luma-cut transition from the outgoing frame: black with an alpha that sweeps
// through the compressed brightness u = Y/(Y + 1) as the eased progress runs, soft over ±h.
namespace LumaCut {

struct Weights {
  double r, g, b;
};

inline constexpr Weights rec709Weights{0.2126, 0.7152, 0.0722};
inline constexpr Weights rec2020Weights{0.2627, 0.678, 0.0593};
inline constexpr double reinhardK = 1.0;
inline constexpr double defaultSoftness = 0.25;

std::string kernelSource();
// The shared "lumaCutMask" kernel, or nothing when it is unavailable.
std::optional<platform::ColorKernel> kernel();
// True for the linear BT.2020 working space, by identity or by its name.
bool uses2020(const platform::ColorSpace& space);
Weights weights(const platform::ColorSpace& space);

// Nothing when no kernel is at hand or it gives no image. `compiled` replaces the shared kernel.
std::optional<platform::Image> mask(const platform::Image& outgoing, double progress, double softness,
                                    LumaCutDirection direction, const platform::ColorSpace& workingSpace,
                                    const platform::ColorKernel* compiled = nullptr);
// The same per pixel, in 64-bit floats.
double alpha(double r, double g, double b, Weights weights, double progress, double softness,
             LumaCutDirection direction);

// The host-side values the kernel is fed.
double easedProgress(double progress);
double halfSoftness(double softness);

}  // namespace LumaCut

}  // namespace tamrin
