#pragma once

#include <nlohmann/json.hpp>

namespace tamrin {

// The point, in fractions of the frame (y up), about which the zoom and iris punches open.
struct ZoomPunchAnchor {
  double x = 0.5;
  double y = 0.5;

  // Each coordinate sanitised: non-finite → 0.5, then limited to 0…1.
  static ZoomPunchAnchor make(double x, double y) { return {clamped(x), clamped(y)}; }
  static ZoomPunchAnchor center() { return {0.5, 0.5}; }
  static double clamped(double v);
  // The smallest magnification about the point that still covers the frame: 1 inside the unit
  // square, +∞ outside it.
  static double coverScale(double nx, double ny);

  bool isCenter() const { return x == 0.5 && y == 0.5; }
  double coverScale() const { return coverScale(x, y); }
  bool operator==(const ZoomPunchAnchor&) const = default;
};

nlohmann::json toJson(const ZoomPunchAnchor& anchor);
// Strict: both keys required as numbers; taken as stored, without sanitising.
ZoomPunchAnchor zoomPunchAnchorFromJson(const nlohmann::json& json);

// The iris punch is drawn with this softness when its parameters carry none.
namespace IrisPunch {
inline constexpr double defaultSoftness = 0.25;
}

}  // namespace tamrin
