#pragma once

#include "Localization/NumberSymbols.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace tamrin {

// One value for a printf-style placeholder: a text, an integer or a real number.
class FormatArg {
 public:
  using Value = std::variant<std::string, std::int64_t, double>;

  FormatArg(std::string text) : value_(std::move(text)) {}
  FormatArg(std::string_view text) : value_(std::string(text)) {}
  FormatArg(const char* text) : value_(std::string(text ? text : "")) {}
  // Any integer (counts are often unsigned sizes); unsigned values beyond the 64-bit signed range
  // saturate. bool and char are left out so that neither turns silently into a number.
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  FormatArg(T number) : value_(saturated(number)) {}
  FormatArg(double number) : value_(number) {}
  FormatArg(float number) : value_(static_cast<double>(number)) {}

  const Value& value() const { return value_; }
  bool operator==(const FormatArg&) const = default;

 private:
  template <std::integral T>
  static std::int64_t saturated(T number) {
    if constexpr (std::is_unsigned_v<T>) {
      if (number > static_cast<std::make_unsigned_t<std::int64_t>>(std::numeric_limits<std::int64_t>::max())) {
        return std::numeric_limits<std::int64_t>::max();
      }
    }
    return static_cast<std::int64_t>(number);
  }

  Value value_;
};

// A printf-style format restricted to what texts need: %@ (a text), the integer conversions
// d i u o x X with the length modifiers h hh l ll q z t j, the real conversions f F e E g G,
// flags "-+ 0#", a literal width and precision, %%, and positional forms such as %2$@.
// Anything else — %s, %n, '*' widths, mixing positional and sequential placeholders — makes
// the format malformed, so a translation can never make us read memory it names.
class StringFormat {
 public:
  enum class Kind { object, integer, real };

  static std::optional<StringFormat> parse(std::string_view format);

  // Argument index (0-based) → the kind of value each placeholder takes. Two texts may stand for
  // each other only when their signatures are equal.
  const std::map<std::size_t, Kind>& signature() const { return signature_; }

  // Substitutes the values, writing numbers with the symbols. A value of another kind is
  // converted (a real for an integer placeholder is rounded toward zero and saturated; a text
  // for a number placeholder is written as it is); a placeholder without a value is kept as
  // written.
  std::string format(std::span<const FormatArg> args, const NumberSymbols& symbols) const;

 private:
  struct Placeholder {
    std::size_t index = 0;
    Kind kind = Kind::object;
    char conversion = '@';
    std::string flags;
    std::optional<int> width;
    std::optional<int> precision;
    std::string written;
  };
  using Segment = std::variant<std::string, Placeholder>;

  static std::string formatOne(const Placeholder& placeholder, const FormatArg& arg, const NumberSymbols& symbols);

  std::vector<Segment> segments_;
  std::map<std::size_t, Kind> signature_;
};

// The format with the values substituted; a malformed format comes back as it is.
std::string formatString(std::string_view format, const std::vector<FormatArg>& args, const NumberSymbols& symbols);

}  // namespace tamrin
