#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/System/Log.h"
#include "VelkaUpdate/VelkaUpdateL10n.h"

// The error vocabulary of sign-in and the rules that turn a failure answer of the account
// service into it.

namespace velka {

// The purpose of a login: signing in to an existing account, or creating a new one.
enum class VelkaAuthFlow { signIn, register_ };

// The module's log channels (categories "auth" and "keychain"). Tokens, session data and
// e-mail addresses never go into a message.
const platform::Log& authLog();
const platform::Log& keychainLog();

class VelkaAuthError : public std::exception, public LocalizedError {
 public:
  enum class Case { server, badURL, eulaAcceptanceRequired, invalidEmail, noAccount, signupDisabled, otpExpired, rateLimited, emailExists };

  static VelkaAuthError server(int code) { return VelkaAuthError(Case::server, code); }
  static VelkaAuthError badURL() { return VelkaAuthError(Case::badURL); }
  static VelkaAuthError eulaAcceptanceRequired() { return VelkaAuthError(Case::eulaAcceptanceRequired); }
  static VelkaAuthError invalidEmail() { return VelkaAuthError(Case::invalidEmail); }
  static VelkaAuthError noAccount() { return VelkaAuthError(Case::noAccount); }
  static VelkaAuthError signupDisabled() { return VelkaAuthError(Case::signupDisabled); }
  static VelkaAuthError otpExpired() { return VelkaAuthError(Case::otpExpired); }
  static VelkaAuthError rateLimited() { return VelkaAuthError(Case::rateLimited); }
  static VelkaAuthError emailExists() { return VelkaAuthError(Case::emailExists); }

  Case errorCase() const { return case_; }
  // The HTTP status of `server` (-1 for an answer that was not HTTP); 0 for the other cases.
  int code() const { return code_; }
  VelkaUpdateL10n::Key messageKey() const;
  std::optional<std::string> errorDescription() const override;
  const char* what() const noexcept override { return name_.c_str(); }

  bool operator==(const VelkaAuthError& other) const { return case_ == other.case_ && code_ == other.code_; }

 private:
  explicit VelkaAuthError(Case c, int code = 0);
  Case case_;
  int code_;
  std::string name_;
};

// The call whose failure is being mapped.
struct GoTrueCall {
  enum class Kind { sendCode, verifyCode, refresh };
  Kind kind = Kind::verifyCode;
  VelkaAuthFlow flow = VelkaAuthFlow::signIn;  // only for sendCode

  static GoTrueCall sendCode(VelkaAuthFlow flow) { return {Kind::sendCode, flow}; }
  static GoTrueCall verifyCode() { return {Kind::verifyCode, VelkaAuthFlow::signIn}; }
  static GoTrueCall refresh() { return {Kind::refresh, VelkaAuthFlow::signIn}; }
  bool operator==(const GoTrueCall& other) const {
    return kind == other.kind && (kind != Kind::sendCode || flow == other.flow);
  }
};

struct GoTrueFailure {
  int status = -1;
  std::optional<std::string> errorCode;

  GoTrueFailure(int s, std::optional<std::string> code) : status(s), errorCode(std::move(code)) {}
  static VelkaAuthError map(int status, std::string_view body, GoTrueCall call);
  VelkaAuthError mapped(GoTrueCall call) const;
  bool operator==(const GoTrueFailure&) const = default;

 private:
  VelkaAuthError requestLevelCase() const;
};

namespace GoTrueErrorPayload {
// The trimmed "error_code" string of a JSON object body, letter case as received.
std::optional<std::string> errorCode(std::string_view body);
}  // namespace GoTrueErrorPayload

namespace VelkaAuthEmailAddress {
// Something before the first "@", something after it holding a "." and no further "@".
bool isPlausible(std::string_view address);
}  // namespace VelkaAuthEmailAddress

}  // namespace velka
