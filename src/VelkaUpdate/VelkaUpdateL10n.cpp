/*
 * Serves the module's texts by key and turns errors into display messages. A call to tr or trf
 * first checks that the key is used with the right number of arguments, then goes through lookup
 * to table, whose statics resolve the bundle, match the user's languages and load the strings, in
 * that order and once per process. The steps report trouble by throwing a Failure; on the path
 * through table, orFail turns that into a printed reason and an abort, while direct callers of a
 * step such as resolveResourceBundle receive the exception itself.
 */
#include "VelkaUpdate/VelkaUpdateL10n.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "Localization/LanguagePreferences.h"
#include "VelkaUpdate/VelkaText.h"

namespace velka {
namespace {

using Key = VelkaUpdateL10n::Key;
namespace fs = std::filesystem;

// Ties a key to its name in the string table; takesText decides whether the text is fetched
// through trf or tr.
struct KeyRow {
  Key key;
  std::string_view raw;
  bool takesText;
};

// Rows must stand in the order of the Key enum, because rowOf indexes by the key's numeric value;
// a row out of place would pair keys with the wrong names. The size must grow with the enum too:
// with too few rows the array would end in a blank one whose key is enterCode.
constexpr std::array<KeyRow, 41> kKeys{{
    {Key::enterCode, "login.title.enter_code", false},
    {Key::signIn, "login.title.sign_in", false},
    {Key::registerTitle, "login.title.register", false},
    {Key::codeSent, "login.message.code_sent", true},
    {Key::signInForUpdates, "login.message.sign_in_for_updates", false},
    {Key::registerForUpdates, "login.message.register_for_updates", false},
    {Key::registerPrivacyNotice, "login.message.register_privacy_notice", false},
    {Key::registerEULAAccept, "login.consent.register_eula_accept", true},
    {Key::continueWithApple, "login.social.continue_apple", false},
    {Key::continueWithGoogle, "login.social.continue_google", false},
    {Key::continueWithEmail, "login.social.continue_email", false},
    {Key::socialTermsTitle, "login.social.terms_title", false},
    {Key::socialTermsMessage, "login.social.terms_message", false},
    {Key::continueAction, "common.action.continue", false},
    {Key::accountAction, "login.accessibility.account_action", false},
    {Key::inProgress, "common.accessibility.in_progress", false},
    {Key::email, "login.field.email", false},
    {Key::code, "login.field.code", false},
    {Key::requestAnotherCode, "login.action.request_another_code", false},
    {Key::cancel, "common.action.cancel", false},
    {Key::submitSignIn, "login.action.sign_in", false},
    {Key::submitRegister, "login.action.register", false},
    {Key::sendCode, "login.action.send_code", false},
    {Key::signInTab, "login.tab.sign_in", false},
    {Key::registerTab, "login.tab.register", false},
    {Key::signOut, "account.action.sign_out", false},
    {Key::signInMenu, "account.action.sign_in", false},
    {Key::checkForUpdates, "update.action.check", false},
    {Key::updateCheckRequiresSignIn, "update.error.sign_in_required", false},
    {Key::updateSessionExpired, "update.error.session_expired", false},
    {Key::invalidServerURL, "auth.error.invalid_server_url", false},
    {Key::signInFailed, "auth.error.sign_in_failed", false},
    {Key::socialSignInFailed, "auth.error.social_sign_in_failed", false},
    {Key::socialProviderUnavailable, "auth.error.social_provider_unavailable", false},
    {Key::eulaAcceptanceRequired, "auth.error.eula_required", false},
    {Key::noAccount, "auth.error.no_account", false},
    {Key::signupDisabled, "auth.error.signup_disabled", false},
    {Key::otpExpired, "auth.error.otp_expired", false},
    {Key::rateLimited, "auth.error.rate_limited", false},
    {Key::invalidEmail, "auth.error.invalid_email", false},
    {Key::emailExists, "auth.error.email_exists", false},
}};

const KeyRow& rowOf(Key key) { return kKeys[static_cast<std::size_t>(key)]; }

// A list as the failures write it: ["a", "b"], elements escaped.
std::string quotedList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (const char c : items[i]) {
      // The unsigned copy keeps UTF-8 bytes from 0x80 up out of the control range where char is
      // signed, so they pass through unchanged.
      const auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else if (u < 0x20 || u == 0x7f) {
        char escaped[12];
        std::snprintf(escaped, sizeof escaped, "\\u{%x}", u);
        out += escaped;
      } else {
        out += c;
      }
    }
    out += '"';
  }
  return out + "]";
}

// Writes a signature as a map literal: {1: @} becomes [1: "@"], and an empty one [:] so that it
// cannot be mistaken for an empty list.
std::string signatureText(const VelkaUpdateL10n::Signature& signature) {
  if (signature.empty()) return "[:]";
  std::string out = "[";
  bool first = true;
  for (const auto& [position, type] : signature) {
    if (!first) out += ", ";
    first = false;
    // quotedList serves here only for its escaping: it yields ["@"], substr drops the opening
    // bracket and pop_back below the closing one.
    out += std::to_string(position) + ": " + quotedList({type}).substr(1);
    out.pop_back();
  }
  return out + "]";
}

}  // namespace

const std::vector<Key>& VelkaUpdateL10n::allKeys() {
  static const std::vector<Key> keys = [] {
    std::vector<Key> all;
    for (const auto& row : kKeys) all.push_back(row.key);
    return all;
  }();
  return keys;
}

std::string_view VelkaUpdateL10n::rawValue(Key key) { return rowOf(key).raw; }

// The reverse of rawValue: an exact, case-sensitive search through the rows, with nullopt for an
// unknown name.
std::optional<Key> VelkaUpdateL10n::key(std::string_view rawValue) {
  for (const auto& row : kKeys) {
    if (row.raw == rawValue) return row.key;
  }
  return std::nullopt;
}

// The signature is either empty or one "@" at position 1; tr and trf compare against it to reject
// a call of the wrong kind.
VelkaUpdateL10n::Signature VelkaUpdateL10n::expectedFormatSignature(Key key) {
  if (rowOf(key).takesText) return {{1, "@"}};
  return {};
}

// The order matters to localization, which lists its candidates in it. Each entry is also a
// demand: containsCatalog refuses a bundle that lacks the table for one of them.
const std::vector<std::string>& VelkaUpdateL10n::supportedLocalizations() {
  static const std::vector<std::string> localizations{"en", "de"};
  return localizations;
}

// Failures.

VelkaUpdateL10n::Failure& VelkaUpdateL10n::Failure::finish() {
  text_ = description();
  return *this;
}

// Without a url the description reads "<unavailable>"; this is the case when the application has
// no resource folder at all.
VelkaUpdateL10n::Failure VelkaUpdateL10n::Failure::missingPackagedBundle(std::optional<fs::path> url) {
  Failure f(Case::missingPackagedBundle);
  f.url_ = std::move(url);
  return f.finish();
}
VelkaUpdateL10n::Failure VelkaUpdateL10n::Failure::invalidPackagedBundle(fs::path url) {
  Failure f(Case::invalidPackagedBundle);
  f.url_ = std::move(url);
  return f.finish();
}
VelkaUpdateL10n::Failure VelkaUpdateL10n::Failure::invalidModuleBundle(fs::path url) {
  Failure f(Case::invalidModuleBundle);
  f.url_ = std::move(url);
  return f.finish();
}
VelkaUpdateL10n::Failure VelkaUpdateL10n::Failure::tableMissing(fs::path bundleFolder) {
  Failure f(Case::tableMissing);
  f.url_ = std::move(bundleFolder);
  return f.finish();
}
VelkaUpdateL10n::Failure VelkaUpdateL10n::Failure::catalogSyntax(std::size_t offset, std::string expected) {
  Failure f(Case::catalogSyntax);
  f.offset_ = offset;
  f.first_ = std::move(expected);
  return f.finish();
}
VelkaUpdateL10n::Failure VelkaUpdateL10n::Failure::duplicateKeys(std::vector<std::string> keys) {
  Failure f(Case::duplicateKeys);
  f.list_ = std::move(keys);
  return f.finish();
}
// Both lists share the fields other cases use, with the missing keys in list_ and the surplus ones
// in extra_; description relies on that assignment.
VelkaUpdateL10n::Failure VelkaUpdateL10n::Failure::keySetMismatch(std::vector<std::string> missing,
                                                                  std::vector<std::string> extra) {
  Failure f(Case::keySetMismatch);
  f.list_ = std::move(missing);
  f.extra_ = std::move(extra);
  return f.finish();
}
VelkaUpdateL10n::Failure VelkaUpdateL10n::Failure::emptyValues(std::vector<std::string> keys) {
  Failure f(Case::emptyValues);
  f.list_ = std::move(keys);
  return f.finish();
}
VelkaUpdateL10n::Failure VelkaUpdateL10n::Failure::invalidFormat(std::string key, std::string reason) {
  Failure f(Case::invalidFormat);
  f.first_ = std::move(key);
  f.second_ = std::move(reason);
  return f.finish();
}
VelkaUpdateL10n::Failure VelkaUpdateL10n::Failure::placeholderMismatch(std::string key, Signature expected,
                                                                       Signature actual) {
  Failure f(Case::placeholderMismatch);
  f.first_ = std::move(key);
  f.expected_ = std::move(expected);
  f.actual_ = std::move(actual);
  return f.finish();
}
VelkaUpdateL10n::Failure VelkaUpdateL10n::Failure::invocationMismatch(std::string key) {
  Failure f(Case::invocationMismatch);
  f.first_ = std::move(key);
  return f.finish();
}
// The temporary lives until the end of the return statement, so the reference finish returns can
// still be copied into the result.
VelkaUpdateL10n::Failure VelkaUpdateL10n::Failure::tableUnreadable() { return Failure(Case::tableUnreadable).finish(); }
VelkaUpdateL10n::Failure VelkaUpdateL10n::Failure::tableMalformed() { return Failure(Case::tableMalformed).finish(); }

// text_ is left out because it is derived from the fields compared here.
bool VelkaUpdateL10n::Failure::operator==(const Failure& other) const {
  return case_ == other.case_ && url_ == other.url_ && offset_ == other.offset_ && first_ == other.first_ &&
         second_ == other.second_ && list_ == other.list_ && extra_ == other.extra_ &&
         expected_ == other.expected_ && actual_ == other.actual_;
}

// Reads only the fields that the factory for the case has set, so a new case needs a factory, a
// branch here and, for new fields, a place in the comparison.
std::string VelkaUpdateL10n::Failure::description() const {
  const auto path = [this] { return url_ ? url_->string() : std::string("<unavailable>"); };
  switch (case_) {
    case Case::missingPackagedBundle: return "packaged resource bundle missing at " + path();
    case Case::invalidPackagedBundle: return "packaged resource bundle invalid at " + path();
    case Case::invalidModuleBundle: return "module resource bundle invalid at " + path();
    case Case::tableMissing: return "Localizable.strings missing in " + path();
    case Case::catalogSyntax:
      return "Localizable.strings syntax error at character " + std::to_string(offset_) + "; expected " + first_;
    case Case::duplicateKeys: return "duplicate localization keys: " + quotedList(list_);
    case Case::keySetMismatch:
      return "localization key mismatch; missing=" + quotedList(list_) + "; extra=" + quotedList(extra_);
    case Case::emptyValues: return "empty localization values: " + quotedList(list_);
    case Case::invalidFormat: return "invalid format for " + first_ + ": " + second_;
    case Case::placeholderMismatch:
      return "placeholder mismatch for " + first_ + "; expected=" + signatureText(expected_) +
             "; actual=" + signatureText(actual_);
    case Case::invocationMismatch: return "localization helper invocation mismatch for " + first_;
    case Case::tableUnreadable: return "Localizable.strings unreadable";
    case Case::tableMalformed: return "Localizable.strings is not a string table";
  }
  // Reached only for a value outside the enum, as each case above returns.
  return {};
}

void VelkaUpdateL10n::fail(const Failure& failure) {
  std::fprintf(stderr, "VelkaUpdate localization invariant failed: %s\n", failure.description().c_str());
  // abort need not flush open streams, so the reason is pushed out first.
  std::fflush(stderr);
  std::abort();
}

// Bundle and localization.

bool VelkaUpdateL10n::containsCatalog(const platform::Bundle& bundle) {
  for (const auto& localization : supportedLocalizations()) {
    if (!bundle.pathForResource("Localizable", "strings", localization + ".lproj")) return false;
  }
  return true;
}

// Prefers the packaged bundle and asks moduleBundle only when there is no packaged one and the
// fallback is allowed. A packaged bundle that exists but cannot be used is an error even with the
// fallback allowed, so a damaged package is not hidden by another copy.
platform::Bundle VelkaUpdateL10n::resolveResourceBundle(const std::optional<fs::path>& packagedResourcesURL,
                                                        bool allowModuleFallback,
                                                        const std::function<platform::Bundle()>& moduleBundle) {
  if (packagedResourcesURL) {
    const fs::path candidate = *packagedResourcesURL / std::string(packagedBundleName);
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as present and is reported
    // as invalid rather than missing. A status that cannot be read is treated like an absent
    // bundle.
    if (fs::symlink_status(candidate, error).type() != fs::file_type::not_found && !error) {
      if (auto bundle = platform::Bundle::open(candidate); bundle && containsCatalog(*bundle)) return *bundle;
      throw Failure::invalidPackagedBundle(candidate);
    }
    if (!allowModuleFallback) throw Failure::missingPackagedBundle(candidate);
  } else if (!allowModuleFallback) {
    throw Failure::missingPackagedBundle(std::nullopt);
  }
  platform::Bundle module = moduleBundle();
  // The fallback is held to the same standard as the packaged bundle, since the lookup checks only
  // that it opens.
  if (!containsCatalog(module)) throw Failure::invalidModuleBundle(module.bundlePath());
  return module;
}

namespace {

// The user's languages, most preferred first, as the application reads them from the
// environment, in the platform's spelling ("de-DE").
std::vector<std::string> preferredLanguages() {
  auto languages = tamrin::LanguagePreferences::fromProcessEnvironment().languages;
  // The matching below splits a tag at its hyphen, so "de_DE" has to become "de-DE" to be
  // recognised as German.
  for (auto& language : languages) std::replace(language.begin(), language.end(), '_', '-');
  return languages;
}

// The candidates that best serve the preferences, best first: the first preference that names
// a candidate exactly (ignoring case) or by its language decides.
std::vector<std::string> preferredLocalizations(const std::vector<std::string>& candidates,
                                                const std::vector<std::string>& preferences) {
  // With candidates en and de, the preferences fr-FR, de-AT, en give de: fr-FR matches nothing,
  // de-AT matches by its language, and en is not reached.
  for (const auto& preference : preferences) {
    const std::string wanted = text::lowercased(preference);
    // For a tag without a hyphen, find returns npos and the whole tag is the language.
    const std::string language = wanted.substr(0, wanted.find('-'));
    // The full tag is tried on all candidates before the bare language, so an exact match wins
    // over a broader one whatever the candidate order.
    for (const auto& candidate : candidates) {
      if (text::lowercased(candidate) == wanted) return {candidate};
    }
    for (const auto& candidate : candidates) {
      if (text::lowercased(candidate) == language) return {candidate};
    }
  }
  return {};
}

// Tries the folders in order and takes the first bundle that opens. Finding none ends the process
// here with its own message instead of a Failure.
platform::Bundle lookUpModuleBundle() {
  const auto& main = platform::Bundle::main();
  std::vector<fs::path> folders;
  if (main.resourcesDirectory()) folders.push_back(*main.resourcesDirectory());
  folders.push_back(platform::executableDirectory());  // the folder of the module's code
  folders.push_back(main.bundlePath());
  for (const auto& folder : folders) {
    if (auto bundle = platform::Bundle::open(folder / std::string(VelkaUpdateL10n::packagedBundleName))) return *bundle;
  }
  std::fprintf(stderr, "unable to find bundle named VelkaUpdate_VelkaUpdate\n");
  std::fflush(stderr);
  std::abort();
}

// Runs a step and ends the process if it throws. Neither handler returns, because fail is
// noreturn, so the return type is that of the step alone.
template <class F>
auto orFail(F&& step) {
  try {
    return step();
  } catch (const VelkaUpdateL10n::Failure& failure) {
    VelkaUpdateL10n::fail(failure);
  } catch (const std::exception&) {
    VelkaUpdateL10n::fail(VelkaUpdateL10n::Failure::tableUnreadable());
  }
}

// The three statics depend on each other in the order written. The choice lasts for the whole
// process, so a later change of language preferences has no effect until the next start.
const std::map<std::string, std::string>& table() {
  // Function-local statics: the first caller initialises, concurrent callers wait.
  static const platform::Bundle bundle = orFail([] {
    const auto& main = platform::Bundle::main();
    const std::string extension = text::lowercased(main.bundlePath().extension().string());
    // An application folder must carry its own bundle; other layouts may fall back to the
    // module's. The extension was lower-cased, so ".APP" counts as well.
    const bool allowModuleFallback = extension != ".app";
    return VelkaUpdateL10n::resolveResourceBundle(main.resourcesDirectory(), allowModuleFallback, lookUpModuleBundle);
  });
  static const std::string selected = VelkaUpdateL10n::localization(preferredLanguages(), bundle.localizations());
  static const std::map<std::string, std::string> strings =
      orFail([] { return VelkaUpdateL10n::loadAndValidateTable(bundle, selected); });
  return strings;
}

// The returned reference points into the static table and stays valid while that exists. An absent
// key stops the process, reported as a mismatch with that single key missing.
const std::string& lookup(Key key) {
  const auto& strings = table();
  const auto it = strings.find(std::string(VelkaUpdateL10n::rawValue(key)));
  if (it == strings.end()) {
    VelkaUpdateL10n::fail(VelkaUpdateL10n::Failure::keySetMismatch({std::string(VelkaUpdateL10n::rawValue(key))}, {}));
  }
  return it->second;
}

}  // namespace

// Intersects the supported localizations with the available ones and lets the preferences decide.
// The names in available must match exactly, letter case included. With no match the result is
// "en", whether or not available lists it; table resolves a bundle with both catalogs beforehand.
std::string VelkaUpdateL10n::localization(const std::vector<std::string>& preferred,
                                          const std::vector<std::string>& available) {
  std::vector<std::string> candidates;
  for (const auto& supported : supportedLocalizations()) {
    if (std::find(available.begin(), available.end(), supported) != available.end()) candidates.push_back(supported);
  }
  if (candidates.empty()) return std::string(fallbackLocalization);
  const auto matched = preferredLocalizations(candidates, preferred);
  return matched.empty() ? std::string(fallbackLocalization) : matched.front();
}

std::string VelkaUpdateL10n::tr(Key key) {
  // Refusing a key that takes an argument keeps a raw placeholder such as "%@" from reaching the
  // user.
  if (!expectedFormatSignature(key).empty()) fail(Failure::invocationMismatch(std::string(rawValue(key))));
  return lookup(key);
}

std::string VelkaUpdateL10n::trf(Key key, std::string_view argument) {
  // The opposite check: a key without a placeholder would silently lose its argument.
  if (expectedFormatSignature(key) != Signature{{1, "@"}}) fail(Failure::invocationMismatch(std::string(rawValue(key))));
  return formatWithArgument(lookup(key), argument);
}

namespace VelkaUpdateErrorPresentation {

std::string message(const std::exception& error) {
  // LocalizedError is not a std::exception, so this cross-cast succeeds only for an object whose
  // class inherits publicly from both. An absent description falls through to what().
  if (const auto* localized = dynamic_cast<const LocalizedError*>(&error)) {
    if (auto description = localized->errorDescription()) return *description;
  }
  return error.what();
}

// Rethrowing gives access to the stored exception and its real type. The pointer must not be null,
// as rethrow_exception requires one that holds an exception.
std::string message(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return message(e);
  } catch (...) {
    // Whatever does not derive from std::exception, such as a thrown integer, carries no text to
    // show.
    return "unknown error";
  }
}

}  // namespace VelkaUpdateErrorPresentation

}  // namespace velka
