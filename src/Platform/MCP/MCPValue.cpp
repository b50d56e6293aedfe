/*
 * Compares, parses and encodes JSON values more strictly than the library does by default. Parsing
 * scans the raw text for nesting depth before handing it to the library, and its failures surface
 * as MCPError.
 */
#include "Platform/MCP/MCPValue.h"

#include "Platform/MCP/MCPError.h"

namespace platform {

bool mcpIsInteger(const MCPValue& v) { return v.is_number_integer(); }

bool mcpExactlyEqual(const MCPValue& a, const MCPValue& b) {
  using T = MCPValue::value_t;
  // Must precede the type comparison, because the library keeps signed and unsigned integers as
  // different types. A 5 parsed from text is unsigned, while a 5 made from an int is signed.
  if (a.is_number_integer() && b.is_number_integer()) {
    if (a.is_number_unsigned() == b.is_number_unsigned()) return a == b;
    // One signed, one unsigned: equal only when both are the same non-negative number.
    const MCPValue& s = a.is_number_unsigned() ? b : a;
    const MCPValue& u = a.is_number_unsigned() ? a : b;
    auto sv = s.get<std::int64_t>();
    // The sign test comes before the cast: -1 would otherwise turn into 18446744073709551615 and
    // match that number.
    return sv >= 0 && static_cast<std::uint64_t>(sv) == u.get<std::uint64_t>();
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case T::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!mcpExactlyEqual(a[i], b[i])) return false;
      return true;
    }
    case T::object: {
      if (a.size() != b.size()) return false;
      // With equal sizes and unique keys, finding each key of a in b is enough.
      for (auto it = a.begin(); it != a.end(); ++it) {
        auto other = b.find(it.key());
        if (other == b.end() || !mcpExactlyEqual(it.value(), *other)) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

MCPValue mcpParseBounded(std::string_view text, std::size_t maxDepth) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  // Brackets inside strings do not count, so quotes and backslash escapes are tracked. With
  // maxDepth 2, "[[1]]" passes and "[[[" throws at the third bracket.
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') {
      if (++depth > maxDepth) throw MCPError(MCPError::parseError, "Parse error");
    } else if ((c == ']' || c == '}') && depth > 0) --depth;
  }
  // With exceptions turned off, the library marks bad input as a discarded value, which is tested
  // next.
  MCPValue value = MCPValue::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) throw MCPError(MCPError::parseError, "Parse error");
  return value;
}

std::string mcpEncode(const MCPValue& value) {
  return value.dump(-1, ' ', false, MCPValue::error_handler_t::replace);
}

}  // namespace platform
