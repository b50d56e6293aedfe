#pragma once

#include "UI/DesignSystem/SystemColors.h"
#include "UI/DesignSystem/Theme.h"

namespace tamrin {

// The named system colours the timeline paints with (their dark-appearance values), so that
// painting and the tests that read pixels agree on one number each.
namespace TimelinePalette {

inline constexpr ChromeColor accent = SystemColors::accent;
inline constexpr ChromeColor yellow = SystemColors::yellow;
inline constexpr ChromeColor cyan{0.392, 0.824, 1.0, 1};
inline constexpr ChromeColor mint{0.388, 0.902, 0.886, 1};
inline constexpr ChromeColor orange{1.0, 0.624, 0.039, 1};
inline constexpr ChromeColor red{1.0, 0.271, 0.227, 1};
inline constexpr ChromeColor blue{0.039, 0.518, 1.0, 1};
inline constexpr ChromeColor purple{0.749, 0.353, 0.949, 1};

constexpr ChromeColor white(double opacity) { return {1, 1, 1, opacity}; }
constexpr ChromeColor grey(double level) { return {level, level, level, 1}; }
constexpr ChromeColor black(double opacity) { return {0, 0, 0, opacity}; }
using SystemColors::withOpacity;

}  // namespace TimelinePalette

}  // namespace tamrin
