/*
 * Hands StringsTable::parse complete sources as raw bytes, UTF-8 or UTF-16 behind a byte order
 * mark, and checks either the value found under a key or the code and line of the
 * StringsTableError thrown. Accepted and broken sources are kept in separate tables of cases.
 */
#include "Localization/StringsTable.h"

#include <gtest/gtest.h>

namespace {

using tamrin::StringsTable;
using tamrin::StringsTableError;

// Splits units by shifting, so the bytes don't depend on the host's byte order: U+2026 becomes 20
// 26 in big-endian and 26 20 in little-endian. Characters above U+FFFF already arrive as two
// units.
std::string utf16(const std::u16string& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  }
  return out;
}

TEST(StringsTable, ReadsTheTextFormat) {
  struct Case {
    std::string source;
    std::string key;
    std::string value;
  };
  // The escapes \UD83C\UDFAC are two surrogate halves that must join into U+1F3AC, four bytes in
  // UTF-8. \101 is octal for 65, the letter A. A key without a value stands for itself, and the
  // last of two equal keys wins.
  const Case cases[] = {
      {R"("a" = "b";)", "a", "b"},
      {"/* Role */\n\"Import Clips…\" = \"Clips importieren …\";", "Import Clips…", "Clips importieren …"},
      {"// line comment \"x\" = \"y\";\n\"k\" = \"v\"; // trailing", "k", "v"},
      {R"("q" = "say \"hi\" \\ done";)", "q", R"(say "hi" \ done)"},
      {R"("e" = "one\ntwo\tthree\r";)", "e", "one\ntwo\tthree\r"},
      {R"("u" = "\U2026 \u00B7";)", "u", "… ·"},
      {R"("s" = "\UD83C\UDFAC";)", "s", "\xF0\x9F\x8E\xAC"},
      {R"("o" = "\101\102";)", "o", "AB"},
      {R"("%lld cuts · %.1f s" = "%1$lld Schnitte · %2$.1f s";)", "%lld cuts · %.1f s", "%1$lld Schnitte · %2$.1f s"},
      {"unquoted_key = value.1;", "unquoted_key", "value.1"},
      {R"("Same";)", "Same", "Same"},
      {"{ \"braced\" = \"yes\"; }", "braced", "yes"},
      {"\"dup\" = \"first\";\n\"dup\" = \"second\";", "dup", "second"},
      {"\xEF\xBB\xBF\"bom\" = \"utf8\";", "bom", "utf8"},
      {"\"multi\nline\" = \"v\";", "multi\nline", "v"},
      {utf16(u"/* c */ \"Größe\" = \"Size…\";", false), "Größe", "Size…"},
      {utf16(u"\"Größe\" = \"\U0001F3AC\";", true), "Größe", "\xF0\x9F\x8E\xAC"},
  };
  for (const auto& c : cases) {
    const auto table = StringsTable::parse(c.source);
    EXPECT_EQ(table.value(c.key), c.value) << c.source;
  }
  EXPECT_TRUE(StringsTable::parse("  /* only a comment */\n").entries().empty());
}

TEST(StringsTable, ReportsBrokenTablesWithTheirLine) {
  struct Case {
    std::string source;
    StringsTableError::Code code;
    std::size_t line;
  };
  const Case cases[] = {
      {"\"a\" = \"b\"", StringsTableError::Code::syntax, 1},
      {"\"a\" = \"b\";\n\"c\" \"d\";", StringsTableError::Code::syntax, 2},
      {"\"a\" = \"b;\n\n", StringsTableError::Code::syntax, 1},
      {"\n/* never closed", StringsTableError::Code::syntax, 2},
      {"\"a\" = ;", StringsTableError::Code::syntax, 1},
      {"\"a\" = \"\\U\";", StringsTableError::Code::syntax, 1},
      {"\"a\" = \"\\UDC00\";", StringsTableError::Code::syntax, 1},
      {"{ \"a\" = \"b\";", StringsTableError::Code::syntax, 1},
      {"\"a\" = \"\xC3\x28\";", StringsTableError::Code::badEncoding, 0},
      {"\"a\" = \"\xED\xA0\x80\";", StringsTableError::Code::badEncoding, 0},
      {"\xFF\xFE\x22", StringsTableError::Code::badEncoding, 0},
      {utf16(u"\"a\" = \"\xD800\";", false), StringsTableError::Code::badEncoding, 0},
  };
  for (const auto& c : cases) {
    try {
      StringsTable::parse(c.source);
      // Reached when parse returns normally; without it, an accepted broken source would pass
      // unnoticed.
      ADD_FAILURE() << "accepted: " << c.source;
    } catch (const StringsTableError& error) {
      EXPECT_EQ(error.code(), c.code) << c.source;
      EXPECT_EQ(error.line(), c.line) << c.source << ": " << error.errorDescription();
    }
  }
}

}  // namespace
