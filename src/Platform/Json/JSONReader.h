#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

// The platform reader's nesting limit; deeper input is refused before it is parsed.
inline constexpr std::size_t kJSONMaximumDepth = 512;

// Parses UTF-8 JSON text (any top-level value; a leading byte-order mark is skipped). Integers
// that fit int64/uint64 stay exact. Throws JSONError: malformed (with the parser's position) or
// nestingTooDeep when arrays/objects nest deeper than maxDepth.
nlohmann::json parseJSON(std::string_view text, std::size_t maxDepth = kJSONMaximumDepth);
// The same, keeping each object's members in the order the text has them.
nlohmann::ordered_json parseOrderedJSON(std::string_view text, std::size_t maxDepth = kJSONMaximumDepth);

}  // namespace platform
