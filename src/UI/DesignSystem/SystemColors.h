#pragma once

#include "UI/DesignSystem/Theme.h"

namespace tamrin {

// The named system colours of the dark appearance, one value each, so that painting and the
// tests that read pixels agree.
namespace SystemColors {

inline constexpr ChromeColor accent{0.039, 0.518, 1.0, 1};
inline constexpr ChromeColor yellow{1.0, 0.839, 0.039, 1};
inline constexpr ChromeColor green{0.196, 0.843, 0.294, 1};
inline constexpr ChromeColor purple{0.749, 0.353, 0.949, 1};

constexpr ChromeColor withOpacity(ChromeColor color, double opacity) {
  return {color.red, color.green, color.blue, opacity};
}

}  // namespace SystemColors

}  // namespace tamrin
