#pragma once

// Inside the colour library: the run-time kernels the colour chain carries.

#include <optional>

#include "Platform/Image/ColorKernel.h"

namespace tamrin::colorkernels {

// Registers the kernels "toneCurve", "hslMixer" and "lumaCutMask" once per process, then looks
// the named one up (nothing while the platform reports it unavailable, as a kernel that failed to
// compile would be).
std::optional<platform::ColorKernel> named(const char* name);

// Runs `fn` on each pixel of the row as straight (unpremultiplied) colour; α kept.
template <class Fn>
void forEachColor(const platform::KernelRow& row, Fn&& fn) {
  float* px = row.out;
  for (long i = 0; i < row.count; ++i, px += 4) {
    const float a = px[3];
    if (a == 1.0f) {
      fn(px);
    } else if (a > 0.0f) {
      px[0] /= a, px[1] /= a, px[2] /= a;
      fn(px);
      px[0] *= a, px[1] *= a, px[2] *= a;
    }
  }
}

}  // namespace tamrin::colorkernels
