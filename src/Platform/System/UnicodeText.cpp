/*
 * Checks and trims UTF-8 by decoding one character at a time with ICU's U8_NEXT, which gives a
 * negative character for a malformed sequence. Trimming walks forward from the front, then
 * backward from the end through characterBefore.
 */
#include "Platform/System/UnicodeText.h"

#include <cstddef>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace platform {
namespace {

const std::uint8_t* bytesOf(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

// The character that ends at `end` and its first byte; a negative character when the bytes
// before `end` are not one well-formed character.
UChar32 characterBefore(std::string_view text, std::size_t begin, std::size_t end, std::size_t& start) {
  start = end;
  for (int back = 0; back < 4 && start > begin; ++back) {
    --start;
    if (!U8_IS_TRAIL(static_cast<std::uint8_t>(text[start]))) break;
  }
  // Decoding forward again confirms the step back: for "a" and a stray 0x80 it lands on "a", which
  // ends one byte short of `end`, so the result is -1.
  std::size_t next = start;
  UChar32 c = 0;
  U8_NEXT(bytesOf(text), next, end, c);
  return next == end ? c : -1;
}

}  // namespace

bool isValidUTF8(std::string_view text) {
  const auto* bytes = bytesOf(text);
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, text.size(), c);
    if (c < 0) return false;
  }
  return true;
}

std::string_view trimmingWhitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    UChar32 c = 0;
    U8_NEXT(bytesOf(text), next, text.size(), c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  std::size_t end = text.size();
  // Text that is all white space has `begin` at its end already and gives an empty view.
  while (end > begin) {
    std::size_t start = end;
    const UChar32 c = characterBefore(text, begin, end, start);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace platform
