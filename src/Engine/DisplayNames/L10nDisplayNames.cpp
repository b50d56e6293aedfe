/*
 * Decides for each catalogue item whether to show its translated name or the text it carries.
 * Styles, templates, trend cuts and looks are compared by value with the shipped lists, and on a
 * match the stored name itself becomes the lookup key. Categories are matched by raw identifier
 * instead, and the two enum functions pass literal keys. An item that fails its test is returned
 * under its own text before any lookup runs. Looks are translated from their own table, whether or
 * not a locale is given.
 */
#include "Engine/DisplayNames/L10nDisplayNames.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "Engine/Vizi/TemplateLibrary.h"
#include "Engine/Vizi/TrendCutLibrary.h"
#include "Localization/L10n.h"

namespace tamrin {
namespace {

// Compares with T's own equality, so the whole item has to match and not just its name. The search
// is linear.
template <class T>
bool isBuiltIn(const T& item, const std::vector<T>& library) {
  return std::find(library.begin(), library.end(), item) != library.end();
}

// Exact, case-sensitive match: "hype" is not the key "Hype".
template <std::size_t N>
bool isKey(const std::string& name, const std::array<std::string_view, N>& keys) {
  return std::find(keys.begin(), keys.end(), name) != keys.end();
}

// The stored names of the built-ins are their translation keys; the name test guards a library
// value that was renamed in code but not in the tables.
constexpr std::array<std::string_view, 4> viziStyleKeys{"Fast & Punchy", "Smooth Flow", "Hype", "Cinematic"};
// The count is part of the type. Removing a name without lowering it leaves an empty view at the
// end, which would then match an item with an empty name.
constexpr std::array<std::string_view, 12> titleStyleKeys{
    "Clean Lower Third", "Caption Box", "Headline", "Subtitle",  "Neon Pop",     "Framed",
    "Creator Hook",      "News Lower Third", "Quote Card", "Top Banner", "Minimal Mono", "Neon Outline"};
// A cut of the starter pack whose name is absent here is shown untranslated, so a new cut needs
// its name added as well.
constexpr std::array<std::string_view, 8> trendCutKeys{"Beat Rush",   "City Sprint", "Wanderlust Flow", "Golden Hour",
                                                       "Power Play",  "Daily Vibe",  "Plate Reveal",    "Fit Switch"};
// Stored identifier on the left, translation key on the right. The two differ in case, so the
// identifier can't serve as the key: "sport" is looked up as "Sport".
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> categoryKeys{{
    {"trend", "Trend"},
    {"travel", "Travel"},
    {"lifestyle", "Lifestyle"},
    {"sport", "Sport"},
    {"food", "Food"},
    {"fashion", "Fashion"},
    {"uncategorized", "Uncategorized"},
}};

// The returned view points into the constant table, so it stays valid after the call.
std::optional<std::string_view> categoryKey(const TrendCutCategory& category) {
  for (const auto& [identifier, key] : categoryKeys) {
    if (identifier == category.rawValue) return key;
  }
  return std::nullopt;
}

bool isBuiltInTrendCut(const TrendCutTemplate& cut) {
  // Built once: galleries ask for every card on every keystroke of their filter.
  static const std::vector<TrendCutTemplate> pack = TrendCutLibrary::starterPack();
  // The name test comes first and spares the field-by-field comparison for cuts whose name is not
  // a key.
  return isKey(cut.name, trendCutKeys) && isBuiltIn(cut, pack);
}

// Searches directly because this library is a std::array, while isBuiltIn accepts vectors only.
bool isBuiltInLook(const BuiltInLook& look) {
  const auto& library = BuiltInLookLibrary::builtIn();
  return std::find(library.begin(), library.end(), look) != library.end();
}

constexpr std::string_view lookNameComment = "Built-in look name";

}  // namespace

std::string L10nDisplayNames::viziStyleName(const ViziStyle& style) {
  // Both tests must pass: equality with a shipped style, then a name that is a known key.
  if (!isBuiltIn(style, ViziStyleLibrary::builtIn()) || !isKey(style.name, viziStyleKeys)) return style.name;
  return L10n::tr(L10n::DynamicKey(style.name), std::nullopt, std::nullopt, "Built-in vizi style name");
}

std::string L10nDisplayNames::templateName(const ViziTemplate& recipe) {
  // Templates have no key list here, so equality with a library entry alone decides.
  if (!isBuiltIn(recipe, TemplateLibrary::builtIn())) return recipe.name;
  return L10n::tr(L10n::DynamicKey(recipe.name), std::nullopt, std::nullopt, "Built-in vizi template name");
}

// Applies the same test as the overload above; only the lookup differs, with the locale and the
// default table named explicitly.
std::string L10nDisplayNames::templateName(const ViziTemplate& recipe, std::string_view localeID) {
  if (!isBuiltIn(recipe, TemplateLibrary::builtIn())) return recipe.name;
  return L10n::tr(L10n::DynamicKey(recipe.name), localeID, L10n::kDefaultTable);
}

std::string L10nDisplayNames::titleStyleName(const TitleStyle& style) {
  if (!isBuiltIn(style, TitleStyleLibrary::builtIn()) || !isKey(style.name, titleStyleKeys)) return style.name;
  return L10n::tr(L10n::DynamicKey(style.name), std::nullopt, std::nullopt, "Built-in title style name");
}

std::string L10nDisplayNames::trendCutName(const TrendCutTemplate& cut) {
  if (!isBuiltInTrendCut(cut)) return cut.name;
  return L10n::tr(L10n::DynamicKey(cut.name), std::nullopt, std::nullopt, "Built-in trend cut name");
}

std::string L10nDisplayNames::trendCutName(const TrendCutTemplate& cut, std::string_view localeID) {
  if (!isBuiltInTrendCut(cut)) return cut.name;
  return L10n::tr(L10n::DynamicKey(cut.name), localeID, L10n::kDefaultTable);
}

std::string L10nDisplayNames::trendCutCategoryName(const TrendCutCategory& category) {
  const auto key = categoryKey(category);
  // An unknown identifier comes back unchanged, with its original letter case.
  if (!key) return category.rawValue;
  return L10n::tr(L10n::DynamicKey(*key), std::nullopt, std::nullopt, "Trend cut category");
}

std::string L10nDisplayNames::trendCutCategoryName(const TrendCutCategory& category, std::string_view localeID) {
  const auto key = categoryKey(category);
  if (!key) return category.rawValue;
  return L10n::tr(L10n::DynamicKey(*key), localeID, L10n::kDefaultTable);
}

std::string L10nDisplayNames::templateCueKindName(TemplateCueKind kind) {
  switch (kind) {
    case TemplateCueKind::downbeat: return L10n::tr("Downbeat", {}, "Template cue kind");
    case TemplateCueKind::beat: return L10n::tr("Beat", {}, "Template cue kind");
    case TemplateCueKind::hit: return L10n::tr("Hit", {}, "Template cue kind");
    case TemplateCueKind::sectionStart: return L10n::tr("Section start", {}, "Template cue kind");
  }
  // Reached only by a value that is none of the enumerators, such as one cast from an integer; it
  // reads as a beat.
  return L10n::tr("Beat", {}, "Template cue kind");
}

std::string L10nDisplayNames::audioPlatformName(TemplateAudioPlatform platform) {
  switch (platform) {
    case TemplateAudioPlatform::instagram: return L10n::tr("Instagram", {}, "Audio platform name");
    case TemplateAudioPlatform::tiktok: return L10n::tr("TikTok", {}, "Audio platform name");
    // Leaves the switch so that `none` and any value outside the enumerators share the phrase
    // below.
    case TemplateAudioPlatform::none: break;
  }
  return L10n::tr("the destination platform", {}, "Audio platform fallback");
}

std::string L10nDisplayNames::builtInLookName(const BuiltInLook& look) {
  if (!isBuiltInLook(look)) return look.name;
  return L10n::tr(L10n::DynamicKey(look.name), std::nullopt, L10n::kLooksTable, lookNameComment);
}

std::string L10nDisplayNames::builtInLookName(const BuiltInLook& look, std::optional<std::string_view> localeID) {
  if (!isBuiltInLook(look)) return look.name;
  // Without a locale the one-argument overload takes over, which also passes the translators'
  // comment. It repeats the catalogue test with the same result.
  if (!localeID) return builtInLookName(look);
  return L10n::tr(L10n::DynamicKey(look.name), localeID, L10n::kLooksTable);
}

}  // namespace tamrin
