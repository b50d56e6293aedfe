/*
 * Checks, without any server, how failure answers of the account service become the errors and
 * messages that a user sees. A status, a body and the kind of call go in together, because the
 * same error code can mean different things for different calls. The error code is first read from
 * the body and then matched, and the status decides when no code fits. Message texts and the test
 * for a plausible address are covered as well.
 */
#include <gtest/gtest.h>

#include "VelkaUpdate/VelkaAuthErrors.h"

namespace velka {
namespace {

TEST(GoTrueFailure, MapsFailureAnswersPerCall) {
  // The flow is part of the call, because a disabled code means a missing account when signing in
  // but closed registration when registering.
  const auto signIn = GoTrueCall::sendCode(VelkaAuthFlow::signIn);
  const auto registering = GoTrueCall::sendCode(VelkaAuthFlow::register_);
  const auto verify = GoTrueCall::verifyCode();
  const auto refresh = GoTrueCall::refresh();
  struct Case {
    int status;
    const char* body;
    GoTrueCall call;
    VelkaAuthError expected;
  };
  // Codes are matched without regard to case or surrounding blanks. For sending and verifying,
  // status 429 means rate limiting whatever the body says, while a refresh keeps it as a plain
  // server error. A code that does not belong to the call is ignored: email_exists on a
  // verification with status 400 gives server(400). An unreadable body, a blank code or a JSON
  // array likewise leaves the status, and even -1 is passed through.
  const Case cases[] = {
      {422, R"({"error_code":"OTP_EXPIRED"})", verify, VelkaAuthError::otpExpired()},
      {422, R"({"error_code":"Otp_Disabled"})", signIn, VelkaAuthError::noAccount()},
      {422, R"({"error_code":"otp_disabled"})", registering, VelkaAuthError::signupDisabled()},
      {422, R"({"error_code":"signup_disabled"})", registering, VelkaAuthError::signupDisabled()},
      {422, R"({"error_code":" \n email_exists\t"})", signIn, VelkaAuthError::emailExists()},
      {400, R"({"error_code":"user_already_exists"})", registering, VelkaAuthError::emailExists()},
      {400, R"({"error_code":"validation_failed"})", signIn, VelkaAuthError::invalidEmail()},
      {429, R"({"error_code":"email_exists"})", verify, VelkaAuthError::rateLimited()},
      {400, R"({"error_code":"email_exists"})", verify, VelkaAuthError::server(400)},
      {429, R"({"error_code":"over_request_rate_limit"})", refresh, VelkaAuthError::server(429)},
      {400, R"({"error_code":"over_email_send_rate_limit"})", signIn, VelkaAuthError::rateLimited()},
      {429, "<html>Too many</html>", signIn, VelkaAuthError::rateLimited()},
      {500, "<html>oops</html>", signIn, VelkaAuthError::server(500)},
      {500, R"({"error_code":"   "})", verify, VelkaAuthError::server(500)},
      {-1, "", verify, VelkaAuthError::server(-1)},
      {401, R"(["error_code"])", refresh, VelkaAuthError::server(401)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GoTrueFailure::map(c.status, c.body, c.call), c.expected) << c.status << " " << c.body;
  }
}

TEST(GoTrueFailure, ReadsTheErrorCodeOnly) {
  // Blanks are trimmed but the letter case is kept, so ignoring case is the work of the mapping,
  // not of this reader.
  EXPECT_EQ(GoTrueErrorPayload::errorCode(R"({"error_code":" Otp_Expired \n"})"), "Otp_Expired");
  // A code that is not a string counts as absent, and the neighbouring field is not used in its
  // place.
  EXPECT_EQ(GoTrueErrorPayload::errorCode(R"({"error_code":5,"code":"otp_expired"})"), std::nullopt);
  EXPECT_EQ(GoTrueErrorPayload::errorCode("not json"), std::nullopt);
}

TEST(VelkaAuthError, ComparesByCaseAndCodeAndSharesTheMessage) {
  EXPECT_EQ(VelkaAuthError::server(500), VelkaAuthError::server(500));
  EXPECT_NE(VelkaAuthError::server(500), VelkaAuthError::server(502));
  // The two errors are unequal but share one text, so the status does not show in the message.
  EXPECT_EQ(VelkaAuthError::server(500).errorDescription(), VelkaAuthError::server(502).errorDescription());
  EXPECT_EQ(VelkaUpdateErrorPresentation::message(VelkaAuthError::rateLimited()),
            VelkaUpdateL10n::tr(VelkaUpdateL10n::Key::rateLimited));
  // An exception from outside this error family is shown with its own text.
  EXPECT_EQ(VelkaUpdateErrorPresentation::message(std::runtime_error("plain")), "plain");
}

TEST(VelkaAuthEmailAddress, JudgesPlausibility) {
  struct Case {
    const char* address;
    bool plausible;
  };
  // The rule is loose: one @ with something before it, and a dot somewhere after it. Blanks inside
  // and a dot at either end of the domain are accepted, but a second @ is not. In the last row the
  // literal is split because the a of the address is a hexadecimal digit and would otherwise be
  // read as part of the escape before it.
  const Case cases[] = {
      {"ada@example.org", true},     {"  ada@example.org\n", true}, {"ada@example.", true},
      {"ada@.example", true},        {"a da@exa mple.org", true},   {"ada.example.org", false},
      {"@example.org", false},       {"ada@", false},               {"ada@ex@ample.org", false},
      {"ada@example", false},        {"\xE2\x80\x83" "ada@example.org", true},
  };
  for (const auto& c : cases) EXPECT_EQ(VelkaAuthEmailAddress::isPlausible(c.address), c.plausible) << c.address;
}

}  // namespace
}  // namespace velka
