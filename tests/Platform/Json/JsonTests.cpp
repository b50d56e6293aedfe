/*
 * Checks the JSON code from both ends: text from encodeJSON is compared byte for byte and read
 * back through parseJSON, while refused input is judged by the code of the JSONError thrown.
 * Number text and the clamping casts are plain tables of input and result. The scan tests send
 * scanJSONText's events to a recorder and compare them first with literal event strings, then with
 * lengths computed by the reader and the writer, so the three have to stay in agreement.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Json/JSONError.h"
#include "Platform/Json/JSONReader.h"
#include "Platform/Json/JSONScan.h"
#include "Platform/Json/JSONWriter.h"
#include "Platform/Json/NumberText.h"
#include "Platform/Json/SaturatingCast.h"

namespace platform {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs the callable and returns the code of the JSONError it throws, after checking that the error
// describes itself. A callable that returns normally is recorded as a failure; the malformed
// returned after it is a filler, so even a test that expects malformed fails then. Exceptions of
// other types pass through to the test framework.
template <typename Fn>
JSONError::Code errorCodeOf(Fn&& fn) {
  try {
    fn();
  } catch (const JSONError& error) {
    EXPECT_FALSE(error.errorDescription().empty());
    return error.code();
  }
  ADD_FAILURE() << "no JSONError thrown";
  return JSONError::Code::malformed;
}

TEST(JSONWriter, PrettyPrintsWithSortedKeysAtEveryDepth) {
  // A brace list becomes an object when each element is a pair that starts with a string, and an
  // array otherwise. So the value of "b" is an array, because 1 is not such a pair, while its
  // third element is an object.
  const json document = {
      {"b", {1, 2.5, {{"z", nullptr}, {"a", true}}}},
      {"a", "x/y"},
      {"c", json::object()},
      {"d", json::array()},
  };
  // The default layout puts a space on both sides of the colon, writes "/" as "\/", and gives an
  // empty object or array a blank line between its brackets.
  EXPECT_EQ(encodeJSON(document),
            "{\n"
            "  \"a\" : \"x\\/y\",\n"
            "  \"b\" : [\n"
            "    1,\n"
            "    2.5,\n"
            "    {\n"
            "      \"a\" : true,\n"
            "      \"z\" : null\n"
            "    }\n"
            "  ],\n"
            "  \"c\" : {\n"
            "\n"
            "  },\n"
            "  \"d\" : [\n"
            "\n"
            "  ]\n"
            "}");
  // Insertion-ordered values are sorted too, unless the caller asks for the default encoder.
  const ordered_json ordered = {{"z", 1}, {"a", {{"y", 2}, {"b", 3}}}};
  EXPECT_EQ(encodeJSON(ordered, {false, true, true}), R"({"a":{"b":3,"y":2},"z":1})");
  EXPECT_EQ(encodeJSON(ordered, JSONWriteOptions::compact()), R"({"z":1,"a":{"y":2,"b":3}})");
  // With these flags the slash stays bare, where the default options above wrote it as "\/".
  EXPECT_EQ(encodeJSON(json("a/b"), {false, true, false}), R"("a/b")");
}

TEST(JSONWriter, EscapesAsThePlatformEncoder) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"quote \" backslash \\", R"("quote \" backslash \\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {std::string(1, '\0'), R"("\u0000")"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeJSON(json(c.text), JSONWriteOptions::compact()), c.expected);
}

TEST(JSONWriter, RefusesWhatJSONCannotHold) {
  // The last value hides its NaN in an array inside an object, so the refusal has to come from any
  // depth and not just from the top value.
  const std::vector<json> refusedNumbers = {json(kInf), json(-kInf), json(std::nan("")),
                                            json{{"deep", {1, std::nan("")}}}};
  for (const auto& value : refusedNumbers) {
    EXPECT_EQ(errorCodeOf([&] { encodeJSON(value); }), JSONError::Code::nonFiniteNumber);
  }
  // Truncated sequence, lone continuation byte, overlong '/', UTF-16 surrogate, beyond U+10FFFF.
  const std::vector<std::string> invalidUTF8 = {"\xC3", "\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"};
  for (const auto& text : invalidUTF8) {
    EXPECT_EQ(errorCodeOf([&] { encodeJSON(json(text)); }), JSONError::Code::invalidString);
    // The same bytes as an object key: keys must be valid UTF-8 just as values must.
    EXPECT_EQ(errorCodeOf([&] { encodeJSON(json{{text, 1}}); }), JSONError::Code::invalidString);
  }
  // nlohmann's binary kind has no JSON spelling, so it has an error code of its own.
  EXPECT_EQ(errorCodeOf([&] { encodeJSON(json::binary({1, 2})); }), JSONError::Code::unsupportedValue);
}

TEST(JSONWriter, NumbersRoundTripExactly) {
  // 2^53 + 1 is the first whole number a double cannot hold; passing through one would turn
  // 9007199254740993 into 9007199254740992. The uint64 maximum lies beyond int64, so it must come
  // back as an unsigned value.
  const json integers = {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                         std::numeric_limits<std::uint64_t>::max(), (std::int64_t{1} << 53) + 1, 0, -1};
  const std::string text = encodeJSON(integers, JSONWriteOptions::compact());
  EXPECT_EQ(text, "[-9223372036854775808,9223372036854775807,18446744073709551615,9007199254740993,0,-1]");
  const json back = parseJSON(text);
  EXPECT_EQ(back[0].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(back[1].get<std::int64_t>(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(back[2].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(back[3].get<std::int64_t>(), (std::int64_t{1} << 53) + 1);

  struct Case {
    double value;
    const char* text;
  };
  // The text has as many digits as it takes to read the same double back: 0.1 needs one, 0.1 + 0.2
  // needs seventeen. Whole values lose their ".0", so 2.0 is written "2" and read back through
  // get<double>.
  const std::vector<Case> doubles = {
      {2.0, "2"}, {500.0, "500"}, {0.5, "0.5"}, {0.1, "0.1"}, {0.1 + 0.2, "0.30000000000000004"},
      {1e-05, "1e-05"}, {1e16, "1e+16"}, {-0.0, "-0"}, {DBL_MAX, "1.7976931348623157e+308"},
      {DBL_MIN, "2.2250738585072014e-308"}, {5e-324, "5e-324"}, {1.0 / 3.0, "0.3333333333333333"},
  };
  for (const auto& c : doubles) {
    const std::string written = encodeJSON(json(c.value));
    EXPECT_EQ(written, c.text);
    // This comparison treats 0 and -0 as equal, so the sign of zero is held by the text check
    // above.
    EXPECT_EQ(parseJSON(written).get<double>(), c.value) << written;
  }
}

TEST(NumberText, MatchesSwiftDescription) {
  struct Case {
    double value;
    const char* text;
  };
  // Unlike encodeJSON, whole values keep ".0" here. Plain digits run up to 2^53,
  // 9007199254740992.0, and the next double, two higher, takes an exponent. At the small end
  // 0.0001 is still plain and 1e-05 is not.
  const std::vector<Case> cases = {
      {2.0, "2.0"},
      {500.0, "500.0"},
      {1e-05, "1e-05"},
      {2.5e-05, "2.5e-05"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.1, "0.1"},
      {-1.5, "-1.5"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {9007199254740992.0, "9007199254740992.0"},
      {9007199254740994.0, "9.007199254740994e+15"},
      {1e16, "1e+16"},
      {1e100, "1e+100"},
      {-1.25e-300, "-1.25e-300"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {std::nan(""), "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(swiftNumberText(c.value), c.text);
}

TEST(SaturatingCast, ClampsWhereACastWouldBeUndefined) {
  using L64 = std::numeric_limits<std::int64_t>;
  using L32 = std::numeric_limits<std::int32_t>;
  struct Case {
    double value;
    std::int64_t int64;
    std::int32_t int32;
  };
  // Values are cut toward zero and then held to the range, and NaN gives 0. 0x1p63 is one more
  // than the int64 maximum and must clamp, while the double just below it, 1024 less, still
  // converts exactly. Cutting comes first at the edges: -2147483648.9 becomes the int32 minimum
  // itself.
  const std::vector<Case> cases = {
      {std::nan(""), 0, 0},
      {kInf, L64::max(), L32::max()},
      {-kInf, L64::min(), L32::min()},
      {0x1p63, L64::max(), L32::max()},
      {-0x1p63, L64::min(), L32::min()},
      {0x1p63 - 1024, 9223372036854774784, L32::max()},
      {2147483647.5, 2147483647, L32::max()},
      {2147483648.0, 2147483648, L32::max()},
      {-2147483648.9, -2147483648, L32::min()},
      {-2147483649.0, -2147483649, L32::min()},
      {2.9, 2, 2},
      {-1.9, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(saturatingInt64(c.value), c.int64);
    EXPECT_EQ(saturatingInt32(c.value), c.int32);
  }
}

TEST(JSONReader, RefusesMalformedAndHostileInput) {
  // Among these, the byte 0xFF can never occur in UTF-8, and "[1] x" is a complete value followed
  // by text that does not belong to it.
  const std::vector<std::string> malformed = {"", "{", "[1,]", "nan", "{\"a\" 1}", "\"\xff\"", "[1] x"};
  for (const auto& text : malformed) {
    EXPECT_EQ(errorCodeOf([&] { parseJSON(text); }), JSONError::Code::malformed) << text;
  }
  // 512 levels are accepted and 513 are refused. The size is 1 because the outermost array holds a
  // single child.
  EXPECT_EQ(parseJSON(std::string(512, '[') + std::string(512, ']')).size(), 1u);
  EXPECT_EQ(errorCodeOf([&] { parseJSON(std::string(513, '[') + std::string(513, ']')); }),
            JSONError::Code::nestingTooDeep);
  // None of these brackets is closed, yet the answer is nestingTooDeep and not malformed: the
  // depth limit has to stop the reader before it meets the end of the text.
  EXPECT_EQ(errorCodeOf([&] { parseJSON(std::string(1'000'000, '[')); }), JSONError::Code::nestingTooDeep);
  // Brackets inside strings, escaped quotes included, are text, not nesting.
  EXPECT_EQ(parseJSON(R"(["[[\"[[", {"k{": "]]"}])", 2)[0], "[[\"[[");
  // A UTF-8 byte order mark in front of the text is skipped.
  EXPECT_EQ(parseJSON("\xEF\xBB\xBF{\"a\":1}")["a"], 1);
  const ordered_json ordered = parseOrderedJSON(R"({"z":1,"a":2})");
  EXPECT_EQ(ordered.begin().key(), "z");
}

// Read leniently, a number no double can hold is null, under the desktop's locale too (Qt sets
// it for the process; a German one has a decimal comma).
TEST(JSONReader, ReadsAnOverflowingNumberAsNullUnderAnyLocale) {
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    // setlocale returns null for a locale the system does not have, and that round is then
    // skipped.
    if (!std::setlocale(LC_NUMERIC, locale)) continue;
    // Just the overflowing numbers become null. 1e-999 is too small for a double and reads as
    // zero.
    const auto read = parseJSON("[1.5e999, -2.5e999, 2.5, 1e-999]", kJSONMaximumDepth, JSONNumberOverflow::asNull);
    EXPECT_TRUE(read[0].is_null()) << locale;
    EXPECT_TRUE(read[1].is_null()) << locale;
    EXPECT_EQ(read[2], 2.5) << locale;
    EXPECT_EQ(read[3], 0.0) << locale;
  }
  // The locale belongs to the whole process, so it is put back for the tests that run after this
  // one.
  std::setlocale(LC_NUMERIC, "C");
}

// A scan's events, written out one after the other.
class ScanRecord final : public JSONTextEvents {
 public:
  // Counts the bytes of the number or word as it stands in the text: -2.5e+3 gives "scalar 7".
  bool scalar(std::size_t textBytes) override { return note("scalar " + std::to_string(textBytes)); }
  // The first number is the string's length in bytes after unescaping, the second its size as
  // written, quotes included. x\"y/ is 4 bytes long and is written "x\"y\/", which takes 8.
  bool string(std::size_t length, std::size_t writtenBytes) override {
    return note("string " + std::to_string(length) + "/" + std::to_string(writtenBytes));
  }
  bool key(std::string_view name, std::size_t writtenBytes) override {
    return note("key " + std::string(name) + "/" + std::to_string(writtenBytes));
  }
  bool open(bool isArray) override { return note(isArray ? "[" : "{"); }
  bool close() override { return note("end"); }
  std::string events;

 private:
  // Puts a space between events but none before the first, so a scan that reports nothing leaves
  // the empty string that the "tru" case expects.
  bool note(const std::string& event) {
    events += (events.empty() ? "" : " ") + event;
    return true;
  }
};

// Returns what was reported up to the point where the scan stopped, so for faulty text the result
// is the part before the fault.
std::string scanned(std::string_view text) {
  ScanRecord record;
  scanJSONText(text, record);
  return record.events;
}

// A scan reports each value as the reader finds it, and ends quietly where the grammar does not
// go on, leaving the fault to the reader.
TEST(JSONScan, ReportsTheValuesAsTheReaderFindsThem) {
  // An opening bracket is reported at once, a scalar, string or key when it is complete. So "[01]"
  // still reports the 0 as a scalar and stops at the 1, while "[1.]" and an unclosed string report
  // nothing after the bracket.
  const std::pair<const char*, const char*> cases[] = {
      {R"( {"b" : [1, -2.5e+3, "x\"y/", true, null, false], "a\u00e9" : {}} )",
       "{ key b/3 [ scalar 1 scalar 7 string 4/8 scalar 4 scalar 4 scalar 5 end key a\xC3\xA9/5 { end end"},
      {"\xEF\xBB\xBF[[], {}]", "[ [ end { end end"},
      {R"({"cl\u0069ps\/" : 1})", "{ key clips//9 scalar 1 end"},
      {R"(["\ud83d\ude00\u0001"])", "[ string 5/12 end"},
      {"[1,]", "[ scalar 1"},
      {R"({"a" 1})", "{ key a/3"},
      {"[01]", "[ scalar 1"},
      {"[1.]", "["},
      {R"(["open)", "["},
      {"[\"a\nb\"]", "["},
      {R"(["\x"])", "["},
      {R"(["\udc00"])", "["},
      {"[1] 2", "[ scalar 1 end"},
      {"tru", ""},
  };
  for (const auto& [text, events] : cases) EXPECT_EQ(scanned(text), events) << text;
  // No deeper than the reader goes.
  std::string deepest = "[";
  // The string starts with one bracket, so counting from 1 gives kJSONMaximumDepth of them. No
  // "end" follows, as the scanned text closes nothing.
  for (std::size_t i = 1; i < kJSONMaximumDepth; ++i) deepest += " [";
  EXPECT_EQ(scanned(std::string(600, '[')), deepest);
}

// A string's length once read is the reader's, and the bytes the writer spells it with are the
// writer's.
TEST(JSONScan, MeasuresAStringAsTheReaderReadsItAndTheWriterWritesIt) {
  for (const char* text : {R"("")", R"("plain")", R"("a/b\/c")", R"("\"\\\b\f\n\r\t")", R"("\u0000\u001f\u007f")",
                           R"("\u00e9\u20ac\ud834\udd1e")", "\"\xC3\xA9\xE2\x82\xAC\""}) {
    // The expected numbers come from the real reader and writer. For "a/b\/c" the reader gives 5
    // bytes, and the writer escapes both slashes and adds quotes, which makes 9.
    const std::string read = parseJSON(text).get<std::string>();
    EXPECT_EQ(scanned(text), "string " + std::to_string(read.size()) + "/" + std::to_string(encodeJSON(json(read)).size()))
        << text;
  }
}

}  // namespace
}  // namespace platform
