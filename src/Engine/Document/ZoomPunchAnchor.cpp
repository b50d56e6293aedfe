/*
 * Limits zoom anchors to the unit square, tells whether a point lies inside it, and stores both
 * coordinates as JSON numbers.
 */
#include "Engine/Document/ZoomPunchAnchor.h"

#include <cmath>
#include <limits>

#include "Engine/Document/JsonFields.h"

namespace tamrin {

double ZoomPunchAnchor::clamped(double v) {
  // Tested first because NaN fails both comparisons below and would be returned unchanged.
  if (!std::isfinite(v)) return 0.5;
  if (v < 0) return 0;
  if (v >= 1) return 1;
  return v;
}

double ZoomPunchAnchor::coverScale(double nx, double ny) {
  // The edges count as inside, so 0 and 1 give 1.
  const bool inside = std::isfinite(nx) && std::isfinite(ny) && nx >= 0 && nx <= 1 && ny >= 0 && ny <= 1;
  return inside ? 1.0 : std::numeric_limits<double>::infinity();
}

nlohmann::json toJson(const ZoomPunchAnchor& a) { return {{"x", a.x}, {"y", a.y}}; }

ZoomPunchAnchor zoomPunchAnchorFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "ZoomPunchAnchor");
  return {fields::requireNumber(json, "x"), fields::requireNumber(json, "y")};
}

}  // namespace tamrin
