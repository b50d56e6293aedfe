#pragma once

#include <string_view>

// The two text rules every layer shares, on UTF-8 bytes: well-formedness, and white space at
// the ends by Unicode's White_Space property (line breaks, no-break and ideographic spaces
// included), not only ASCII's.

namespace platform {

// True when the bytes are well-formed UTF-8 (no overlong form, surrogate or value past U+10FFFF).
bool isValidUTF8(std::string_view text);

// `text` without the white space at either end; the bytes between are kept as they are. A
// malformed sequence is not white space.
std::string_view trimmingWhitespace(std::string_view text);

}  // namespace platform
