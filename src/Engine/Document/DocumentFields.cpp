/*
 * Reads one member of a JSON object as an id or a time, going through the lenient lookups in
 * fields, so an absent key is answered with nullopt, a new id or the default time.
 */
#include "Engine/Document/DocumentFields.h"

#include "Engine/Document/JsonFields.h"

namespace tamrin {

std::optional<platform::UUID> identifier(const nlohmann::json& object, std::string_view key) {
  const auto text = fields::string(object, key);
  return text ? platform::UUID::parse(*text) : std::nullopt;
}

platform::UUID identifierOrRandom(const nlohmann::json& object, std::string_view key) {
  // An unreadable id gets a different random one at each call, so read it once and keep the
  // result.
  return identifier(object, key).value_or(platform::UUID::random());
}

CodableCMTime timeField(const nlohmann::json& object, std::string_view key) {
  const auto* value = fields::member(object, key);
  return value ? codableCMTimeFromJson(*value) : CodableCMTime();
}

std::optional<CodableCMTime> optionalTimeField(const nlohmann::json& object, std::string_view key) {
  const auto* value = fields::member(object, key);
  if (!value || value->is_null()) return std::nullopt;
  return codableCMTimeFromJson(*value);
}

}  // namespace tamrin
