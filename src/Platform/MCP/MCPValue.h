#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The protocol's JSON value. Integers and floating numbers are distinct kinds (nlohmann keeps
// number_integer / number_unsigned apart from number_float); binary data is the binary kind.
using MCPValue = nlohmann::json;

// Deepest nesting of arrays and objects accepted from a peer.
inline constexpr std::size_t kMCPMaximumNestingDepth = 128;

// Exact equality: same kind and same content, so 1 and 1.0 differ (nlohmann's operator== would
// call them equal). Signed and unsigned integers of the same value are equal.
bool mcpExactlyEqual(const MCPValue& a, const MCPValue& b);

bool mcpIsInteger(const MCPValue& v);

// Parses one message text; throws MCPError (-32700 "Parse error") for invalid JSON, invalid UTF-8
// or nesting deeper than maxDepth. The depth check runs before the parser builds anything.
MCPValue mcpParseBounded(std::string_view text, std::size_t maxDepth = kMCPMaximumNestingDepth);

// Compact UTF-8 text; invalid UTF-8 in strings is replaced rather than thrown.
std::string mcpEncode(const MCPValue& value);

}  // namespace platform
