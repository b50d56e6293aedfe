/*
 * Writes a colour as an object of three numbers and reads it back, passing out-of-range components
 * through unchanged.
 */
#include "Engine/Document/RGBColor.h"

#include "Engine/Document/JsonFields.h"

namespace tamrin {

nlohmann::json toJson(const RGBColor& color) {
  return {{"r", color.r}, {"g", color.g}, {"b", color.b}};
}

RGBColor rgbColorFromJson(const nlohmann::json& json) {
  return {fields::numberOr(json, "r", 0), fields::numberOr(json, "g", 0), fields::numberOr(json, "b", 0)};
}

}  // namespace tamrin
