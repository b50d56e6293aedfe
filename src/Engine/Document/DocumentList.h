#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Document/DocumentCodingError.h"
#include "Engine/Document/JsonFields.h"

namespace tamrin {

// A stored list read strictly: not an array, or one element its reader refuses, fails the whole
// list (and with it the document), the error naming the element's index.
template <class Decode>
auto decodeList(const nlohmann::json& json, Decode&& decode) -> std::vector<decltype(decode(json))> {
  if (!json.is_array()) throw DocumentCodingError::typeMismatch("", "Array");
  std::vector<decltype(decode(json))> out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    try {
      out.push_back(decode(json[i]));
    } catch (const DocumentCodingError& e) {
      throw e.prefixed("Index " + std::to_string(i));
    }
  }
  return out;
}

// The list under `key`: empty when missing or null, otherwise read strictly as above.
template <class Decode>
auto decodeListField(const nlohmann::json& object, std::string_view key, Decode&& decode)
    -> std::vector<decltype(decode(object))> {
  const auto* value = fields::member(object, key);
  if (!value || value->is_null()) return {};
  try {
    return decodeList(*value, decode);
  } catch (const DocumentCodingError& e) {
    throw e.prefixed(std::string(key));
  }
}

template <class List>
nlohmann::json encodeList(const List& values) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& v : values) list.push_back(toJson(v));
  return list;
}

}  // namespace tamrin
