/*
 * Builds the localized frame rate texts of the project menus and hints. The titles are put
 * together from label, which wraps the bare number from rate in a translated pattern. That number
 * comes from a formatter cached per locale and digit count, shared by all callers behind one
 * mutex. Without a locale ID, numbers follow the current formatting locale.
 */
#include "Engine/DisplayNames/FrameRateDisplay.h"

#include <map>
#include <mutex>

#include "Engine/Document/VideoProject.h"
#include "Localization/L10n.h"
#include "Localization/Localizer.h"
#include "Localization/NumberSymbols.h"
#include "Localization/StringFormat.h"

namespace tamrin {

// Works on a copy, so the caller's project stays as it was; only the two rate fields differ.
VideoProject FrameRate::applied(const VideoProject& project) const {
  VideoProject copy = project;
  copy.fps = fps;
  copy.ntsc = ntsc;
  return copy;
}

namespace FrameRateDisplay {

namespace {

// A decimal format for one locale: its symbols and the fraction digits allowed.
struct NumberFormat {
  const NumberSymbols* symbols = nullptr;
  int maximumFractionDigits = 0;

  std::string format(double value) const {
    // Printed with the plain symbols whatever the process locale says, then given the locale's.
    const std::string conversion = "%." + std::to_string(maximumFractionDigits) + "f";
    std::string text = formatString(conversion, {FormatArg(value)}, NumberSymbols());
    if (text.empty()) return {};
    // Zeros are trimmed only after a decimal point, so 29.970 becomes 29.97 while a whole 30 keeps
    // its zero. This must come before localizing, which may replace the point.
    if (const auto point = text.find('.'); point != std::string::npos) {
      while (text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
    }
    // A small negative value that rounds to zero would otherwise keep its sign.
    if (text == "-0") text = "0";
    return symbols->localize(text);
  }
};

std::mutex& formatterLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, NumberFormat>& formatters() {
  static std::map<std::string, NumberFormat> cache;
  return cache;
}

std::string currentLocaleID() { return L10n::shared().formattingLocale(); }

std::string text(std::string_view key, std::optional<std::string_view> localeID, std::string_view comment) {
  return L10n::tr(L10n::DynamicKey(key), localeID, std::nullopt, comment);
}

}  // namespace

std::string rate(std::int32_t fps, bool ntsc, std::string_view localeID) {
  // Held through formatting as well as lookup. The mutex is not recursive, so code running under
  // it must not call rate or cachedFormatterCount.
  std::lock_guard lock(formatterLock());
  const int digits = ntsc ? 3 : 0;
  const std::string key = std::string(localeID) + "|" + std::to_string(digits);
  auto& cache = formatters();
  auto it = cache.find(key);
  // The entry keeps a pointer to the locale's symbols, so they have to outlive the cache.
  if (it == cache.end()) it = cache.emplace(key, NumberFormat{&NumberSymbols::forLocale(localeID), digits}).first;
  // NTSC rates are the nominal rate times 1000/1001: 30 gives 29.97003, shown as 29.97, and 24
  // gives 23.976.
  const double value = ntsc ? static_cast<double>(fps) * 1000.0 / 1001.0 : static_cast<double>(fps);
  std::string result = it->second.format(value);
  if (result.empty()) result = std::to_string(fps);
  return result;
}

std::string label(std::int32_t fps, bool ntsc, std::optional<std::string_view> localeID) {
  const std::string number = localeID ? rate(fps, ntsc, *localeID) : rate(fps, ntsc, currentLocaleID());
  return L10n::trf("%@ fps", localeID, {number}, "Project frame rate");
}

// Returns the English key, not display text; menuTitle looks up its translation.
std::string_view purposeKey(FrameRatePreset preset) {
  switch (preset) {
    case FrameRatePreset::fps23976:
    case FrameRatePreset::fps24:
      return "Cinema look";
    case FrameRatePreset::fps25:
      return "Europe / PAL";
    case FrameRatePreset::fps2997:
    case FrameRatePreset::fps30:
      return "Smartphone / social";
    case FrameRatePreset::fps50:
    case FrameRatePreset::fps5994:
    case FrameRatePreset::fps60:
      return "Smooth, room for slow motion";
  }
  // Reached only by a value outside the listed presets.
  return "Smartphone / social";
}

std::string menuTitle(FrameRatePreset preset, std::optional<std::string_view> localeID) {
  const std::string rateLabel = label(fps(preset), ntsc(preset), localeID);
  const std::string purpose = text(purposeKey(preset), localeID, "Frame rate purpose");
  return L10n::trf("%@ — %@", localeID, {rateLabel, purpose}, "Frame rate menu row");
}

std::string matchFootageTitle(const std::optional<FrameRate>& footage, std::optional<std::string_view> localeID) {
  if (!footage) return text("Match footage", localeID, "Frame rate menu row");
  return L10n::trf("Match footage (%@)", localeID, {label(footage->fps, footage->ntsc, localeID)},
                   "Frame rate menu row");
}

std::string ntscSubmenuTitle(std::optional<std::string_view> localeID) {
  // Resolved once, so that every number in the list uses the same locale, and held as a string
  // because currentLocaleID returns a temporary.
  const std::string locale = localeID ? std::string(*localeID) : currentLocaleID();
  std::string numbers;
  for (const auto preset : ntscFrameRatePresets()) {
    if (!numbers.empty()) numbers += " / ";
    numbers += rate(fps(preset), ntsc(preset), locale);
  }
  return L10n::trf("NTSC rates (%@)", localeID, {numbers}, "Frame rate menu submenu");
}

std::string footageDeviationText(const FrameRate& project, const FrameRate& footage,
                                 std::optional<std::string_view> localeID) {
  // The footage rate fills the first placeholder and the project rate the second, the reverse of
  // the parameter order.
  return L10n::trf("Footage: %@. The project renders at %@.", localeID,
                   {label(footage.fps, footage.ntsc, localeID), label(project.fps, project.ntsc, localeID)},
                   "Frame rate deviation hint");
}

// Counts one entry for each pair of locale and digit count, so showing 30 and 29.97 in one locale
// makes two.
std::size_t cachedFormatterCount() {
  std::lock_guard lock(formatterLock());
  return formatters().size();
}

}  // namespace FrameRateDisplay

}  // namespace tamrin
