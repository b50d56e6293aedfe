/*
 * Looks up members of a JSON object and converts them under exact type checks, in a lenient and a
 * strict family. Both begin with member and share the same number conversions. The strict readers
 * pass through present first, so a missing key, a null and a wrong type each raise their own
 * error.
 */
#include "Engine/Document/JsonFields.h"

#include <cmath>
#include <limits>

#include "Engine/Document/DocumentCodingError.h"

namespace tamrin::fields {

// The pointer refers into `object` and is valid only while that lives unchanged. A key holding
// null gives a non-null pointer, so callers that care must test is_null themselves.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end()) return nullptr;
  return &*it;
}

std::optional<double> asNumber(const Json& value) {
  // No text or boolean is converted: "5" and true give nullopt. Integers are accepted, though
  // beyond 2^53 a double may round them.
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

std::optional<std::int64_t> asInt64(const Json& value) {
  // The library's is_number_integer is true for unsigned values as well, so they are excluded here
  // and get their own range check.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    // Without this, 2^63 would turn negative in the cast.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_float()) {
    // A whole number written with a fraction part ("5.0") is still that integer; anything
    // fractional, non-finite or beyond ±2^63 is not.
    const double d = value.get<double>();
    if (!std::isfinite(d) || d != std::trunc(d)) return std::nullopt;
    // The upper bound is exclusive because 2^63 is exact as a double but one more than the largest
    // int64, while -2^63 fits. Casting a double outside the range is undefined behaviour.
    if (!(d >= -0x1p63 && d < 0x1p63)) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::optional<std::int32_t> asInt32(const Json& value) {
  const auto wide = asInt64(value);
  // Narrowing comes after the wide read: 3000000000 is a valid int64 but exceeds 2147483647, so it
  // gives nullopt.
  if (!wide || *wide < std::numeric_limits<std::int32_t>::min() ||
      *wide > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*wide);
}

std::optional<double> number(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  return v ? asNumber(*v) : std::nullopt;
}

std::optional<bool> boolean(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<std::string> string(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

double numberOr(const Json& object, std::string_view key, double fallback) {
  return number(object, key).value_or(fallback);
}

bool booleanOr(const Json& object, std::string_view key, bool fallback) {
  return boolean(object, key).value_or(fallback);
}

namespace {

// Tests for absence before null, as the two raise different errors. The type is left to the
// caller, and the reference points into `object`.
const Json& present(const Json& object, std::string_view key, const char* expected) {
  const Json* v = member(object, key);
  if (!v) throw DocumentCodingError::keyNotFound(std::string(key));
  if (v->is_null()) throw DocumentCodingError::valueNotFound(std::string(key), expected);
  return *v;
}

}  // namespace

const Json& require(const Json& object, std::string_view key) {
  return present(object, key, "a");
}

double requireNumber(const Json& object, std::string_view key) {
  // Missing and null have already thrown inside present, so an empty result can only mean a wrong
  // type.
  const auto value = asNumber(present(object, key, "Double"));
  if (!value) throw DocumentCodingError::typeMismatch(std::string(key), "Double");
  return *value;
}

bool requireBoolean(const Json& object, std::string_view key) {
  const Json& v = present(object, key, "Bool");
  if (!v.is_boolean()) throw DocumentCodingError::typeMismatch(std::string(key), "Bool");
  return v.get<bool>();
}

std::string requireString(const Json& object, std::string_view key) {
  const Json& v = present(object, key, "String");
  if (!v.is_string()) throw DocumentCodingError::typeMismatch(std::string(key), "String");
  return v.get<std::string>();
}

std::int64_t requireInt64(const Json& object, std::string_view key) {
  const auto value = asInt64(present(object, key, "Int64"));
  // A number can fail here too: 2.5 or a value outside the range is reported as a type mismatch.
  if (!value) throw DocumentCodingError::typeMismatch(std::string(key), "Int64");
  return *value;
}

std::int32_t requireInt32(const Json& object, std::string_view key) {
  const auto value = asInt32(present(object, key, "Int32"));
  if (!value) throw DocumentCodingError::typeMismatch(std::string(key), "Int32");
  return *value;
}

void requireObject(const Json& value, const char* typeName) {
  if (!value.is_object()) throw DocumentCodingError::notAnObject(typeName);
}

}  // namespace tamrin::fields
