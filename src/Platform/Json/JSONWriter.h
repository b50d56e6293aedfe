#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {

// How the platform's JSON encoder is configured. The defaults are the form every document and
// store file here uses: pretty-printed ("key" : value, two-space indent) with every object's keys
// in ascending byte order. Forward slashes are escaped ("\/") as that encoder does by default.
struct JSONWriteOptions {
  bool prettyPrinted = true;
  bool sortedKeys = true;
  bool escapeSlashes = true;

  // The encoder with default settings: one line, members in insertion order.
  static JSONWriteOptions compact() noexcept { return {false, false, true}; }
};

// Integers are written exactly (all of int64 and uint64); doubles in their shortest round-trip
// form without a trailing ".0" (2.0 → "2", 1e-05 → "1e-05"). Throws JSONError for NaN/±inf
// (nonFiniteNumber), strings that are not UTF-8 (invalidString) and binary values. No trailing
// newline.
std::string encodeJSON(const nlohmann::json& value, const JSONWriteOptions& options = {});
std::string encodeJSON(const nlohmann::ordered_json& value, const JSONWriteOptions& options = {});

// Appends one ASCII byte (below 0x80) of a JSON string as the writer spells it: quote, backslash
// and the control characters escaped, "/" only when `escapeSlashes` is set.
void appendJSONStringByte(std::string& out, unsigned char byte, bool escapeSlashes);
// The bytes the writer spells one byte of a JSON string with: what appendJSONStringByte appends,
// and 1 for a byte of a longer UTF-8 sequence.
constexpr std::size_t jsonStringByteLength(unsigned char byte, bool escapeSlashes) {
  switch (byte) {
    case '"':
    case '\\':
    case '\b':
    case '\f':
    case '\n':
    case '\r':
    case '\t': return 2;
    case '/': return escapeSlashes ? 2 : 1;
    default: return byte < 0x20 ? 6 : 1;
  }
}

}  // namespace platform
