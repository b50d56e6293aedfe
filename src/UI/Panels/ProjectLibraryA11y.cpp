/*
 * Turns the distance between two dates into short localised text with ICU, and joins it to a name
 * and an availability word. The label() that takes dates formats them with relativeDate() and
 * passes the text to the one that takes a string, so both share one wording.
 */
#include "UI/Panels/ProjectLibraryA11y.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "Localization/L10n.h"
#include "Localization/Localizer.h"

namespace tamrin::ProjectLibraryA11y {
namespace {

// The length of a unit in seconds; months and years count as fixed 30 and 365 days.
struct UnitStep {
  double seconds;
  URelativeDateTimeUnit unit;
};

// Largest first: a date is told in the largest unit it spans at least once.
constexpr UnitStep kUnits[] = {
    {365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH}, {7.0 * 86400, UDAT_REL_UNIT_WEEK},
    {86400, UDAT_REL_UNIT_DAY},          {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
};

}  // namespace

std::string relativeDate(Date date, Date relativeTo, std::optional<std::string_view> localeID) {
  const double seconds = std::chrono::duration<double>(date - relativeTo).count();
  URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
  // Negative means past. 7500 seconds ago is -2.08 hours, cut towards zero to -2; 45 seconds
  // reaches no entry of the table and stays in seconds.
  double count = std::trunc(seconds);
  for (const auto& step : kUnits) {
    if (std::fabs(seconds) >= step.seconds) {
      unit = step.unit;
      count = std::trunc(seconds / step.seconds);
      break;
    }
  }
  const std::string id = L10n::shared().dateLocale(localeID);
  // Making a formatter costs far more than formatting: one per locale, used under a lock.
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<icu::RelativeDateTimeFormatter>> formatters;
  std::lock_guard lock(mutex);
  auto& formatter = formatters[id];
  if (!formatter) {
    UErrorCode made = U_ZERO_ERROR;
    formatter = std::make_unique<icu::RelativeDateTimeFormatter>(icu::Locale(id.c_str()), nullptr, UDAT_STYLE_SHORT,
                                                                 UDISPCTX_CAPITALIZATION_NONE, made);
    if (U_FAILURE(made)) {
      // Leaves the map entry null, so the next call for this locale tries again instead of using a
      // formatter that failed.
      formatter.reset();
      return {};
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text;
  // Cutting -0.4 gives -0.0, whose sign ICU would read as past; a plain zero removes it.
  formatter->formatNumeric(count == 0 ? 0.0 : count, unit, text, status);
  std::string out;
  if (U_SUCCESS(status)) text.toUTF8String(out);
  return out;
}

std::string status(bool isMissing, std::optional<std::string_view> localeID) {
  const std::string_view key = isMissing ? "Project file is missing" : "Available";
  return L10n::tr(L10n::DynamicKey(key), localeID, L10n::kDefaultTable, "Project library card accessibility reachability");
}

std::string label(const std::string& name, Date lastOpened, bool isMissing, Date now,
                  std::optional<std::string_view> localeID) {
  return label(name, relativeDate(lastOpened, now, localeID), isMissing, localeID);
}

std::string label(const std::string& name, const std::string& relativeDate, bool isMissing,
                  std::optional<std::string_view> localeID) {
  return name + ", " + relativeDate + ", " + status(isMissing, localeID);
}

}  // namespace tamrin::ProjectLibraryA11y
