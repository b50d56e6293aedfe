/*
 * Turns locale environment variables into an ordered language list and a number locale, then
 * matches that list against the localisations a bundle offers. The variables are read through a
 * passed-in function, so the parsing can run on made-up values as well as on the process
 * environment.
 */
#include "Localization/LanguagePreferences.h"

#include <algorithm>
#include <cstdlib>

namespace tamrin {

namespace {

// "de_DE.UTF-8@euro" → "de_DE".
std::string stripCodeset(std::string_view locale) {
  const auto end = locale.find_first_of(".@");
  return std::string(locale.substr(0, end));
}

bool isCLocale(std::string_view name) { return name == "C" || name == "POSIX"; }

std::string firstSet(const LanguagePreferences::Getenv& getenv, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    // A variable set to the empty string counts as unset, and the next name is tried.
    if (const char* value = getenv(name); value && *value) return value;
  }
  return {};
}

std::string normalized(std::string_view id) {
  std::string out;
  for (char c : id) {
    if (c == '-') c = '_';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out += c;
  }
  return out;
}

std::string bareLanguage(std::string_view id) { return std::string(id.substr(0, id.find('_'))); }

}  // namespace

LanguagePreferences LanguagePreferences::fromEnvironment(const Getenv& getenv) {
  LanguagePreferences preferences;

  const std::string messages = stripCodeset(firstSet(getenv, {"LC_ALL", "LC_MESSAGES", "LANG"}));
  // The codeset is already gone, so "C.UTF-8" also counts as C. With no variable set, `messages`
  // is empty, which is not C, and LANGUAGE is still read.
  if (isCLocale(messages)) {
    preferences.languages.push_back("en");
  } else {
    const std::string list = firstSet(getenv, {"LANGUAGE"});
    std::size_t start = 0;
    // Empty entries are skipped, so "de::fr:" gives de and fr. At the last entry `end` is the
    // list's size, and the step past it ends the loop.
    while (start <= list.size() && !list.empty()) {
      const auto end = std::min(list.find(':', start), list.size());
      if (std::string entry = stripCodeset(std::string_view(list).substr(start, end - start)); !entry.empty()) {
        preferences.languages.push_back(std::move(entry));
      }
      start = end + 1;
    }
    if (!messages.empty()) preferences.languages.push_back(messages);
  }

  const std::string numeric = stripCodeset(firstSet(getenv, {"LC_ALL", "LC_NUMERIC", "LANG"}));
  if (!isCLocale(numeric)) preferences.formattingLocale = numeric;
  return preferences;
}

LanguagePreferences LanguagePreferences::fromProcessEnvironment() {
  return fromEnvironment([](const char* name) { return std::getenv(name); });
}

std::optional<std::string> LanguagePreferences::preferredLocalization(const std::vector<std::string>& available) const {
  auto find = [&](const std::string& wanted) -> std::optional<std::string> {
    for (const auto& name : available) {
      if (normalized(name) == wanted) return name;
    }
    return std::nullopt;
  };
  // Each preference is tried in full and then bare before the next one: "de_AT" followed by "fr"
  // picks "de" from {"fr", "de"}. Only the wanted side is shortened, so "pt" does not match a
  // folder named "pt-BR".
  for (const auto& language : languages) {
    const std::string wanted = normalized(language);
    if (auto exact = find(wanted)) return exact;
    if (auto bare = find(bareLanguage(wanted))) return bare;
  }
  return find("en");
}

}  // namespace tamrin
