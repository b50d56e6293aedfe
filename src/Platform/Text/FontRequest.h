#pragma once

#include <optional>
#include <string>

namespace platform {

// A font asked for by family name, weight and size in pixels (one point = one pixel on our
// canvases). A family that is not installed falls back to the system font, as does no family.
struct FontRequest {
  std::optional<std::string> family;
  bool bold = false;
  double pixelSize = 12;

  bool operator==(const FontRequest&) const = default;
};

// The face a request resolves to.
struct ResolvedFont {
  std::string family;
  int weight = 400;  // CSS scale: 400 regular, 600 semibold, 700 bold
  double pixelSize = 12;
  bool isSystemFont = false;

  bool operator==(const ResolvedFont&) const = default;
};

// Fallback rules, so that the same title looks the same on every machine:
//  - an installed family is used as it is; bold picks a real face of weight 600 or more when the
//    family has one (never a synthesised one), else the plain face;
//  - otherwise the system font (DejaVu Sans when installed, for stable metrics): its bold face
//    when bold is asked for, else its semibold face (its regular one when it has none, so that
//    the two never draw with the same face).
// Needs the Qt Gui application; throws TextError(noApplication) without it.
ResolvedFont resolveFont(const FontRequest& request);

// Whether a family of that name is installed (case-insensitive, as font names are matched).
bool isFontFamilyInstalled(const std::string& family);

}  // namespace platform
