/*
 * Builds small resource bundles in a temporary folder and checks which text, number format and
 * date locale a Localizer picks from them. Each test makes its localizers from a language list and
 * a formatting locale, then compares lookups through the current language with lookups under an
 * explicit identifier. Some tests add or remove language folders along the way, so the point at
 * which a localizer is created matters there.
 */
#include "Localization/Localizer.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using tamrin::LanguagePreferences;
using tamrin::Localizer;

// A resource bundle with English (carrying one platform wording), German and a French table
// that holds a broken and a mismatched entry.
class LocalizerBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    write("en.lproj/Localizable.strings",
          "\"Show in Finder\" = \"Show in File Manager\";\n\"Import Clips…\" = \"Import Clips…\";\n");
    write("en.lproj/Looks.strings", "\"Teal & Orange\" = \"Teal & Orange\";\n");
    // The last three entries differ from their keys on purpose: one swaps its two values by
    // position, one turns a number placeholder into an object, and one asks for a value more than
    // its key does.
    write("de.lproj/Localizable.strings",
          "/* Empty editor action */\n\"Import Clips…\" = \"Clips importieren …\";\n"
          "\"%lld cuts · %.1f s\" = \"%lld Schnitte · %.1f s\";\n"
          "\"1 cut · %.1f s\" = \"1 Schnitt · %.1f s\";\n"
          "\"%lld cuts, %@ seconds\" = \"%lld Schnitte, %@ Sekunden\";\n"
          "\"%@ of %@\" = \"%2$@ von %1$@\";\n"
          "\"%lld clips\" = \"%@ Clips\";\n"
          "\"%@ selected\" = \"%@ ausgewählt %@\";\n");
    write("de.lproj/Looks.strings", "\"Teal & Orange\" = \"Petrol & Orange\";\n");
    // The closing quote and semicolon are left out so that the table does not parse.
    write("fr.lproj/Localizable.strings", "\"Import Clips…\" = \"Importer\n");
  }

  // Binary mode writes the bytes unchanged, and the temporary stream closes at the end of the
  // statement, so the file is complete when this returns.
  void write(const std::string& relative, const std::string& text) {
    const fs::path path = dir.path() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // Opens the bundle anew on each call, so a localizer is made from the folders that exist at that
  // moment.
  Localizer localizer(std::vector<std::string> languages, std::string formatting = "") const {
    LanguagePreferences preferences;
    preferences.languages = std::move(languages);
    preferences.formattingLocale = std::move(formatting);
    return Localizer(*platform::Bundle::open(dir.path()), preferences);
  }

  tamrin::test::TempDir dir{"tamrin-l10n"};
};

TEST_F(LocalizerBundle, CurrentLanguageFallsBackToEnglishThenToTheKey) {
  const auto german = localizer({"de_DE"});
  EXPECT_EQ(german.currentLocalization(), "de");
  struct Case {
    const Localizer* localizer;
    std::string key;
    std::string table;
    std::string expected;
  };
  const auto english = localizer({"en_US"});
  const auto french = localizer({"fr"});
  // "Show in Finder" is missing in German and takes the English wording, "Show in File Manager".
  // "Never translated" is in neither table and comes back as the key, as does a text asked for in
  // a table that does not exist.
  const Case cases[] = {
      {&german, "Import Clips…", "", "Clips importieren …"},
      {&german, "Import Clips…", "Localizable", "Clips importieren …"},
      {&german, "Teal & Orange", "Looks", "Petrol & Orange"},
      {&german, "Show in Finder", "", "Show in File Manager"},
      {&german, "Never translated", "", "Never translated"},
      {&german, "Import Clips…", "Missing", "Import Clips…"},
      {&english, "Import Clips…", "", "Import Clips…"},
      {&english, "Teal & Orange", "Looks", "Teal & Orange"},
      // A table that does not parse shows its keys in English instead of failing.
      {&french, "Import Clips…", "", "Import Clips…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.localizer->localized(c.key, c.table), c.expected) << c.key << " in " << *c.localizer->currentLocalization();
  }
}

TEST_F(LocalizerBundle, ExplicitLocaleReadsExactlyThatFolderElseTheCurrentLanguage) {
  const auto english = localizer({"en"});
  const auto german = localizer({"de"});
  struct Case {
    const Localizer* localizer;
    std::optional<std::string_view> localeID;
    std::string expected;
  };
  // An identifier has to name a folder exactly. The unusual ones run over a current language whose
  // text gives the outcome away: "../de" over English yields English, so it is not followed as a
  // path.
  const Case cases[] = {
      {&english, "de", "Clips importieren …"},
      {&english, std::nullopt, "Import Clips…"},
      // No region stripping: "de_DE" has no folder of its own, so the current language answers.
      {&english, "de_DE", "Import Clips…"},
      {&german, "de_DE", "Clips importieren …"},
      {&german, "xx", "Clips importieren …"},
      {&german, "en", "Import Clips…"},
      {&german, "../de", "Clips importieren …"},
      {&english, "../de", "Import Clips…"},
      {&english, "", "Import Clips…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.localizer->localized("Import Clips…", c.localeID, "Localizable"), c.expected)
        << c.localeID.value_or("(none)") << " over " << *c.localizer->currentLocalization();
  }
  EXPECT_EQ(english.localized("Teal & Orange", "de", "Looks"), "Petrol & Orange");
}

TEST_F(LocalizerBundle, ExplicitLocaleSeesFoldersAddedLater) {
  // The same localizer is asked before and after the folder appears, which shows that a failed
  // lookup is not remembered.
  const auto english = localizer({"en"});
  EXPECT_EQ(english.localized("Import Clips…", "it", "Localizable"), "Import Clips…");
  write("it.lproj/Localizable.strings", "\"Import Clips…\" = \"Importa clip…\";\n");
  EXPECT_EQ(english.localized("Import Clips…", "it", "Localizable"), "Importa clip…");
}

TEST_F(LocalizerBundle, FormatsOnlyTranslationsWithTheKeysPlaceholders) {
  const auto german = localizer({"de"}, "de_DE");
  const auto english = localizer({"en"}, "en_US");
  struct Case {
    const Localizer* localizer;
    std::string key;
    std::optional<std::string_view> localeID;
    std::vector<tamrin::FormatArg> values;
    std::string expected;
  };
  // The locale picks the number format along with the text, so "en" over a German localizer writes
  // 2.5 with a point. In "%2$@ von %1$@" the values "2" and "5" trade places and give "5 von 2".
  // Where the placeholders differ, the key itself serves as the format.
  const Case cases[] = {
      {&german, "%lld cuts · %.1f s", std::nullopt, {3, 2.5}, "3 Schnitte · 2,5 s"},
      {&english, "%lld cuts · %.1f s", "de", {3, 2.5}, "3 Schnitte · 2,5 s"},
      {&german, "%lld cuts · %.1f s", "en", {3, 2.5}, "3 cuts · 2.5 s"},
      {&german, "%@ of %@", std::nullopt, {"2", "5"}, "5 von 2"},
      // Translations whose placeholders differ from the key's are not trusted with the values.
      {&german, "%lld clips", std::nullopt, {4}, "4 clips"},
      {&german, "%@ selected", std::nullopt, {"Clip"}, "Clip selected"},
      {&english, "%lld clips", "de", {4}, "4 clips"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.localizer->formatted(c.key, c.localeID, c.values), c.expected) << c.key;
  }
}

TEST_F(LocalizerBundle, RhythmTextsTakeTheSingularOnlyForOneCut) {
  const auto english = localizer({"en"}, "en_US");
  const auto german = localizer({"de"}, "de_DE");
  // One cut has a key of its own that takes just the seconds. Other counts, zero included, use the
  // plural key, and a key without an English entry serves as its own text.
  EXPECT_EQ(english.trendCutRhythmSummary(1, 3, std::nullopt), "1 cut · 3.0 s");
  // 0.25 is a tie and is expected to round to the even digit, 0.2, while 9.96 rounds up to 10.0.
  EXPECT_EQ(english.trendCutRhythmSummary(0, 0.25, std::nullopt), "0 cuts · 0.2 s");
  EXPECT_EQ(english.trendCutRhythmSummary(12, 9.96, std::nullopt), "12 cuts · 10.0 s");
  EXPECT_EQ(german.trendCutRhythmSummary(1, 3, std::nullopt), "1 Schnitt · 3,0 s");
  EXPECT_EQ(english.trendCutRhythmAccessibilitySummary(1, 3, std::nullopt), "1 cut, 3.0 seconds");
  EXPECT_EQ(german.trendCutRhythmAccessibilitySummary(4, 2.5, std::nullopt), "4 Schnitte, 2,5 Sekunden");
  EXPECT_EQ(english.trendCutRhythmAccessibilitySummary(4, 2.5, "de"), "4 Schnitte, 2,5 Sekunden");
  EXPECT_EQ(german.trendCutRhythmSummary(2, 1.5, "en"), "2 cuts · 1.5 s");
}

TEST_F(LocalizerBundle, LocaleWithoutFolderStillWritesItsNumbers) {
  // The German texts go before the localizer is made, yet "de" still decides the decimal comma: 3
  // becomes "3,0" inside an English sentence.
  fs::remove_all(dir / "de.lproj");
  const auto english = localizer({"en"}, "en_US");
  EXPECT_EQ(english.trendCutRhythmSummary(1, 3, "de"), "1 cut · 3,0 s");
  EXPECT_EQ(english.trendCutRhythmSummary(5, 2.5, "de"), "5 cuts · 2,5 s");
  EXPECT_EQ(english.trendCutRhythmAccessibilitySummary(5, 2.5, "de"), "5 cuts, 2,5 seconds");
  EXPECT_EQ(english.trendCutRhythmSummary(1, 3, std::nullopt), "1 cut · 3.0 s");
}

// Dates and relative times are told in the language of the texts, in the region whose numbers
// the user writes; an explicit identifier is taken as it is.
TEST_F(LocalizerBundle, DatesFollowTheTextsLanguageInTheFormattingRegion) {
  struct Case {
    std::vector<std::string> languages;
    std::string formatting;
    std::string dateLocale;
  };
  // The language comes from the texts and the region from the formatting locale: German texts over
  // en_US give de_US. With no formatting locale the language stands alone.
  const Case cases[] = {
      {{"de_DE"}, "de_DE", "de_DE"}, {{"de"}, "en_US", "de_US"}, {{"de"}, "", "de"},
      {{"de"}, "de_CH", "de_CH"},    {{"en_US"}, "de_DE", "en_DE"}, {{"en"}, "", "en"},
      {{"it"}, "it_IT", "en_IT"},  // no Italian texts here: English ones
  };
  for (const auto& c : cases) {
    EXPECT_EQ(localizer(c.languages, c.formatting).dateLocale(), c.dateLocale) << c.languages.front() << " over " << c.formatting;
  }
  const auto german = localizer({"de"}, "en_US");
  for (const char* id : {"en", "de_AT"}) EXPECT_EQ(german.dateLocale(id), id);
  // These three name no usable language and give English, even though the current texts are
  // German.
  for (const char* id : {"", "C", "POSIX"}) EXPECT_EQ(german.dateLocale(id), "en") << id;
}

TEST_F(LocalizerBundle, LocalizationKeysAreOneTablesKeysOrNone) {
  const auto english = localizer({"en"});
  // "Teal & Orange" is absent because it belongs to the Looks table, and the keys listed are those
  // of Localizable.
  EXPECT_EQ(english.localizationKeys("en"), (std::set<std::string>{"Import Clips…", "Show in Finder"}));
  // This folder exists but holds no table, the es table holds bytes that do not parse, and the fr
  // table is cut short.
  fs::create_directories(dir / "it.lproj");
  write("es.lproj/Localizable.strings", "\xFF\xFE\x22");
  // Unlike a text lookup, the key list does not fall back to the current language, so a caller can
  // tell a missing or unreadable table from a translated one.
  for (const char* id : {"de_DE", "xx", "it", "fr", "es", "../en", ""}) {
    EXPECT_EQ(english.localizationKeys(id), std::nullopt) << id;
  }
}

}  // namespace
