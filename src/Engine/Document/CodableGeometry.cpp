/*
 * Writes sizes and affine transforms as JSON objects of named numbers and reads them back,
 * checking first for an object and then for each number, with no defaults for absent keys.
 */
#include "Engine/Document/CodableGeometry.h"

#include "Engine/Document/JsonFields.h"

namespace tamrin {

nlohmann::json toJson(const CodableCGSize& size) {
  return {{"width", size.width}, {"height", size.height}};
}

CodableCGSize codableCGSizeFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "CodableCGSize");
  return {fields::requireNumber(json, "width"), fields::requireNumber(json, "height")};
}

nlohmann::json toJson(const CodableCGAffineTransform& t) {
  return {{"a", t.a}, {"b", t.b}, {"c", t.c}, {"d", t.d}, {"tx", t.tx}, {"ty", t.ty}};
}

CodableCGAffineTransform codableCGAffineTransformFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "CodableCGAffineTransform");
  // Braced initialisers run left to right, so the keys are checked in this order, which must match
  // the constructor's parameters.
  return {fields::requireNumber(json, "a"),  fields::requireNumber(json, "b"),
          fields::requireNumber(json, "c"),  fields::requireNumber(json, "d"),
          fields::requireNumber(json, "tx"), fields::requireNumber(json, "ty")};
}

}  // namespace tamrin
