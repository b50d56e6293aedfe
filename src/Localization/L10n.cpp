/*
 * Forwards the static text operations to one process-wide Localizer, built by the first call that
 * reaches `shared`. That call finds the resource bundle and reads the language environment; later
 * ones reuse the result. Separately, the initialiser of a file-level constant installs
 * fileErrorText as the describer of file errors, so their texts go through the same lookup.
 */
#include "Localization/L10n.h"

#include "Localization/FileErrorText.h"
#include "Localization/Localizer.h"

#include <cstdio>
#include <cstdlib>

namespace tamrin {

namespace {

std::optional<platform::Bundle> findResourceBundle() {
  const std::string folderName = std::string(L10n::kBundleName) + ".bundle";
  const auto& main = platform::Bundle::main();
  // The resources folder first; then the folder of the executable itself, where a bundle sits
  // when the program runs from an unpacked archive.
  if (const auto& resources = main.resourcesDirectory()) {
    if (auto bundle = platform::Bundle::open(*resources / folderName)) return bundle;
  }
  // Yields nothing when this folder has no bundle either; `shared` then ends the process.
  return platform::Bundle::open(main.bundlePath() / folderName);
}

// File errors are raised below this layer; every program that looks texts up has them described
// in the person's language too.
[[maybe_unused]] const bool fileErrorsDescribed = (platform::FileError::setDescriber(&fileErrorText), true);

}  // namespace

const Localizer& L10n::shared() {
  // A function-local static is initialised once even when several threads arrive together; the
  // others wait. The environment is therefore read a single time, and later changes to it do not
  // alter the language.
  static const Localizer localizer = [] {
    auto bundle = findResourceBundle();
    if (!bundle) {
      // _Exit runs no destructors or exit handlers and need not flush streams, so pending output
      // is written by hand first.
      std::fflush(stdout);
      std::fprintf(stderr, "Fatal error: unable to find bundle named %s\n", std::string(kBundleName).c_str());
      std::fflush(stderr);
      std::_Exit(EXIT_FAILURE);
    }
    return Localizer(std::move(*bundle), LanguagePreferences::fromProcessEnvironment());
  }();
  return localizer;
}

const platform::Bundle& L10n::resourceBundle() { return shared().bundle(); }

std::string L10n::tr(std::string_view key, std::string_view table, std::string_view /*comment*/) {
  return shared().localized(key, table);
}

std::string L10n::tr(std::string_view key, LocaleID localeID, std::string_view table, std::string_view /*comment*/) {
  return shared().localized(key, localeID.value, table);
}

std::string L10n::tr(DynamicKey key, std::optional<std::string_view> localeID, std::optional<std::string_view> table,
                     std::string_view /*comment*/) {
  // An absent table becomes the default here, while an absent identifier is passed on and selects
  // the current language.
  return shared().localized(key.value, localeID, table.value_or(kDefaultTable));
}

std::string L10n::trf(std::string_view key, std::optional<std::string_view> localeID,
                      const std::vector<FormatArg>& values, std::string_view /*comment*/) {
  // There is no table to choose: formats are looked up in the default one.
  return shared().formatted(key, localeID, values);
}

std::optional<std::set<std::string>> L10n::localizationKeys(std::string_view localeID) {
  return shared().localizationKeys(localeID);
}

std::string L10n::trendCutRhythmSummary(std::int64_t cuts, double seconds) {
  return shared().trendCutRhythmSummary(cuts, seconds, std::nullopt);
}

std::string L10n::trendCutRhythmSummary(std::int64_t cuts, double seconds, std::string_view localeID) {
  return shared().trendCutRhythmSummary(cuts, seconds, localeID);
}

std::string L10n::trendCutRhythmAccessibilitySummary(std::int64_t cuts, double seconds) {
  return shared().trendCutRhythmAccessibilitySummary(cuts, seconds, std::nullopt);
}

std::string L10n::trendCutRhythmAccessibilitySummary(std::int64_t cuts, double seconds, std::string_view localeID) {
  return shared().trendCutRhythmAccessibilitySummary(cuts, seconds, localeID);
}

}  // namespace tamrin
