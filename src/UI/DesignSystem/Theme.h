#pragma once

#include <optional>

namespace tamrin {

// An sRGB colour, components in 0…1.
struct ChromeColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double opacity = 1;
  bool operator==(const ChromeColor&) const = default;
};

struct RGBTriple {
  double red = 0;
  double green = 0;
  double blue = 0;
  bool operator==(const RGBTriple&) const = default;
};

// The palette and corner radii of the chrome (the bars, islands, pills, chips and panels that
// float over the dark editor).
namespace Theme {

inline constexpr RGBTriple panelRGB{0.055, 0.05, 0.043};
inline constexpr ChromeColor panelBG{panelRGB.red, panelRGB.green, panelRGB.blue, 1};
inline constexpr RGBTriple chromeOpaqueRGB{0.086, 0.086, 0.086};
inline constexpr ChromeColor chromeOpaque{chromeOpaqueRGB.red, chromeOpaqueRGB.green, chromeOpaqueRGB.blue, 1};

namespace Radius {
inline constexpr double chrome = 16;
inline constexpr double control = 8;
inline constexpr double badge = 6;
}  // namespace Radius

}  // namespace Theme

// The platform's display settings the chrome follows.
struct ChromeAccessibility {
  bool reduceTransparency = false;
  bool increasedContrast = false;
  bool differentiateWithoutColor = false;
  // Animations show a still picture instead (the desktop's animations switch turned off).
  bool reduceMotion = false;
  bool operator==(const ChromeAccessibility&) const = default;
};

enum class ChromeSurfacePolicy { liquidGlass, material, opaque, highContrastOpaque };
enum class ChromeSurfaceShape { roundedRect, capsule };

namespace ChromeSurfacePolicies {
// Increased contrast → highContrastOpaque; else reduce transparency → opaque; else glass when the
// platform has it, material when not.
ChromeSurfacePolicy resolve(bool supportsLiquidGlass, bool reduceTransparency, bool increasedContrast);
// This platform has neither glass nor translucent materials.
inline constexpr bool platformSupportsLiquidGlass = false;
}  // namespace ChromeSurfacePolicies

// What a surface draws behind its content: a fill (none under glass) and a border inside its
// outline.
struct ChromeSurfaceBackground {
  bool usesMaterial = false;
  bool increasedContrast = false;
  ChromeSurfaceShape shapeStyle = ChromeSurfaceShape::roundedRect;
  bool operator==(const ChromeSurfaceBackground&) const = default;
};

struct ChromeSurfaceAppearance {
  // None under glass (the glass itself is the surface).
  bool hasBackground = false;
  ChromeColor fill;
  ChromeColor border;
  double borderWidth = 0;
  bool operator==(const ChromeSurfaceAppearance&) const = default;
};

namespace ChromeSurfaces {
// The background a policy puts behind a view. `material` is served by the background with its
// material fill; on a platform without translucent materials that fill is the opaque chrome grey.
std::optional<ChromeSurfaceBackground> background(ChromeSurfacePolicy policy, ChromeSurfaceShape shape);
ChromeSurfaceAppearance appearance(ChromeSurfacePolicy policy);
// The surface of this platform for the settings.
ChromeSurfacePolicy policy(const ChromeAccessibility& settings);
// The outline of a clip shape: the rectangle shrunk by `inset` on every side; none when nothing
// is left. The corner radius is the chrome radius (rounded rectangle) or half the shorter side
// (capsule), whatever the inset.
struct Outline {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double cornerRadius = 0;
  bool operator==(const Outline&) const = default;
};
std::optional<Outline> clipOutline(ChromeSurfaceShape shape, double x, double y, double width, double height,
                                   double inset = 0);
}  // namespace ChromeSurfaces

enum class ChromeTone { supportingText, icon, hairline };

namespace ChromeTones {
double opacity(ChromeTone tone, bool increasedContrast);
// White at the tone's opacity.
ChromeColor color(ChromeTone tone, bool increasedContrast);
}  // namespace ChromeTones

struct ChromeControlPresentation {
  double fillOpacity = 0;
  bool usesDarkForeground = false;
  // Active: 0.92 with a dark foreground; inactive: 0.24 with increased contrast, else 0.08.
  static ChromeControlPresentation resolve(bool active, bool increasedContrast);
  // Black at 0.85 on a dark foreground, else white.
  ChromeColor foreground() const;
  // White at the fill opacity.
  ChromeColor fill() const;
  bool operator==(const ChromeControlPresentation&) const = default;
};

struct ChromeSelectionPresentation {
  bool showsCue = false;
  bool usesDarkForeground = false;
  // Both true exactly when active and differentiating without colour.
  static ChromeSelectionPresentation resolve(bool active, bool differentiateWithoutColor);
  // The check mark's colour (black at 0.85 on a dark foreground, else white).
  ChromeColor cueColor() const;
  bool operator==(const ChromeSelectionPresentation&) const = default;
};

}  // namespace tamrin
