#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "Engine/Document/CodableCMTime.h"
#include "Engine/Document/JsonFields.h"

namespace tamrin {

// The time forms of a title pin: shaped like the document's times but read strictly, so that a
// damaged time fails the pin instead of quietly becoming zero. Times are taken as stored.
CodableCMTime strictWireTimeFromJson(const nlohmann::json& json);
CodableCMTimeRange strictWireTimeRangeFromJson(const nlohmann::json& json);

// A valid time here: timescale at least 1 and finite seconds.
bool isStrictlyValid(const CodableCMTime& time);

namespace fields {
// An optional key of a strict form: absent or null reads as nothing, anything else must decode.
template <class Decode>
auto decodeOptionalStrict(const nlohmann::json& object, const char* key, Decode&& decode)
    -> std::optional<decltype(decode(object))> {
  const auto* value = member(object, key);
  if (!value || value->is_null()) return std::nullopt;
  try {
    return decode(*value);
  } catch (const DocumentCodingError& e) {
    throw e.prefixed(key);
  }
}
}  // namespace fields

}  // namespace tamrin
