/*
 * Finds out from ICU how a locale writes digits and the decimal separator, and rewrites C-locale
 * number text with those symbols. A lookup tries a map by identifier first; on a miss it loads the
 * symbols and matches them against a list of distinct sets, so identifiers with equal symbols
 * share one object. One mutex guards both containers. Returned references outlive the lock because
 * list nodes do not move and are not erased.
 */
#include "Localization/NumberSymbols.h"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

#include <algorithm>
#include <list>
#include <map>
#include <mutex>

namespace tamrin {

namespace {

// Starts from the plain symbols and replaces only what ICU supplies, so a failed load or an empty
// symbol leaves the default standing.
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

namespace {

std::mutex cacheMutex;
// Identifiers come from outside (an agent may name any text): at most this many are remembered.
std::map<std::string, const NumberSymbols*, std::less<>> byIdentifier;
// Every distinct set of symbols met so far, never erased, so references stay valid. Only as many
// exist as the locale data has, whatever identifiers are asked for.
std::list<NumberSymbols> distinctSymbols;

}  // namespace

const NumberSymbols& NumberSymbols::forLocale(std::string_view localeID) {
  const std::lock_guard lock(cacheMutex);
  if (const auto it = byIdentifier.find(localeID); it != byIdentifier.end()) return *it->second;
  NumberSymbols loaded = load(localeID);
  auto same = std::find(distinctSymbols.begin(), distinctSymbols.end(), loaded);
  if (same == distinctSymbols.end()) same = distinctSymbols.insert(distinctSymbols.end(), std::move(loaded));
  // A full map only costs speed: later identifiers are loaded again on every call but still
  // resolve to a shared set.
  if (byIdentifier.size() < kMaximumCachedIdentifiers) byIdentifier.emplace(std::string(localeID), &*same);
  return *same;
}

std::size_t NumberSymbols::cachedCount() {
  const std::lock_guard lock(cacheMutex);
  return byIdentifier.size() + distinctSymbols.size();
}

// Goes byte by byte: with "," as separator "-12.50" becomes "-12,50", while signs, padding and
// exponent letters pass through. A digit may take several bytes, so the result can outgrow the
// reserved size.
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
