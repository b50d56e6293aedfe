#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrin {

// The user's language and number conventions as the environment states them, the way gettext
// reads it: LANGUAGE (a colon-separated list) first, then the messages locale (LC_ALL, else
// LC_MESSAGES, else LANG). An explicit "C" or "POSIX" messages locale means English and
// disables LANGUAGE. Numbers follow LC_ALL, else LC_NUMERIC, else LANG.
struct LanguagePreferences {
  // Most preferred first, without codeset or modifier ("de_DE", "de", "en").
  std::vector<std::string> languages;
  // The locale numbers are written in ("de_DE"); empty for the C locale.
  std::string formattingLocale;

  using Getenv = std::function<const char*(const char*)>;
  static LanguagePreferences fromEnvironment(const Getenv& getenv);
  static LanguagePreferences fromProcessEnvironment();

  // The localisation to use among those available (lproj folder names): the first preference
  // that matches one exactly (ignoring case and "-"/"_"), or by its bare language; otherwise
  // "en" when available; otherwise none.
  std::optional<std::string> preferredLocalization(const std::vector<std::string>& available) const;

  bool operator==(const LanguagePreferences&) const = default;
};

}  // namespace tamrin
