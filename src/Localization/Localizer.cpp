/*
 * Finds texts by walking an ordered list of language folders, normally the wanted language and
 * then English, and ends with the key itself. The constructor fixes the list for the current
 * language; an explicit identifier gets its own list on each call. Parsed tables are kept in a
 * cache guarded by a mutex, and formatted texts add a placeholder check and locale-dependent
 * number symbols on top of the same lookup.
 */
#include "Localization/Localizer.h"

#include "Localization/StringsTable.h"

#include <unicode/locid.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace tamrin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEnglish = "en";

// Dates need a real language, so an empty, "C" or "POSIX" identifier becomes "en".
std::string datesOf(std::string_view localeID) {
  return localeID.empty() || localeID == "C" || localeID == "POSIX" ? std::string(kEnglish) : std::string(localeID);
}

// The language of the texts with the region of the formatting locale, where the texts' own
// identifier names none.
std::string textsLanguageInRegion(const std::string& localization, const std::string& formatting) {
  std::string id = localization;
  std::replace(id.begin(), id.end(), '-', '_');
  const icu::Locale texts(id.c_str()), conventions(formatting.c_str());
  // Texts in "de" with conventions "fr_CH" give "de_CH"; texts in "pt-BR" keep their own region
  // and give "pt_BR". Conventions without a region leave the language alone.
  if (*texts.getCountry() != '\0' || *conventions.getCountry() == '\0') return id;
  return id + "_" + conventions.getCountry();
}

// Guards formatted texts: the values are laid out for the key's placeholders, so a translation
// with another signature must not receive them. When neither side parses as a format the pair is
// accepted; when only one does, it is refused.
bool samePlaceholders(std::string_view key, const std::string& translation) {
  const auto keyFormat = StringFormat::parse(key);
  const auto translatedFormat = StringFormat::parse(translation);
  if (!keyFormat || !translatedFormat) return !keyFormat && !translatedFormat;
  return keyFormat->signature() == translatedFormat->signature();
}

}  // namespace

Localizer::Localizer(platform::Bundle bundle, LanguagePreferences preferences)
    : bundle_(std::move(bundle)), preferences_(std::move(preferences)) {
  current_ = preferences_.preferredLocalization(bundle_.localizations());
  englishFolder_ = folder(kEnglish);
  if (current_) {
    if (auto path = folder(*current_)) currentFolders_.paths.push_back(std::move(*path));
  }
  // English is the fallback, added only when it is not already first, so an English user does not
  // search the same folder twice. With neither folder present the list stays empty and lookups
  // return their keys.
  if (englishFolder_ && (currentFolders_.paths.empty() || currentFolders_.paths.front() != *englishFolder_)) {
    currentFolders_.paths.push_back(*englishFolder_);
  }
  const std::string formatting = datesOf(preferences_.formattingLocale);
  dateLocale_ = current_ ? textsLanguageInRegion(*current_, formatting) : formatting;
}

std::string Localizer::dateLocale(std::optional<std::string_view> localeID) const {
  return localeID ? datesOf(*localeID) : dateLocale_;
}

std::optional<fs::path> Localizer::folder(std::string_view localeID) const {
  auto path = bundle_.pathForResource(localeID, "lproj");
  // The path alone is not enough: the folder must also open as a bundle, or the language counts as
  // absent.
  if (!path || !platform::Bundle::open(*path)) return std::nullopt;
  return path;
}

Localizer::Folders Localizer::foldersFor(std::optional<std::string_view> localeID) const {
  if (!localeID) return currentFolders_;
  // Looked up anew on every call: the identifier comes from the caller, not from start-up.
  auto path = folder(*localeID);
  if (!path) return currentFolders_;
  // The flag makes `tableAt` compare the file with its cached copy on each lookup, for the English
  // fallback in this list too.
  Folders folders{{std::move(*path)}, true};
  if (englishFolder_ && folders.paths.front() != *englishFolder_) folders.paths.push_back(*englishFolder_);
  return folders;
}

// Returns null when the file's time or size cannot be read, which `lookup` treats as a folder
// without that table. Nothing is cached in that case, so a file that appears later is found. The
// shared pointer keeps a table alive for its reader even if another thread replaces the cache
// entry.
std::shared_ptr<const StringsTable> Localizer::tableAt(const fs::path& file, bool revalidate) const {
  // Without revalidation a cached table is returned without touching the disk, so later edits to
  // its file are not seen through this path.
  if (!revalidate) {
    const std::lock_guard lock(mutex_);
    if (const auto it = cache_.find(file); it != cache_.end()) return it->second.table;
  }
  std::error_code error;
  const auto modified = fs::last_write_time(file, error);
  if (error) return nullptr;
  const auto size = fs::file_size(file, error);
  if (error) return nullptr;

  const std::lock_guard lock(mutex_);
  // Checked again under the lock because another thread may have loaded the file meanwhile.
  // Loading below also holds the lock, so two threads do not parse the same version twice.
  if (const auto it = cache_.find(file); it != cache_.end() && it->second.modified == modified && it->second.size == size) {
    return it->second.table;
  }
  std::shared_ptr<const StringsTable> table;
  try {
    table = std::make_shared<const StringsTable>(StringsTable::load(file));
  } catch (const StringsTableError& failure) {
    // A broken table must not take the interface down: its keys show in English.
    std::fprintf(stderr, "tamrin: ignoring string table %s: %s\n", file.c_str(), failure.what());
    // The empty table is cached like a good one, so the warning is not repeated until a
    // revalidating lookup sees a new time or size.
    table = std::make_shared<const StringsTable>();
  }
  cache_.insert_or_assign(file, CachedTable{modified, size, table});
  return table;
}

std::string Localizer::lookup(const Folders& folders, std::string_view table, std::string_view key,
                              const Acceptable& acceptable) const {
  const std::string fileName = std::string(table.empty() ? kDefaultTable : table) + ".strings";
  for (const auto& folderPath : folders.paths) {
    const auto strings = tableAt(folderPath / fileName, folders.revalidate);
    if (!strings) continue;
    // A refused translation does not end the search: the next folder is tried, and finally the
    // key, whose placeholders fit by definition.
    if (auto text = strings->value(key); text && (!acceptable || acceptable(*text))) return std::move(*text);
  }
  return std::string(key);
}

std::string Localizer::localized(std::string_view key, std::string_view table) const {
  return lookup(foldersFor(std::nullopt), table, key, nullptr);
}

std::string Localizer::localized(std::string_view key, std::optional<std::string_view> localeID,
                                 std::string_view table) const {
  return lookup(foldersFor(localeID), table, key, nullptr);
}

// Numbers follow the given identifier even when `foldersFor` found no such language and fell back
// to the current texts.
const NumberSymbols& Localizer::symbolsFor(std::optional<std::string_view> localeID) const {
  return NumberSymbols::forLocale(localeID ? *localeID : std::string_view(preferences_.formattingLocale));
}

std::string Localizer::formatted(std::string_view key, std::optional<std::string_view> localeID,
                                 const std::vector<FormatArg>& values) const {
  const std::string format = lookup(foldersFor(localeID), kDefaultTable, key,
                                    [key](const std::string& translation) { return samePlaceholders(key, translation); });
  return formatString(format, values, symbolsFor(localeID));
}

// Reads the file afresh, past the cache, and without the English fallback, so the set holds just
// this language's own keys. A missing or broken table gives nothing, while a valid table without
// entries gives an empty set.
std::optional<std::set<std::string>> Localizer::localizationKeys(std::string_view localeID) const {
  const auto path = folder(localeID);
  if (!path) return std::nullopt;
  const auto language = platform::Bundle::open(*path);
  if (!language) return std::nullopt;
  const auto file = language->pathForResource(kDefaultTable, "strings");
  if (!file) return std::nullopt;
  try {
    const StringsTable table = StringsTable::load(*file);
    std::set<std::string> keys;
    for (const auto& [key, value] : table.entries()) keys.insert(key);
    return keys;
  } catch (const StringsTableError&) {
    return std::nullopt;
  }
}

std::string Localizer::trendCutRhythmSummary(std::int64_t cuts, double seconds,
                                             std::optional<std::string_view> localeID) const {
  // One cut has its own key; other counts, zero included, share the second: 0 and 2.5 give "0 cuts
  // · 2.5 s" in English.
  if (cuts == 1) return formatted("1 cut · %.1f s", localeID, {seconds});
  return formatted("%lld cuts · %.1f s", localeID, {cuts, seconds});
}

std::string Localizer::trendCutRhythmAccessibilitySummary(std::int64_t cuts, double seconds,
                                                          std::optional<std::string_view> localeID) const {
  // These keys take the seconds as ready text (%@), so the number is written beforehand with the
  // symbols `formatted` would use for the same identifier.
  const std::string secondsText = formatString("%.1f", {seconds}, symbolsFor(localeID));
  if (cuts == 1) return formatted("1 cut, %@ seconds", localeID, {secondsText});
  return formatted("%lld cuts, %@ seconds", localeID, {cuts, secondsText});
}

}  // namespace tamrin
