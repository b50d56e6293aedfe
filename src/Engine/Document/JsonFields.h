#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Engine/Document/DocumentCodingError.h"

// Reading document JSON one key at a time. Lenient readers answer nullopt for a missing, null or
// mistyped key so the caller can fall back to its default; strict readers throw
// DocumentCodingError. Integers are accepted only when the JSON number is exactly a whole number
// inside the target type's range, so nothing out of range or fractional ever reaches arithmetic.
namespace tamrin::fields {

using Json = nlohmann::json;

// The member under `key`, or nullptr when `object` is not an object or has no such key.
const Json* member(const Json& object, std::string_view key);

std::optional<double> asNumber(const Json& value);
std::optional<std::int64_t> asInt64(const Json& value);
std::optional<std::int32_t> asInt32(const Json& value);

std::optional<double> number(const Json& object, std::string_view key);
std::optional<bool> boolean(const Json& object, std::string_view key);
std::optional<std::string> string(const Json& object, std::string_view key);

double numberOr(const Json& object, std::string_view key, double fallback);
bool booleanOr(const Json& object, std::string_view key, bool fallback);

// Strict forms: a missing key, a null or a wrong type throws with the key in the coding path.
const Json& require(const Json& object, std::string_view key);
double requireNumber(const Json& object, std::string_view key);
bool requireBoolean(const Json& object, std::string_view key);
std::string requireString(const Json& object, std::string_view key);
std::int64_t requireInt64(const Json& object, std::string_view key);
std::int32_t requireInt32(const Json& object, std::string_view key);

// Throws a type mismatch naming `typeName` unless `value` is an object.
void requireObject(const Json& value, const char* typeName);

// Decodes the required member `key` with `decode`; errors from inside get `key` on their path.
template <class Decode>
auto decodeRequired(const Json& object, std::string_view key, Decode&& decode) {
  const Json& value = require(object, key);
  try {
    return decode(value);
  } catch (const DocumentCodingError& e) {
    throw e.prefixed(std::string(key));
  }
}

// Decodes `key` when present and not null; any decoding error reads as absent.
template <class Decode>
auto decodeOptional(const Json& object, std::string_view key, Decode&& decode)
    -> std::optional<decltype(decode(object))> {
  const Json* value = member(object, key);
  if (!value || value->is_null()) return std::nullopt;
  try {
    return decode(*value);
  } catch (const DocumentCodingError&) {
    return std::nullopt;
  }
}

}  // namespace tamrin::fields
