/*
 * Formats doubles by taking the shortest round-trip digits from std::to_chars and laying them out
 * again under Swift's rules; the JSON form is that text with a trailing ".0" cut off.
 */
#include "Platform/Json/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace platform {

std::string swiftNumberText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // -0.0 compares equal to 0, so only signbit can tell the two zeros apart.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  // Shortest round-trip digits from the scientific form "d.ddde±x".
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const auto ePosition = text.find('e');
  // 1234.5 arrives as "1.2345e+03" and becomes digits "12345" with exponent 3.
  std::string digits;
  for (char ch : text.substr(0, ePosition)) {
    if (ch != '.') digits += ch;
  }
  int exponent = std::atoi(std::string(text.substr(ePosition + 1)).c_str());

  std::string out = value < 0 ? "-" : "";
  // Swift's cut-offs: doubles model integers up to 2^53; below 1e-4 reads better as an exponent.
  if (exponent < -4 || std::fabs(value) > 0x1p53) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
  }

  // 0.001 has -2 integer digits and gives "0." + "00" + "1"; 1234.5 has 4 and splits into "1234"
  // and "5"; 500 has 3 but one digit, so "5" is padded with "00".
  const int integerDigits = exponent + 1;  // digits before the decimal point
  const int digitCount = static_cast<int>(digits.size());
  if (integerDigits <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-integerDigits), '0');
    out += digits;
  } else if (integerDigits < digitCount) {
    out.append(digits, 0, static_cast<std::size_t>(integerDigits));
    out += '.';
    out.append(digits, static_cast<std::size_t>(integerDigits));
  } else {
    out += digits;
    out.append(static_cast<std::size_t>(integerDigits - digitCount), '0');
    out += ".0";
  }
  return out;
}

std::string jsonNumberText(double value) {
  std::string text = swiftNumberText(value);
  // Exponent forms and fractions pass unchanged; "-0.0" becomes "-0", keeping its sign.
  if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  return text;
}

}  // namespace platform
