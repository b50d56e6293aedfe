#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace platform {

// A range of a string in UTF-16 code units, the unit the document model's text ranges use.
struct NSRange {
  std::int64_t location = 0;
  std::int64_t length = 0;

  bool operator==(const NSRange&) const = default;
};

// The location of a range that names nothing.
inline constexpr std::int64_t NSNotFound = std::numeric_limits<std::int64_t>::max();

// UTF-16 code units of UTF-8 text; each invalid byte sequence counts as one replacement character,
// as the text layer lays it out.
std::size_t utf16Length(std::string_view utf8);

}  // namespace platform
