#pragma once

#include "Localization/StringFormat.h"
#include "Platform/System/Bundle.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tamrin {

class Localizer;

// The one text lookup of the program. A text's key is its English wording, character for
// character; the comment names its role for translators and never changes the result. Lookups
// never fail: a key without a translation comes back as itself. Callable from any thread.
class L10n {
 public:
  static constexpr std::string_view kDefaultTable = "Localizable";
  static constexpr std::string_view kLooksTable = "Looks";
  static constexpr std::string_view kBundleName = "Tamrin_Tamrin";

  // An identifier such as "de" naming the language of an explicit lookup.
  struct LocaleID {
    explicit LocaleID(std::string_view id) : value(id) {}
    std::string_view value;
  };
  // A key computed at run time rather than written in the code.
  struct DynamicKey {
    explicit DynamicKey(std::string_view key) : value(key) {}
    std::string_view value;
  };

  // "Tamrin_Tamrin.bundle" in the main bundle's resources, resolved on first use; a process
  // without it cannot run and stops with "unable to find bundle named Tamrin_Tamrin".
  static const platform::Bundle& resourceBundle();

  // In the user's current language; an empty table means "Localizable".
  static std::string tr(std::string_view key, std::string_view table = {}, std::string_view comment = {});
  // In the language folder named exactly by the identifier, or the current language when the
  // bundle has no such folder.
  static std::string tr(std::string_view key, LocaleID localeID, std::string_view table = kDefaultTable,
                        std::string_view comment = {});
  // With an identifier as the explicit lookup, without one as the current-language lookup.
  static std::string tr(DynamicKey key, std::optional<std::string_view> localeID,
                        std::optional<std::string_view> table = std::nullopt, std::string_view comment = {});
  // The localised format filled with the values in order, numbers written for the identifier's
  // locale or the current one.
  static std::string trf(std::string_view key, std::optional<std::string_view> localeID,
                         const std::vector<FormatArg>& values, std::string_view comment = {});

  static std::optional<std::set<std::string>> localizationKeys(std::string_view localeID);

  // "1 cut · 3.0 s", "4 cuts · 2.5 s".
  static std::string trendCutRhythmSummary(std::int64_t cuts, double seconds);
  static std::string trendCutRhythmSummary(std::int64_t cuts, double seconds, std::string_view localeID);
  // "1 cut, 3.0 seconds", "4 cuts, 2.5 seconds".
  static std::string trendCutRhythmAccessibilitySummary(std::int64_t cuts, double seconds);
  static std::string trendCutRhythmAccessibilitySummary(std::int64_t cuts, double seconds, std::string_view localeID);

  // The process-wide lookup behind the operations above.
  static const Localizer& shared();

  L10n() = delete;
};

}  // namespace tamrin
