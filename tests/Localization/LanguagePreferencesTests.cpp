/*
 * Pins down in two tables how environment variables become an ordered list of languages and a
 * formatting locale, and how that list is matched against the available localizations.
 */
#include "Localization/LanguagePreferences.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using tamrin::LanguagePreferences;

// Stands in for the process environment, so the cases cannot affect each other. An absent name
// gives null, while a variable set to nothing gives an empty string.
LanguagePreferences fromVariables(const std::map<std::string, std::string>& variables) {
  return LanguagePreferences::fromEnvironment([&](const char* name) -> const char* {
    const auto it = variables.find(name);
    return it == variables.end() ? nullptr : it->second.c_str();
  });
}

TEST(LanguagePreferences, FollowTheEnvironmentInGettextOrder) {
  struct Case {
    std::map<std::string, std::string> variables;
    std::vector<std::string> languages;
    std::string formattingLocale;
  };
  // "pt_BR:fr::de" drops its empty entry and gains en_GB from LANG at the end. With a LANG of
  // C.UTF-8, the LANGUAGE list is ignored and English is used with no formatting locale.
  const Case cases[] = {
      {{}, {}, ""},
      {{{"LANG", "de_DE.UTF-8"}}, {"de_DE"}, "de_DE"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}}, {"fr_FR"}, "de_DE"},
      {{{"LANG", "de_DE"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "it_IT.UTF-8@euro"}}, {"it_IT"}, "it_IT"},
      {{{"LANGUAGE", "pt_BR:fr::de"}, {"LANG", "en_GB.UTF-8"}}, {"pt_BR", "fr", "de", "en_GB"}, "en_GB"},
      {{{"LANGUAGE", "de"}, {"LANG", "C.UTF-8"}}, {"en"}, ""},
      {{{"LANGUAGE", "de"}, {"LANG", ""}}, {"de"}, ""},
      {{{"LANG", "en_US.UTF-8"}, {"LC_NUMERIC", "de_DE.UTF-8"}}, {"en_US"}, "de_DE"},
      {{{"LC_ALL", "POSIX"}, {"LC_NUMERIC", "de_DE"}}, {"en"}, ""},
  };
  for (const auto& c : cases) {
    const auto preferences = fromVariables(c.variables);
    EXPECT_EQ(preferences.languages, c.languages);
    EXPECT_EQ(preferences.formattingLocale, c.formattingLocale);
  }
}

TEST(LanguagePreferences, PickTheFirstAvailableLanguage) {
  const std::vector<std::string> available = {"de", "en", "pt-BR", "zh-Hans"};
  struct Case {
    std::vector<std::string> languages;
    std::optional<std::string> chosen;
  };
  // Case and the kind of separator do not matter, but pt_PT does not settle for pt-BR and ends at
  // English.
  const Case cases[] = {
      {{"de_DE"}, "de"},
      {{"de_AT", "en"}, "de"},
      {{"pt_BR"}, "pt-BR"},
      {{"pt_PT"}, std::optional<std::string>("en")},
      {{"fr", "de"}, "de"},
      {{"EN_us"}, "en"},
      {{"ja"}, "en"},
      {{}, "en"},
  };
  for (const auto& c : cases) {
    LanguagePreferences preferences;
    preferences.languages = c.languages;
    EXPECT_EQ(preferences.preferredLocalization(available), c.chosen) << ::testing::PrintToString(c.languages);
  }
  // English is a fallback only where it is available, so nothing is chosen here rather than
  // German.
  LanguagePreferences japanese;
  japanese.languages = {"ja"};
  EXPECT_EQ(japanese.preferredLocalization({"de"}), std::nullopt);
}

}  // namespace
