/*
 * Maps accessibility flags to the values chrome is painted with, in functions that keep no state.
 * For surfaces, policy picks a treatment from the settings and appearance turns it into fill,
 * border and width by way of background, while clipOutline works out the geometry separately.
 * Tones, control chips and selection cues each resolve on their own from one or two flags.
 */
#include "UI/DesignSystem/Theme.h"

#include <algorithm>

namespace tamrin {

namespace {
constexpr ChromeColor white(double opacity) { return ChromeColor{1, 1, 1, opacity}; }
constexpr ChromeColor darkForeground{0, 0, 0, 0.85};
}  // namespace

ChromeSurfacePolicy ChromeSurfacePolicies::resolve(bool supportsLiquidGlass, bool reduceTransparency,
                                                   bool increasedContrast) {
  // Tested first so that with both flags set the result is highContrastOpaque, which keeps the
  // stronger border.
  if (increasedContrast) return ChromeSurfacePolicy::highContrastOpaque;
  if (reduceTransparency) return ChromeSurfacePolicy::opaque;
  return supportsLiquidGlass ? ChromeSurfacePolicy::liquidGlass : ChromeSurfacePolicy::material;
}

std::optional<ChromeSurfaceBackground> ChromeSurfaces::background(ChromeSurfacePolicy policy,
                                                                  ChromeSurfaceShape shape) {
  switch (policy) {
    case ChromeSurfacePolicy::liquidGlass:
      return std::nullopt;
    case ChromeSurfacePolicy::material:
      return ChromeSurfaceBackground{true, false, shape};
    case ChromeSurfacePolicy::opaque:
      return ChromeSurfaceBackground{false, false, shape};
    case ChromeSurfacePolicy::highContrastOpaque:
      return ChromeSurfaceBackground{false, true, shape};
  }
  return std::nullopt;
}

ChromeSurfaceAppearance ChromeSurfaces::appearance(ChromeSurfacePolicy policy) {
  // Any shape would do, since only increasedContrast is read from the result; material and opaque
  // therefore give equal appearances.
  const auto bg = background(policy, ChromeSurfaceShape::roundedRect);
  if (!bg) return ChromeSurfaceAppearance{};
  // Without translucent materials the material fill resolves to the opaque chrome grey.
  return ChromeSurfaceAppearance{true, Theme::chromeOpaque, bg->increasedContrast ? white(0.45) : white(0.12),
                                 bg->increasedContrast ? 1.5 : 1.0};
}

ChromeSurfacePolicy ChromeSurfaces::policy(const ChromeAccessibility& settings) {
  return ChromeSurfacePolicies::resolve(ChromeSurfacePolicies::platformSupportsLiquidGlass,
                                        settings.reduceTransparency, settings.increasedContrast);
}

std::optional<ChromeSurfaces::Outline> ChromeSurfaces::clipOutline(ChromeSurfaceShape shape, double x, double y,
                                                                   double width, double height, double inset) {
  const double w = width - 2 * inset;
  const double h = height - 2 * inset;
  // The negated test refuses a NaN size as well as a zero or negative one.
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  const double radius = shape == ChromeSurfaceShape::capsule ? std::min(w, h) / 2 : Theme::Radius::chrome;
  // The radius is capped at half the shorter side: a rounded rectangle of 100 by 24 with inset 2
  // leaves 96 by 20, so 16 becomes 10.
  return Outline{x + inset, y + inset, w, h, std::min(radius, std::min(w, h) / 2)};
}

double ChromeTones::opacity(ChromeTone tone, bool increasedContrast) {
  switch (tone) {
    case ChromeTone::supportingText:
      return increasedContrast ? 0.82 : 0.48;
    case ChromeTone::icon:
      return increasedContrast ? 0.68 : 0.45;
    case ChromeTone::hairline:
      return increasedContrast ? 0.45 : 0.12;
  }
  return 1;
}

ChromeColor ChromeTones::color(ChromeTone tone, bool increasedContrast) {
  return white(opacity(tone, increasedContrast));
}

ChromeControlPresentation ChromeControlPresentation::resolve(bool active, bool increasedContrast) {
  // The active fill is nearly solid white whatever the contrast, so white content would be lost on
  // it.
  if (active) return {0.92, true};
  return {increasedContrast ? 0.24 : 0.08, false};
}

ChromeColor ChromeControlPresentation::foreground() const { return usesDarkForeground ? darkForeground : white(1); }

ChromeColor ChromeControlPresentation::fill() const { return white(fillOpacity); }

ChromeSelectionPresentation ChromeSelectionPresentation::resolve(bool active, bool differentiateWithoutColor) {
  // The cue appears only on an active choice, so its dark colour goes with it; without a cue,
  // cueColor returns white.
  const bool cue = active && differentiateWithoutColor;
  return {cue, cue};
}

ChromeColor ChromeSelectionPresentation::cueColor() const { return usesDarkForeground ? darkForeground : white(1); }

}  // namespace tamrin
