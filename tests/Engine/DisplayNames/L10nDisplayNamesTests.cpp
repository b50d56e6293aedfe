/*
 * Checks that display names are translated for built-in values only, and that anything a user has
 * altered keeps its stored name. The lookups take an optional language: tests pass "de" to see a
 * translation and leave it out for the current language, which is expected to be English.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/DisplayNames/L10nDisplayNames.h"
#include "Engine/Vizi/TemplateLibrary.h"
#include "Engine/Vizi/TrendCutLibrary.h"

namespace tamrin {
namespace {

using Names = L10nDisplayNames;

// Built-ins in German, and the same values with one field changed, in every language.
TEST(DisplayNames, OnlyValuesEqualToABuiltInAreTranslated) {
  EXPECT_EQ(Names::templateName(TemplateLibrary::quickCuts(), "de"), "Schnelle Schnitte");
  EXPECT_EQ(Names::trendCutName(TrendCutLibrary::goldenHour(), "de"), "Goldene Abendstunde");

  auto userTemplate = TemplateLibrary::smoothMontage();
  // The new name belongs to another built-in. A lookup by name alone would return "Schnelle
  // Schnitte", so this shows that the whole value has to match.
  userTemplate.name = "Quick Cuts";
  EXPECT_EQ(Names::templateName(userTemplate, "de"), "Quick Cuts");
  EXPECT_EQ(Names::templateName(userTemplate), "Quick Cuts");

  auto retimedCut = TrendCutLibrary::beatRush();
  // Here the name is untouched and only the tags differ, which is already enough to lose the
  // translation.
  retimedCut.tags.push_back("mine");
  EXPECT_EQ(Names::trendCutName(retimedCut, "de"), "Beat Rush");

  auto style = ViziStyleLibrary::hype();
  style.beatsPerClip += 1;
  EXPECT_EQ(Names::viziStyleName(style), "Hype");
  auto title = TitleStyleLibrary::neonPop;
  // The built-in is copied first, so flipping one flag leaves the library's own value as it was.
  title.bold = !title.bold;
  EXPECT_EQ(Names::titleStyleName(title), "Neon Pop");
  // The look "Golden Hour" has its own table and its own translation.
  EXPECT_EQ(Names::builtInLookName(BuiltInLookLibrary::goldenHour, "de"), "Goldene Stunde");
  EXPECT_EQ(Names::builtInLookName(BuiltInLook{"08-GoldenHour.cube", "Mine"}, "de"), "Mine");
}

TEST(DisplayNames, EveryBuiltInHasItsEnglishNameAndAGermanOne) {
  struct Item {
    std::string stored;
    std::function<std::string(std::string_view)> shown;
  };
  // The lambdas capture their template or cut by copy because they are called after the loops that
  // create them have ended.
  std::vector<Item> items;
  for (const auto& t : TemplateLibrary::builtIn()) items.push_back({t.name, [t](auto id) { return Names::templateName(t, id); }});
  for (const auto& c : TrendCutLibrary::starterPack()) {
    items.push_back({c.name, [c](auto id) { return Names::trendCutName(c, id); }});
    // A category is stored as its raw value, so that is what the German label has to differ from.
    // Cuts that share a category simply repeat the check.
    items.push_back({c.category.rawValue, [c](auto id) { return Names::trendCutCategoryName(c.category, id); }});
  }
  for (const auto& item : items) {
    SCOPED_TRACE(item.stored);
    // A built-in whose German name is spelled like the stored one would fail here, so new entries
    // need a distinct translation.
    EXPECT_NE(item.shown("de"), item.stored) << "no German name";
  }
  // Current language (English here): the stored names.
  for (const auto& s : ViziStyleLibrary::builtIn()) EXPECT_EQ(Names::viziStyleName(s), s.name);
  for (const auto& s : TitleStyleLibrary::builtIn()) EXPECT_EQ(Names::titleStyleName(s), s.name);
}

TEST(DisplayNames, FixedVocabularies) {
  // An unknown category falls back to its raw value in any language, unchanged and uncapitalised,
  // whereas the known food category gets the label "Food".
  EXPECT_EQ(Names::trendCutCategoryName(TrendCutCategory("aerial")), "aerial");
  EXPECT_EQ(Names::trendCutCategoryName(TrendCutCategory("aerial"), "de"), "aerial");
  EXPECT_EQ(Names::trendCutCategoryName(TrendCutCategory::food()), "Food");
  // Even the none case yields words to show, not an empty string.
  EXPECT_EQ(Names::audioPlatformName(TemplateAudioPlatform::none), "the destination platform");
  EXPECT_EQ(Names::audioPlatformName(TemplateAudioPlatform::tiktok), "TikTok");
  EXPECT_EQ(Names::templateCueKindName(TemplateCueKind::sectionStart), "Section start");
  EXPECT_EQ(Names::templateCueKindName(TemplateCueKind::downbeat), "Downbeat");
}

}  // namespace
}  // namespace tamrin
