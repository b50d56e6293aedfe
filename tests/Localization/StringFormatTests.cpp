/*
 * Checks localized number formatting against fixed expectations: formatString takes a format, a
 * list of typed arguments and the symbols that NumberSymbols::forLocale finds, and its text is
 * compared exactly. The later tests look at the symbol lookup itself, including whether a
 * reference it returned still holds after thousands of other lookups. One test switches the
 * numeric locale of the whole process, so it has to switch it back before it ends.
 */
#include "Localization/NumberSymbols.h"
#include "Localization/StringFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

namespace {

using tamrin::FormatArg;
using tamrin::NumberSymbols;
using tamrin::StringFormat;
using tamrin::formatString;

TEST(StringFormat, SubstitutesValuesWithTheLocaleSymbols) {
  struct Case {
    std::string format;
    std::vector<FormatArg> args;
    std::string locale;
    std::string expected;
  };
  // 2.25 is exact in binary, so one decimal is a tie and goes to the even digit, 2.2; 1.005 is
  // stored slightly below its written value and gives 1,00. Numbers that don't fit %lld clamp
  // instead of wrapping: 18446744073709551615 and 1e300 both give 9223372036854775807, and NaN
  // gives 0.
  const Case cases[] = {
      {"%lld cuts · %.1f s", {4, 2.25}, "en", "4 cuts · 2.2 s"},
      {"%lld cuts · %.1f s", {4, 2.25}, "de", "4 cuts · 2,2 s"},
      {"%.2f|%f", {1.005, 3}, "de_DE", "1,00|3,000000"},
      {"%1$@ then %2$@", {"a", "b"}, "", "a then b"},
      {"%2$@ then %1$@", {"a", "b"}, "", "b then a"},
      {"%2$lld × %1$.1f", {1.5, 3}, "de", "3 × 1,5"},
      {"%d%% of %ld, %i", {50, 7L, -2}, "en", "50% of 7, -2"},
      {"[%5.1f] [%-4d] [%03d] [%+d]", {2.5, 7, 7, 7}, "de", "[  2,5] [7   ] [007] [+7]"},
      {"%x %u", {255, 12}, "de", "ff 12"},
      {"%zu of %lld", {std::size_t{3}, std::uint64_t{18446744073709551615u}}, "", "3 of 9223372036854775807"},
      {"%@ and %@", {42, 2.5}, "de", "42 and 2.5"},
      {"%lld", {1e300}, "", "9223372036854775807"},
      {"%lld", {std::numeric_limits<double>::quiet_NaN()}, "", "0"},
      {"%.1f", {std::string("n/a")}, "", "n/a"},
      {"%@, %@", {"only one"}, "", "only one, %@"},
      {"%1$@ %2$@", {}, "", "%1$@ %2$@"},
      {"no placeholders", {1}, "", "no placeholders"},
      {"%e", {1500.0}, "de", "1,500000e+03"},
      // Malformed formats come back as written: nothing in them reaches printf.
      {"%s", {"x"}, "", "%s"},
      {"%n", {1}, "", "%n"},
      {"%*d", {3, 4}, "", "%*d"},
      {"%1$@ %@", {"a", "b"}, "", "%1$@ %@"},
      {"%0$@", {"a"}, "", "%0$@"},
      {"%.999f", {1.0}, "", "%.999f"},
      {"100%", {}, "", "100%"},
      {"%1$@ %1$lld", {"a"}, "", "%1$@ %1$lld"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatString(c.format, c.args, NumberSymbols::forLocale(c.locale)), c.expected)
        << c.format << " in '" << c.locale << "'";
  }
}

TEST(StringFormat, SignaturesCompareArgumentKindsByPosition) {
  auto signature = [](const char* text) { return StringFormat::parse(text)->signature(); };
  // The second format names its arguments out of order, but position 1 is still the integer and
  // position 2 the floating-point number. Precision and the ld or lld length don't count.
  EXPECT_EQ(signature("%lld cuts · %.1f s"), signature("%2$.2f s, %1$ld Schnitte"));
  EXPECT_EQ(signature("%@ fps"), signature("%1$@ B/s"));
  EXPECT_NE(signature("%lld cuts"), signature("%@ Schnitte"));
  EXPECT_NE(signature("%@ and %@"), signature("%@"));
  EXPECT_NE(signature("%.1f"), signature("%d"));
}

TEST(StringFormat, IgnoresTheProcessLocale) {
  // Qt sets the C library's locale from the environment; numbers must not follow it.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale on this machine";
  // With the German locale active, plain printf would write 2,5 here.
  EXPECT_EQ(formatString("%.1f", {2.5}, NumberSymbols::forLocale("en")), "2.5");
  // A failed EXPECT doesn't leave the test, so this still runs and later tests don't inherit the
  // comma.
  std::setlocale(LC_NUMERIC, "C");
}

TEST(NumberSymbols, ComeFromTheLocaleData) {
  EXPECT_EQ(NumberSymbols::forLocale("de").decimalSeparator, ",");
  // The region matters: Swiss German takes a point where plain German takes a comma.
  EXPECT_EQ(NumberSymbols::forLocale("de-CH").decimalSeparator, ".");
  EXPECT_EQ(NumberSymbols::forLocale("fr_FR").decimalSeparator, ",");
  EXPECT_EQ(NumberSymbols::forLocale("en_US").decimalSeparator, ".");
  EXPECT_EQ(NumberSymbols::forLocale(""), NumberSymbols{});
  EXPECT_EQ(NumberSymbols::forLocale("POSIX"), NumberSymbols{});
  // A locale whose own digits are not the Latin ones.
  const auto& bengali = NumberSymbols::forLocale("bn");
  // The expected text is built from the same table, so this line would also hold for Latin digits;
  // the next one rules that out.
  EXPECT_EQ(bengali.localize("10.5"), bengali.digits[1] + bengali.digits[0] + bengali.decimalSeparator + bengali.digits[5]);
  EXPECT_NE(bengali.digits[1], "1");
}

// Identifiers can come from an agent: asking for many made-up ones keeps the cache bounded and
// the answers right.
TEST(NumberSymbols, TheCacheStaysBoundedWhateverIdentifiersAreAsked) {
  const auto& german = NumberSymbols::forLocale("de");
  for (int i = 0; i < 3000; ++i) (void)NumberSymbols::forLocale("zz-" + std::to_string(i));
  EXPECT_LE(NumberSymbols::cachedCount(), NumberSymbols::kMaximumCachedIdentifiers + 64);
  // The address is compared, not the value: the entry must not be evicted or moved while callers
  // hold a reference to it.
  EXPECT_EQ(&NumberSymbols::forLocale("de"), &german);
  EXPECT_EQ(NumberSymbols::forLocale("de").decimalSeparator, ",");
  EXPECT_EQ(NumberSymbols::forLocale("fr-FR-made-up-2999").decimalSeparator, ",");
}

}  // namespace
