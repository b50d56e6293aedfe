#pragma once

#include <string>
#include <string_view>

namespace velka {

// Turns any text from an agent or the application into one bounded line that is safe to store in
// the audit file and to show: whitespace runs become one space, controls, format characters
// (other than joiners inside a cluster), private-use and unassigned code points disappear, stray
// marks are dropped, and an overlong text is cut at a grapheme boundary and ends in "…".
// Lengths are Unicode scalars. Idempotent for a fixed limit. Invalid UTF-8 counts as U+FFFD.
namespace MCPAuditText {

inline constexpr int unicodeScalarLimit = 512;

// Preconditions (asserted): 1 <= limit, scalar length of unavailable <= limit, limit <= INT_MAX - 2.
std::string normalized(std::string_view text, int limit, std::string_view unavailable);

}  // namespace MCPAuditText

}  // namespace velka
