#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tamrin {

// The shape of the curve from one keyframe to the next, with its closed-form integral (the speed
// map integrates eased rate curves with it).
enum class KeyframeEasing { linear, easeIn, easeOut, easeInOut };

inline constexpr std::array<KeyframeEasing, 4> allKeyframeEasings{
    KeyframeEasing::linear, KeyframeEasing::easeIn, KeyframeEasing::easeOut,
    KeyframeEasing::easeInOut};

std::string_view rawValue(KeyframeEasing easing);
std::optional<KeyframeEasing> keyframeEasingFromRaw(std::string_view raw);
std::string displayName(KeyframeEasing easing);

// apply(0) = 0 and apply(1) = 1; t is clamped to 0…1 first, NaN counting as 1.
double apply(KeyframeEasing easing, double t);
// ∫₀ᵗ apply, with t clamped the same way.
double integral(KeyframeEasing easing, double t);

// The clamp every interpolation uses: NaN and t ≥ 1 give 1, t < 0 gives 0.
inline double clampedFraction(double t) {
  if (!(t < 1.0)) return 1.0;
  return t >= 0.0 ? t : 0.0;
}

// The one capability a value needs to be keyframed. Types provide a static `lerp`; doubles are
// built in.
template <class T>
struct Lerp {
  static T lerp(const T& a, const T& b, double t) { return T::lerp(a, b, t); }
};

template <>
struct Lerp<double> {
  static double lerp(double a, double b, double t) { return a + (b - a) * clampedFraction(t); }
};

}  // namespace tamrin
