#include "Localization/NumberSymbols.h"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

#include <map>
#include <mutex>

namespace tamrin {

namespace {

NumberSymbols load(std::string_view localeID) {
  NumberSymbols symbols;
  if (localeID.empty() || localeID == "C" || localeID == "POSIX") return symbols;
  std::string name(localeID);
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::DecimalFormatSymbols data(icu::Locale(name.c_str()), status);
  if (U_FAILURE(status)) return symbols;

  auto text = [&](icu::DecimalFormatSymbols::ENumberFormatSymbol which) {
    std::string out;
    data.getConstSymbol(which).toUTF8String(out);
    return out;
  };
  if (auto separator = text(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol); !separator.empty()) {
    symbols.decimalSeparator = std::move(separator);
  }
  static constexpr icu::DecimalFormatSymbols::ENumberFormatSymbol kDigits[10] = {
      icu::DecimalFormatSymbols::kZeroDigitSymbol,  icu::DecimalFormatSymbols::kOneDigitSymbol,
      icu::DecimalFormatSymbols::kTwoDigitSymbol,   icu::DecimalFormatSymbols::kThreeDigitSymbol,
      icu::DecimalFormatSymbols::kFourDigitSymbol,  icu::DecimalFormatSymbols::kFiveDigitSymbol,
      icu::DecimalFormatSymbols::kSixDigitSymbol,   icu::DecimalFormatSymbols::kSevenDigitSymbol,
      icu::DecimalFormatSymbols::kEightDigitSymbol, icu::DecimalFormatSymbols::kNineDigitSymbol};
  for (std::size_t d = 0; d < 10; ++d) {
    if (auto digit = text(kDigits[d]); !digit.empty()) symbols.digits[d] = std::move(digit);
  }
  return symbols;
}

}  // namespace

const NumberSymbols& NumberSymbols::forLocale(std::string_view localeID) {
  static std::mutex mutex;
  static std::map<std::string, NumberSymbols, std::less<>> cache;
  const std::lock_guard lock(mutex);
  if (const auto it = cache.find(localeID); it != cache.end()) return it->second;
  // Entries are never erased, so the reference outlives the lock.
  return cache.emplace(std::string(localeID), load(localeID)).first->second;
}

std::string NumberSymbols::localize(std::string_view cText) const {
  std::string out;
  out.reserve(cText.size());
  for (const char c : cText) {
    if (c >= '0' && c <= '9') {
      out += digits[static_cast<std::size_t>(c - '0')];
    } else if (c == '.') {
      out += decimalSeparator;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tamrin
