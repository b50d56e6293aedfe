/*
 * Turns a slider value into spoken text in three steps: fixed-point digits, the locale's number
 * symbols, then a sentence template chosen by unit.
 */
#include "UI/Inspector/InspectorSliderA11y.h"

#include <cstdio>

#include "Localization/L10n.h"
#include "Localization/Localizer.h"
#include "Localization/NumberSymbols.h"

namespace tamrin {
namespace {

std::string printed(double value, bool percent) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, percent ? "%.0f" : "%.2f", percent ? value * 100.0 : value);
  return buffer;
}

std::string_view templateKey(InspectorSliderA11y::Unit unit) {
  using Unit = InspectorSliderA11y::Unit;
  switch (unit) {
    case Unit::percent: return "%@ percent";
    case Unit::seconds: return "%@ seconds";
    case Unit::degrees: return "%@ degrees";
    case Unit::stops: return "%@ stops";
    case Unit::multiplier: return "%@ times";
    case Unit::decimal: break;
  }
  // A plain decimal has no template; value() returns the bare number before it would ask for one.
  return {};
}

}  // namespace

std::string InspectorSliderA11y::value(double value, Unit unit, std::optional<std::string_view> localeID) {
  const bool percent = unit == Unit::percent;
  std::string text = printed(value, percent);
  // Rounding can leave a stray minus: -0.004 prints as "-0.00", the same text as -0.0, and is
  // replaced by "0.00". Comparing the printed text catches whatever rounds to zero at the unit's
  // precision.
  if (text == printed(-0.0, percent)) text = printed(0.0, percent);
  const std::string locale = localeID ? std::string(*localeID) : L10n::shared().formattingLocale();
  const std::string number = NumberSymbols::forLocale(locale).localize(text);
  if (unit == Unit::decimal) return number;
  return L10n::trf(templateKey(unit), localeID, {number});
}

}  // namespace tamrin
