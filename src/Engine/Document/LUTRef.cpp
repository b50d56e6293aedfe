/*
 * Converts a LUT reference to and from a JSON object, checking that it is an object before reading
 * either key.
 */
#include "Engine/Document/LUTRef.h"

#include "Engine/Document/JsonFields.h"

namespace tamrin {

nlohmann::json toJson(const LUTRef& ref) { return {{"path", ref.path}, {"amount", ref.amount}}; }

LUTRef lutRefFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "LUTRef");
  LUTRef ref;
  ref.path = fields::requireString(json, "path");
  ref.amount = fields::requireNumber(json, "amount");
  return ref;
}

}  // namespace tamrin
