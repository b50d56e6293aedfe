#pragma once

#include <nlohmann/json.hpp>

namespace tamrin {

// A colour of titles, captions and the progress bar; components nominally 0…1, never clamped.
struct RGBColor {
  double r = 0;
  double g = 0;
  double b = 0;

  static constexpr RGBColor white() { return {1, 1, 1}; }
  static constexpr RGBColor black() { return {0, 0, 0}; }

  bool operator==(const RGBColor&) const = default;
};

nlohmann::json toJson(const RGBColor& color);
// Never fails: a non-object is black, a missing or non-numeric component is 0.
RGBColor rgbColorFromJson(const nlohmann::json& json);

}  // namespace tamrin
