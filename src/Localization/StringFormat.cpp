/*
 * Splits printf-style text into literal and placeholder segments, then prints values through them.
 * Parsing checks the whole text up front and gives nothing if one part is malformed. Formatting
 * walks the segments in order, rebuilds each number conversion from its parsed fields, prints it
 * in the C locale and lets NumberSymbols rewrite the result. The free function at the end joins
 * both steps.
 */
#include "Localization/StringFormat.h"

#include "Platform/Json/SaturatingCast.h"
#include "Platform/System/CLocale.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale.h>

namespace tamrin {

namespace {

constexpr int kMaxWidth = 256;
constexpr int kMaxPrecision = 64;
// Compared with the 0-based index, so "%64$@" (index 63) is the last position accepted.
constexpr std::size_t kMaxArguments = 64;

// Takes at most four digits, so the value stays within 9999 and cannot overflow. Both "no digit"
// and "a fifth digit" give nothing; a caller can tell them apart by whether pos has moved.
std::optional<int> readNumber(std::string_view text, std::size_t& pos) {
  int value = 0;
  std::size_t digits = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    if (++digits > 4) return std::nullopt;
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  if (digits == 0) return std::nullopt;
  return value;
}

// printf follows the process locale (Qt sets it from the environment); numbers are first printed
// in the C locale on this thread and then rewritten with the wanted locale's symbols.
class CLocaleScope {
 public:
  // uselocale changes the calling thread only and hands back what was set before. Without a C
  // locale nothing is switched, and the null previous_ tells the destructor to restore nothing.
  CLocaleScope() {
    const locale_t cLocale = platform::cLocale();
    previous_ = cLocale ? uselocale(cLocale) : static_cast<locale_t>(nullptr);
  }
  ~CLocaleScope() {
    if (previous_) uselocale(previous_);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_;
};

// The conversion must match T, since snprintf cannot check it. snprintf returns the full length
// even when it had to cut, so a second pass with an exact buffer is needed only for long results,
// such as a width of 200 or "%f" of 1e300.
template <typename T>
std::string printed(const std::string& conversion, T value) {
  const CLocaleScope scope;
  char small[128];
  const int needed = std::snprintf(small, sizeof small, conversion.c_str(), value);
  if (needed < 0) return {};
  if (static_cast<std::size_t>(needed) < sizeof small) return std::string(small, static_cast<std::size_t>(needed));
  std::string out(static_cast<std::size_t>(needed) + 1, '\0');
  std::snprintf(out.data(), out.size(), conversion.c_str(), value);
  out.resize(static_cast<std::size_t>(needed));
  return out;
}

// Without a format or precision, to_chars writes the shortest text that reads back as the same
// double (0.1 gives "0.1") and ignores the locale.
std::string shortestText(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::optional<StringFormat> StringFormat::parse(std::string_view text) {
  StringFormat result;
  std::string literal;
  // Unset until the first placeholder, which fixes the style that the later ones must share.
  std::optional<bool> positional;
  std::size_t nextIndex = 0;
  std::size_t pos = 0;

  while (pos < text.size()) {
    const char c = text[pos];
    if (c != '%') {
      literal += c;
      ++pos;
      continue;
    }
    const std::size_t start = pos++;
    if (pos < text.size() && text[pos] == '%') {
      literal += '%';
      ++pos;
      continue;
    }

    Placeholder placeholder;
    // "%2$…": an argument position, or a width when no '$' follows.
    std::size_t probe = pos;
    std::optional<std::size_t> position;
    // Reads ahead with a separate cursor, so that digits without a '$' stay unread: "%2$d" gives
    // index 1, while the 5 of "%5d" is read again below as a width.
    if (auto number = readNumber(text, probe); number && probe < text.size() && text[probe] == '$') {
      if (*number < 1) return std::nullopt;
      position = static_cast<std::size_t>(*number - 1);
      pos = probe + 1;
    }
    const bool isPositional = position.has_value();
    if (positional && *positional != isPositional) return std::nullopt;
    positional = isPositional;

    // Takes leading zeros as a flag before the width is read, so "%05d" gives flag "0" and width
    // 5. A repeated flag is kept once.
    while (pos < text.size() && std::string_view("-+ 0#").find(text[pos]) != std::string_view::npos) {
      if (placeholder.flags.find(text[pos]) == std::string::npos) placeholder.flags += text[pos];
      ++pos;
    }
    if (pos < text.size() && text[pos] >= '1' && text[pos] <= '9') {
      placeholder.width = readNumber(text, pos);
      if (!placeholder.width || *placeholder.width > kMaxWidth) return std::nullopt;
    }
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      std::size_t before = pos;
      placeholder.precision = readNumber(text, pos);
      if (!placeholder.precision) {
        // A moved cursor means there were digits, but too many of them.
        if (pos != before) return std::nullopt;
        placeholder.precision = 0;  // "%.f" means precision zero
      }
      if (*placeholder.precision > kMaxPrecision) return std::nullopt;
    }
    // Length modifiers change nothing here: every integer is printed as 64 bits.
    while (pos < text.size() && std::string_view("hlqLztj").find(text[pos]) != std::string_view::npos) ++pos;
    // The text ended inside a placeholder, as in "100%" or "%5".
    if (pos >= text.size()) return std::nullopt;

    const char conversion = text[pos++];
    switch (conversion) {
      case '@': placeholder.kind = Kind::object; break;
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': placeholder.kind = Kind::integer; break;
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': placeholder.kind = Kind::real; break;
      default: return std::nullopt;
    }
    placeholder.conversion = conversion;
    placeholder.index = isPositional ? *position : nextIndex++;
    if (placeholder.index >= kMaxArguments) return std::nullopt;
    placeholder.written = std::string(text.substr(start, pos - start));

    // An argument may appear more than once, but only as one kind: "%1$d %1$x" passes, "%1$d %1$@"
    // is malformed.
    const auto [it, inserted] = result.signature_.emplace(placeholder.index, placeholder.kind);
    if (!inserted && it->second != placeholder.kind) return std::nullopt;

    // The text gathered so far goes in before the placeholder, which keeps the segments in reading
    // order. The clear gives the moved-from string a known state for the next literal.
    if (!literal.empty()) result.segments_.emplace_back(std::move(literal));
    literal.clear();
    result.segments_.emplace_back(std::move(placeholder));
  }
  if (!literal.empty()) result.segments_.emplace_back(std::move(literal));
  return result;
}

std::string StringFormat::formatOne(const Placeholder& placeholder, const FormatArg& arg,
                                    const NumberSymbols& symbols) {
  const auto& value = arg.value();
  // Comes before the kind is looked at, so a text ignores width and precision, and the std::get
  // calls below meet only an integer or a double.
  if (const auto* text = std::get_if<std::string>(&value)) return *text;

  if (placeholder.kind == Kind::object) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return std::to_string(*integer);
    return shortestText(std::get<double>(value));
  }

  // The printf conversion is rebuilt from parsed parts only, so nothing from the text reaches printf as is.
  std::string conversion = "%" + placeholder.flags;
  if (placeholder.width) conversion += std::to_string(*placeholder.width);
  if (placeholder.precision) conversion += "." + std::to_string(*placeholder.precision);

  if (placeholder.kind == Kind::integer) {
    const std::int64_t number = std::holds_alternative<std::int64_t>(value) ? std::get<std::int64_t>(value)
                                                                            : platform::saturatingInt64(std::get<double>(value));
    // Matches the long long casts below whichever length modifier the text had. For u, o, x and X
    // a negative number wraps: -1 with "%u" prints 18446744073709551615.
    conversion += "ll";
    conversion += placeholder.conversion;
    const bool isDecimal = placeholder.conversion == 'd' || placeholder.conversion == 'i' || placeholder.conversion == 'u';
    std::string out = placeholder.conversion == 'd' || placeholder.conversion == 'i'
                          ? printed(conversion, static_cast<long long>(number))
                          : printed(conversion, static_cast<unsigned long long>(number));
    // Octal and hexadecimal results keep their ASCII digits; only decimal ones take the locale's.
    return isDecimal ? symbols.localize(out) : out;
  }

  const double number = std::holds_alternative<double>(value) ? std::get<double>(value)
                                                               : static_cast<double>(std::get<std::int64_t>(value));
  conversion += placeholder.conversion;
  return symbols.localize(printed(conversion, number));
}

std::string StringFormat::format(std::span<const FormatArg> args, const NumberSymbols& symbols) const {
  std::string out;
  for (const auto& segment : segments_) {
    if (const auto* literal = std::get_if<std::string>(&segment)) {
      out += *literal;
      continue;
    }
    const auto& placeholder = std::get<Placeholder>(segment);
    // Covers positional indexes beyond the list too: with one value, "%1$@ %3$@" keeps "%3$@" in
    // the output.
    if (placeholder.index >= args.size()) {
      out += placeholder.written;
      continue;
    }
    out += formatOne(placeholder, args[placeholder.index], symbols);
  }
  return out;
}

std::string formatString(std::string_view format, const std::vector<FormatArg>& args, const NumberSymbols& symbols) {
  const auto parsed = StringFormat::parse(format);
  if (!parsed) return std::string(format);
  return parsed->format(args, symbols);
}

}  // namespace tamrin
