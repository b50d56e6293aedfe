#include <gtest/gtest.h>

#include <string>

#include "Platform/System/UnicodeText.h"

namespace platform {
namespace {

TEST(UnicodeText, TellsWellFormedUTF8) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9t\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x8E\xAC", true},
      {std::string("nul\0inside", 10), true},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong "/"
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xFF", false},
      {"ok\x80", false},  // a lone continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(isValidUTF8(c.text), c.valid) << c.text;
}

TEST(UnicodeText, TrimsUnicodeWhiteSpaceAndKeepsTheBytesBetween) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\xC2\xA0" "2\xC2\xA0", "2"},                       // no-break spaces
      {"\xE3\x80\x80x y\xE2\x80\x83\xE2\x80\xA8", "x y"},  // ideographic, em space, line separator
      {"\xC2\x85" "a\v\f", "a"},                           // next line, vertical tab, form feed
      {"\x1F" "a", "\x1F" "a"},                            // a control that is not white space
      {" \xFF \xC3 ", "\xFF \xC3"},                        // malformed bytes are kept as they are
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},            // zero-width space is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(trimmingWhitespace(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace platform
