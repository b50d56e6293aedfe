#pragma once

#include <nlohmann/json.hpp>

#include "Engine/Document/CodableCMTime.h"
#include "Engine/Document/DocumentCodingError.h"
#include "Engine/Document/JsonFields.h"
#include "Engine/Document/KeyframeEasing.h"

namespace tamrin {

// How a keyframed value type is written and read as the "value" of a key. `decode` throws
// DocumentCodingError when the JSON cannot be that value; the key is then dropped.
template <class Value>
struct KeyframeValueCoding {
  static nlohmann::json encode(const Value& v) { return toJson(v); }
  static Value decode(const nlohmann::json& json) { return Value::fromJson(json); }
};

template <>
struct KeyframeValueCoding<double> {
  static nlohmann::json encode(double v) { return v; }
  static double decode(const nlohmann::json& json) {
    const auto v = fields::asNumber(json);
    if (!v) throw DocumentCodingError::typeMismatch("value", "Double");
    return *v;
  }
};

// One key of a keyframed value: the value at an instant and the easing towards the next key.
// Keys are equal when their instants are the same (1/2 s == 300/600 s) and value and easing are.
template <class Value>
struct Keyframe {
  CodableCMTime time;
  Value value{};
  KeyframeEasing easing = KeyframeEasing::linear;

  Keyframe() = default;
  Keyframe(const platform::CMTime& time, Value value, KeyframeEasing easing)
      : time(time), value(std::move(value)), easing(easing) {}
  Keyframe(CodableCMTime time, Value value, KeyframeEasing easing)
      : time(time), value(std::move(value)), easing(easing) {}

  bool operator==(const Keyframe&) const = default;
};

template <class Value>
nlohmann::json toJson(const Keyframe<Value>& key) {
  return {{"time", toJson(key.time)},
          {"value", KeyframeValueCoding<Value>::encode(key.value)},
          {"easing", std::string(rawValue(key.easing))}};
}

// Fails only when the JSON is not an object or has no readable "value"; a bad time reads as
// 0/600 and a bad easing as linear.
template <class Value>
Keyframe<Value> keyframeFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "Keyframe");
  Keyframe<Value> key;
  if (const auto* t = fields::member(json, "time")) key.time = codableCMTimeFromJson(*t);
  // A null value goes to the value type, which may read it leniently (a geometry key does).
  const auto* value = fields::member(json, "value");
  if (!value) throw DocumentCodingError::keyNotFound("value");
  try {
    key.value = KeyframeValueCoding<Value>::decode(*value);
  } catch (const DocumentCodingError& e) {
    throw e.prefixed("value");
  }
  if (const auto easing = fields::string(json, "easing")) {
    key.easing = keyframeEasingFromRaw(*easing).value_or(KeyframeEasing::linear);
  }
  return key;
}

}  // namespace tamrin
