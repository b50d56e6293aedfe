#pragma once

#include "Localization/LanguagePreferences.h"
#include "Localization/StringFormat.h"
#include "Platform/System/Bundle.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tamrin {

class StringsTable;

// Text lookup over one resource bundle and one set of language preferences; `L10n` is the
// process-wide instance. Keys are the English texts. A key a language lacks falls back to the
// English table (which carries this platform's wording), then to the key itself. Thread-safe:
// parsed tables are shared under a lock. The current language's folders are settled at
// construction; an explicit identifier's folder is looked up on every call, and its tables are
// re-read when their file changed.
class Localizer {
 public:
  static constexpr std::string_view kDefaultTable = "Localizable";

  Localizer(platform::Bundle bundle, LanguagePreferences preferences);

  const platform::Bundle& bundle() const { return bundle_; }
  // The localisation current-language lookups read ("de"); none when the bundle has no usable one.
  const std::optional<std::string>& currentLocalization() const { return current_; }
  // The locale values are formatted with when no identifier is given ("" for the C locale).
  const std::string& formattingLocale() const { return preferences_.formattingLocale; }
  // The ICU locale dates and relative times are written in: `localeID`, else the current
  // localisation's language in the formatting locale's region ("de_US" for German texts over
  // American numbers), so that "vor 2 Min." stands among German texts. The C locale's texts are
  // English, and so are its dates: ICU's root locale would write "-5 min" where English says
  // "5 min. ago".
  std::string dateLocale(std::optional<std::string_view> localeID = std::nullopt) const;

  // Current-language text; an empty table means "Localizable".
  std::string localized(std::string_view key, std::string_view table = {}) const;
  // The text from the "<localeID>.lproj" folder, or the current-language text when the bundle has
  // no such folder. The identifier is used exactly as given (no region is stripped).
  std::string localized(std::string_view key, std::optional<std::string_view> localeID, std::string_view table) const;
  // The localised format with the values substituted, numbers written for the identifier's locale
  // (or the current locale without one). A translation whose placeholders differ from the key's is
  // ignored, so a bad translation can never misread the values.
  std::string formatted(std::string_view key, std::optional<std::string_view> localeID,
                        const std::vector<FormatArg>& values) const;
  // The keys of one language's "Localizable" table; none when the folder or the table is missing
  // or does not read as a table.
  std::optional<std::set<std::string>> localizationKeys(std::string_view localeID) const;

  std::string trendCutRhythmSummary(std::int64_t cuts, double seconds, std::optional<std::string_view> localeID) const;
  std::string trendCutRhythmAccessibilitySummary(std::int64_t cuts, double seconds,
                                                 std::optional<std::string_view> localeID) const;

 private:
  struct CachedTable {
    std::filesystem::file_time_type modified;
    std::uintmax_t size = 0;
    std::shared_ptr<const StringsTable> table;
  };
  using Acceptable = std::function<bool(const std::string&)>;

  struct Folders {
    std::vector<std::filesystem::path> paths;
    bool revalidate = false;
  };

  std::optional<std::filesystem::path> folder(std::string_view localeID) const;
  Folders foldersFor(std::optional<std::string_view> localeID) const;
  std::string lookup(const Folders& folders, std::string_view table, std::string_view key,
                     const Acceptable& acceptable) const;
  std::shared_ptr<const StringsTable> tableAt(const std::filesystem::path& file, bool revalidate) const;
  const NumberSymbols& symbolsFor(std::optional<std::string_view> localeID) const;

  platform::Bundle bundle_;
  LanguagePreferences preferences_;
  std::optional<std::string> current_;
  std::string dateLocale_;
  std::optional<std::filesystem::path> englishFolder_;
  Folders currentFolders_;
  mutable std::mutex mutex_;
  mutable std::map<std::filesystem::path, CachedTable> cache_;
};

}  // namespace tamrin
