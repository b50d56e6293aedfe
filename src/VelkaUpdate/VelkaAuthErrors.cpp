/*
 * Turns a failure answer of the account service into a VelkaAuthError, and that error into a
 * message key and text. GoTrueFailure::map extracts the error code from the body, and mapped then
 * chooses by the kind of call. Send-code failures look in a table of their own before they reach
 * the rules shared with code verification; a refresh keeps the bare status. The tables and log
 * channels are function-local statics, built on first use and shared from then on.
 */
#include "VelkaUpdate/VelkaAuthErrors.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "VelkaUpdate/VelkaText.h"

namespace velka {
namespace {

constexpr std::string_view kLogSubsystem = "com.velka.update";

using Key = VelkaUpdateL10n::Key;

}  // namespace

const platform::Log& authLog() {
  static const platform::Log log(kLogSubsystem, "auth");
  return log;
}

const platform::Log& keychainLog() {
  static const platform::Log log(kLogSubsystem, "keychain");
  return log;
}

// The name is built here so that what() can hand out a pointer without allocating. The entries of
// `names` are indexed by the enum value, so they must keep the order of Case. server(503) becomes
// "VelkaAuthError.server(code: 503)"; the other cases carry no number.
VelkaAuthError::VelkaAuthError(Case c, int code) : case_(c), code_(code) {
  static constexpr const char* names[] = {"server",      "badURL",         "eulaAcceptanceRequired",
                                          "invalidEmail", "noAccount",      "signupDisabled",
                                          "otpExpired",  "rateLimited",    "emailExists"};
  name_ = std::string("VelkaAuthError.") + names[static_cast<int>(c)];
  if (c == Case::server) name_ += "(code: " + std::to_string(code) + ")";
}

VelkaUpdateL10n::Key VelkaAuthError::messageKey() const {
  switch (case_) {
    case Case::server: return Key::signInFailed;
    case Case::badURL: return Key::invalidServerURL;
    case Case::eulaAcceptanceRequired: return Key::eulaAcceptanceRequired;
    case Case::invalidEmail: return Key::invalidEmail;
    case Case::noAccount: return Key::noAccount;
    case Case::signupDisabled: return Key::signupDisabled;
    case Case::otpExpired: return Key::otpExpired;
    case Case::rateLimited: return Key::rateLimited;
    case Case::emailExists: return Key::emailExists;
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new case lacks a message.
  return Key::signInFailed;
}

std::optional<std::string> VelkaAuthError::errorDescription() const { return VelkaUpdateL10n::tr(messageKey()); }

std::optional<std::string> GoTrueErrorPayload::errorCode(std::string_view body) {
  // With exceptions off, malformed text parses to a discarded value, which is not an object, so an
  // HTML page or an empty body ends as nullopt.
  const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  const auto it = json.find("error_code");
  if (it == json.end() || !it->is_string()) return std::nullopt;
  auto trimmed = text::trimmingWhitespaceAndNewlines(it->get<std::string>());
  // A code of nothing but white space counts as no code, which leaves the decision to the status.
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

namespace {

// Codes that matter only when a code is being sent. Keys must be lower case, because mapped lowers
// the received code before the lookup.
const std::map<std::string, VelkaAuthError, std::less<>>& sendCodeCasesByErrorCode() {
  static const std::map<std::string, VelkaAuthError, std::less<>> table{
      {"email_address_invalid", VelkaAuthError::invalidEmail()},
      {"validation_failed", VelkaAuthError::invalidEmail()},
      {"signup_disabled", VelkaAuthError::signupDisabled()},
      {"email_exists", VelkaAuthError::emailExists()},
      {"user_already_exists", VelkaAuthError::emailExists()},
  };
  return table;
}

// Codes that mean the same for sending and verifying; the keys are lower case here too.
const std::map<std::string, VelkaAuthError, std::less<>>& requestLevelCasesByErrorCode() {
  static const std::map<std::string, VelkaAuthError, std::less<>> table{
      {"otp_expired", VelkaAuthError::otpExpired()},
      {"over_email_send_rate_limit", VelkaAuthError::rateLimited()},
      {"over_request_rate_limit", VelkaAuthError::rateLimited()},
  };
  return table;
}

// The last resort before the generic server error: a 429 without a known code still reads as a
// rate limit.
const std::map<int, VelkaAuthError>& casesByStatus() {
  static const std::map<int, VelkaAuthError> table{{429, VelkaAuthError::rateLimited()}};
  return table;
}

// The service's error codes are machine words ("otp_expired"); anything else in that member is
// not logged, since a service could echo what the user typed there.
std::string loggableErrorCode(const std::optional<std::string>& code) {
  if (!code) return "<none>";
  const bool word = code->size() <= 64 && std::all_of(code->begin(), code->end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
  });
  return word ? *code : std::string("<unrecognised>");
}

}  // namespace

VelkaAuthError GoTrueFailure::map(int status, std::string_view body, GoTrueCall call) {
  return GoTrueFailure(status, GoTrueErrorPayload::errorCode(body)).mapped(call);
}

VelkaAuthError GoTrueFailure::mapped(GoTrueCall call) const {
  switch (call.kind) {
    case GoTrueCall::Kind::refresh:
      return VelkaAuthError::server(status);
    case GoTrueCall::Kind::verifyCode:
      return requestLevelCase();
    case GoTrueCall::Kind::sendCode:
      break;
  }
  if (!errorCode) return requestLevelCase();
  const std::string lower = text::lowercased(*errorCode);
  // Handled outside the table because the result depends on the flow: at sign-in it means
  // noAccount, at registration signupDisabled.
  if (lower == "otp_disabled") {
    return call.flow == VelkaAuthFlow::signIn ? VelkaAuthError::noAccount() : VelkaAuthError::signupDisabled();
  }
  const auto& table = sendCodeCasesByErrorCode();
  // The code wins over the status: "validation_failed" with status 429 gives invalidEmail, not
  // rateLimited.
  if (const auto it = table.find(lower); it != table.end()) return it->second;
  return requestLevelCase();
}

// Tries the error code, then the status, then falls back to server(status) with a log entry.
// "OTP_EXPIRED" gives otpExpired whatever the status; an unknown code with status 500 is logged
// and gives server(500).
VelkaAuthError GoTrueFailure::requestLevelCase() const {
  if (errorCode) {
    const auto& table = requestLevelCasesByErrorCode();
    if (const auto it = table.find(text::lowercased(*errorCode)); it != table.end()) return it->second;
  }
  if (const auto it = casesByStatus().find(status); it != casesByStatus().end()) return it->second;
  authLog().error("auth-provider-error-unmapped status={} error_code={}", status, loggableErrorCode(errorCode));
  return VelkaAuthError::server(status);
}

bool VelkaAuthEmailAddress::isPlausible(std::string_view address) {
  const std::string trimmed = text::trimmingWhitespaceAndNewlines(address);
  const auto at = trimmed.find('@');
  if (at == std::string::npos) return false;
  const std::string_view local = std::string_view(trimmed).substr(0, at);
  const std::string_view domain = std::string_view(trimmed).substr(at + 1);
  if (local.empty() || domain.empty()) return false;
  return domain.find('@') == std::string_view::npos && domain.find('.') != std::string_view::npos;
}

}  // namespace velka
