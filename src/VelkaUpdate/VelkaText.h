#pragma once

#include <string>
#include <string_view>

// Text helpers the module shares: trimming as the platform trims "white space and line breaks"
// (every Unicode White_Space character), and the ASCII-insensitive lower-casing of error codes.

namespace velka::text {

std::string trimmingWhitespaceAndNewlines(std::string_view text);
std::string lowercased(std::string_view text);

}  // namespace velka::text
