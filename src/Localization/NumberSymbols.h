#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tamrin {

// How a locale writes the parts of a plain number: its decimal separator and its ten digits.
struct NumberSymbols {
  std::string decimalSeparator = ".";
  std::array<std::string, 10> digits{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

  // From the locale's data (ICU). Identifiers may use "-" or "_" ("de", "de_CH", "pt-BR"); an
  // empty identifier, "C" and "POSIX" give the plain symbols above. Cached per identifier, for at
  // most kMaximumCachedIdentifiers of them; the reference stays valid for the process's life.
  static const NumberSymbols& forLocale(std::string_view localeID);
  static constexpr std::size_t kMaximumCachedIdentifiers = 256;
  // Identifiers and distinct symbol sets held by the cache (bounded whatever is asked for).
  static std::size_t cachedCount();

  // Rewrites text printed in the C locale ("-12.50") with these symbols.
  std::string localize(std::string_view cText) const;

  bool operator==(const NumberSymbols&) const = default;
};

}  // namespace tamrin
