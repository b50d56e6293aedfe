/*
 * Defines the built-in looks and recognises them in two ways: loosely, from typed text, and
 * strictly, from a LUT entry whose file must be the program's own resource. The display-name
 * functions build on the strict form and fall back to the entry's name. All searches walk the same
 * list from the front, so the first match wins.
 */
#include "Engine/Document/BuiltInLookLibrary.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Localization/L10n.h"

namespace tamrin {

// The file name is what LUT entries are matched by, and the second string is the translation key.
// Changing the first stops existing entries from being recognised; changing the second detaches
// the look from its translations.
const BuiltInLook BuiltInLookLibrary::portraitNeutral{"01-PortraitNeutral.cube", "Portrait Neutral"};
const BuiltInLook BuiltInLookLibrary::tealOrange{"02-TealOrange.cube", "Cinematic Teal-Orange"};
const BuiltInLook BuiltInLookLibrary::warmFilm{"03-WarmFilm.cube", "Warm Film"};
const BuiltInLook BuiltInLookLibrary::coolFilm{"04-CoolFilm.cube", "Cool Film"};
const BuiltInLook BuiltInLookLibrary::bleachBypass{"05-BleachBypass.cube", "Bleach Bypass"};
const BuiltInLook BuiltInLookLibrary::contrastBW{"06-ContrastBW.cube", "Contrast Black & White"};
const BuiltInLook BuiltInLookLibrary::night{"07-Night.cube", "Night"};
const BuiltInLook BuiltInLookLibrary::goldenHour{"08-GoldenHour.cube", "Golden Hour"};
const BuiltInLook BuiltInLookLibrary::softPastel{"09-SoftPastel.cube", "Soft Pastel"};
const BuiltInLook BuiltInLookLibrary::crossProcess{"10-CrossProcess.cube", "Cross Process"};
const BuiltInLook BuiltInLookLibrary::rec709Filmic{"11-Rec709Filmic.cube", "Rec.709 Filmic"};

// The list copies the constants above on the first call, so that call must come after they are
// initialised. A static initialiser in another source file has no guarantee of that order.
const std::array<BuiltInLook, 11>& BuiltInLookLibrary::builtIn() {
  static const std::array<BuiltInLook, 11> list{portraitNeutral, tealOrange,  warmFilm,
                                                coolFilm,        bleachBypass, contrastBW,
                                                night,           goldenHour,  softPastel,
                                                crossProcess,    rec709Filmic};
  return list;
}

namespace {

// Names come from agents and documents; none of ours is anywhere near this long.
constexpr std::size_t longestComparedName = 1024;

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  // Limits are in bytes, not characters. Checking before the conversion also keeps the sizes
  // within the 32-bit lengths ICU takes.
  if (a.size() > longestComparedName || b.size() > longestComparedName) return false;
  const auto ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
  const auto ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
  // Full Unicode case folding, independent of locale: "NIGHT" equals "Night", and "ß" equals "ss".
  return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

}  // namespace

std::optional<BuiltInLook> BuiltInLookLibrary::look(std::string_view text) {
  for (const auto& look : builtIn()) {
    // Both fields of one look are tried before the next look, so list order ranks above the kind
    // of match.
    if (equalIgnoringCase(text, look.filename) || equalIgnoringCase(text, look.name)) return look;
  }
  return std::nullopt;
}

std::optional<BuiltInLook> BuiltInLookLibrary::look(const LUTEntry& entry,
                                                    const BundledURL& bundledURL) {
  for (const auto& look : builtIn()) {
    if (look.filename != entry.name) continue;
    // An empty function counts as having no resource, and then no entry is recognised.
    const auto url = bundledURL ? bundledURL(look.filename) : std::nullopt;
    if (url && *url == entry.url) return look;
    // File names are unique in the list, so once the name has matched but the file has not, no
    // later look can fit.
    return std::nullopt;
  }
  return std::nullopt;
}

namespace {
constexpr std::string_view lookNameComment = "Built-in look name";
}  // namespace

std::string builtInLookName(const LUTEntry& entry, const BuiltInLookLibrary::BundledURL& bundledURL) {
  const auto look = BuiltInLookLibrary::look(entry, bundledURL);
  // Also covers an entry with a built-in file name that points to a different file.
  if (!look) return entry.name;
  return L10n::tr(look->name, L10n::kLooksTable, lookNameComment);
}

std::string builtInLookName(const LUTEntry& entry, const BuiltInLookLibrary::BundledURL& bundledURL,
                            std::string_view localeID) {
  const auto look = BuiltInLookLibrary::look(entry, bundledURL);
  if (!look) return entry.name;
  return L10n::tr(look->name, L10n::LocaleID(localeID), L10n::kLooksTable, lookNameComment);
}

}  // namespace tamrin
