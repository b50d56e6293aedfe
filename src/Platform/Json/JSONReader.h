#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

// The platform reader's nesting limit; deeper input is refused before it is parsed.
inline constexpr std::size_t kJSONMaximumDepth = 512;

// What a number beyond the range of a double does: fail the whole text (the platform reader's
// way), or read as null, so a lenient decoder gives that one member its default.
enum class JSONNumberOverflow { malformed, asNull };

// Parses UTF-8 JSON text (any top-level value; a leading byte-order mark is skipped). Integers
// that fit int64/uint64 stay exact. Throws JSONError: malformed (with the parser's position) or
// nestingTooDeep when arrays/objects nest deeper than maxDepth.
nlohmann::json parseJSON(std::string_view text, std::size_t maxDepth = kJSONMaximumDepth,
                         JSONNumberOverflow overflow = JSONNumberOverflow::malformed);
// The same, keeping each object's members in the order the text has them.
nlohmann::ordered_json parseOrderedJSON(std::string_view text, std::size_t maxDepth = kJSONMaximumDepth);

}  // namespace platform
