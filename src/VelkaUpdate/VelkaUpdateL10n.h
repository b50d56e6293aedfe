#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/System/Bundle.h"

// The account-and-update module's own texts, apart from the application's tables. The module
// carries "Localizable.strings" for "en" and "de" in its resource bundle
// "VelkaUpdate_VelkaUpdate.bundle"; on first use one localization is chosen, its table is read
// and validated in full, and any inconsistency stops the process with
// "VelkaUpdate localization invariant failed: " and the reason. No text is ever served from a
// table that failed a check.

namespace velka {

// An error that carries a message for the user.
class LocalizedError {
 public:
  virtual ~LocalizedError() = default;
  virtual std::optional<std::string> errorDescription() const = 0;
};

class VelkaUpdateL10n {
 public:
  enum class Key {
    enterCode, signIn, registerTitle, codeSent, signInForUpdates, registerForUpdates,
    registerPrivacyNotice, registerEULAAccept, continueWithApple, continueWithGoogle,
    continueWithEmail, socialTermsTitle, socialTermsMessage, continueAction, accountAction,
    inProgress, email, code, requestAnotherCode, cancel, submitSignIn, submitRegister, sendCode,
    signInTab, registerTab, signOut, signInMenu, checkForUpdates, updateCheckRequiresSignIn,
    updateSessionExpired, invalidServerURL, signInFailed, socialSignInFailed,
    socialProviderUnavailable, eulaAcceptanceRequired, noAccount, signupDisabled, otpExpired,
    rateLimited, invalidEmail, emailExists,
  };

  // Argument position (from 1) → the printf length modifier and conversion ("@", "ld", "*").
  using Signature = std::map<int, std::string>;

  // Every key, in declaration order.
  static const std::vector<Key>& allKeys();
  static std::string_view rawValue(Key key);
  static std::optional<Key> key(std::string_view rawValue);
  static Signature expectedFormatSignature(Key key);

  class Failure : public std::exception {
   public:
    enum class Case {
      missingPackagedBundle, invalidPackagedBundle, invalidModuleBundle, tableMissing,
      catalogSyntax, duplicateKeys, keySetMismatch, emptyValues, invalidFormat,
      placeholderMismatch, invocationMismatch, tableUnreadable, tableMalformed,
    };

    static Failure missingPackagedBundle(std::optional<std::filesystem::path> url);
    static Failure invalidPackagedBundle(std::filesystem::path url);
    static Failure invalidModuleBundle(std::filesystem::path url);
    static Failure tableMissing(std::filesystem::path bundleFolder);
    static Failure catalogSyntax(std::size_t offset, std::string expected);
    static Failure duplicateKeys(std::vector<std::string> keys);
    static Failure keySetMismatch(std::vector<std::string> missing, std::vector<std::string> extra);
    static Failure emptyValues(std::vector<std::string> keys);
    static Failure invalidFormat(std::string key, std::string reason);
    static Failure placeholderMismatch(std::string key, Signature expected, Signature actual);
    static Failure invocationMismatch(std::string key);
    static Failure tableUnreadable();
    static Failure tableMalformed();

    Case failureCase() const { return case_; }
    std::string description() const;
    const char* what() const noexcept override { return text_.c_str(); }
    bool operator==(const Failure& other) const;

   private:
    explicit Failure(Case c) : case_(c) {}
    Failure& finish();

    Case case_;
    std::optional<std::filesystem::path> url_;
    std::size_t offset_ = 0;
    std::string text_;    // the description, kept for what()
    std::string first_;   // expected text, key
    std::string second_;  // reason
    std::vector<std::string> list_;
    std::vector<std::string> extra_;
    Signature expected_;
    Signature actual_;
  };

  static constexpr std::string_view fallbackLocalization = "en";
  static constexpr std::string_view packagedBundleName = "VelkaUpdate_VelkaUpdate.bundle";
  static const std::vector<std::string>& supportedLocalizations();

  // The text of a key without arguments; `fail`s for a key that takes one.
  static std::string tr(Key key);
  // The text of a key that takes one text argument, with the argument in place.
  static std::string trf(Key key, std::string_view argument);

  static std::string localization(const std::vector<std::string>& preferred,
                                  const std::vector<std::string>& available);
  static platform::Bundle resolveResourceBundle(const std::optional<std::filesystem::path>& packagedResourcesURL,
                                                bool allowModuleFallback,
                                                const std::function<platform::Bundle()>& moduleBundle);
  static bool containsCatalog(const platform::Bundle& bundle);
  [[noreturn]] static void fail(const Failure& failure);

  // String table validation.
  static std::map<std::string, std::string> loadAndValidateTable(const platform::Bundle& bundle,
                                                                 std::string_view localization);
  static std::vector<std::string> scanCatalogKeys(std::string_view text);
  static std::vector<std::string> scanUniqueCatalogKeys(std::string_view text);
  static std::string decodeKeyToken(std::string_view token, std::size_t offset);
  static void validateTable(const std::map<std::string, std::string>& table);
  static Signature printfSignature(std::string_view text, bool rejectUnmatchedPercents);

  // The text formatted with one text argument: "%@" and "%1$@" (with flags, width and
  // precision) become the argument, "%%" one percent sign.
  static std::string formatWithArgument(std::string_view format, std::string_view argument);
};

class FormatSignatureError : public std::runtime_error {
 public:
  enum class Case { malformedPercent, numericFieldOutOfRange, conflictingTypes, mixedPositionalAndSequentialArguments };
  static FormatSignatureError malformedPercent(std::size_t offset);
  static FormatSignatureError numericFieldOutOfRange(std::string kind, std::size_t offset);
  static FormatSignatureError conflictingTypes(int position, std::string first, std::string second);
  static FormatSignatureError mixedPositionalAndSequentialArguments();
  Case errorCase() const { return case_; }

 private:
  FormatSignatureError(Case c, const std::string& description) : std::runtime_error(description), case_(c) {}
  Case case_;
};

// One display message for any error: its localised description when it has one, otherwise its
// own text.
namespace VelkaUpdateErrorPresentation {
std::string message(const std::exception& error);
std::string message(const std::exception_ptr& error);
}  // namespace VelkaUpdateErrorPresentation

}  // namespace velka
