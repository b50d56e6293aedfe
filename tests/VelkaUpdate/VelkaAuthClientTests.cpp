/*
 * Runs the account service client against a local test server and looks at both sides: what the
 * server received and what outcome the caller got. Replies are set per route, the call is run to
 * its end, and the recorded requests are then read back. Two layers differ and are tested apart:
 * the raw request hands back any status as a value, while the posting calls turn a bad status, an
 * unreadable body or a transport fault into typed errors. The last test checks the rules that a
 * service configuration must meet before a client can use it.
 */
#include <gtest/gtest.h>

#include "Platform/System/InfoPlist.h"
#include "VelkaUpdate/AuthTestSupport.h"

namespace velka {
namespace {

using test::AccountServiceTest;
using test::tokenJSON;

// Adds nothing to the shared server fixture and serves to give these tests a suite name of their
// own.
class VelkaAuthClientTest : public AccountServiceTest {};

TEST_F(VelkaAuthClientTest, VerifiesACodeWithTheCallersTextAndTheServiceHeaders) {
  server_.route("POST", "/auth/v1/verify", {200, tokenJSON("access-1", "refresh-1", 3600)});
  // The blanks around the address and the code must reach the server unchanged, since this layer
  // does not trim; the body comparison below would fail if it did.
  auto outcome = run(client().verifyCode(" Ada@Example.org", "123456 "));
  ASSERT_TRUE(outcome.hasValue());
  EXPECT_EQ(outcome.value(), (VelkaAuthTokenResponse{"access-1", "refresh-1", 3600}));
  const auto sent = server_.requestsTo("POST", "/auth/v1/verify");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(sent[0].body),
            (nlohmann::json{{"type", "email"}, {"email", " Ada@Example.org"}, {"token", "123456 "}}));
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].header("apikey"), test::kPublishableKey);
  // Verifying a code happens before there is a session, so the publishable key identifies the
  // application and no bearer is sent.
  EXPECT_FALSE(sent[0].header("Authorization"));
}

TEST_F(VelkaAuthClientTest, PostJudgesTheStatus) {
  struct Case {
    int status;
    bool succeeds;
  };
  // The values sit on both sides of the upper limit: 299 still succeeds and 300 already fails. The
  // empty body does not matter for a success, because this call has nothing to decode.
  for (const auto c : {Case{200, true}, Case{299, true}, Case{300, false}, Case{503, false}}) {
    server_.route("POST", "/auth/v1/otp", {c.status, ""});
    const auto outcome = run(client().post("/auth/v1/otp", {{"email", "a@b.c"}}, GoTrueCall::sendCode(VelkaAuthFlow::signIn)));
    EXPECT_EQ(outcome.hasValue(), c.succeeds) << c.status;
    if (!c.succeeds) {
      // With no error code in the body, the failure carries the bare status.
      EXPECT_EQ(errorOf<VelkaAuthError>(outcome), VelkaAuthError::server(c.status));
    }
  }
}

TEST_F(VelkaAuthClientTest, BadAnswersGiveTypedFailures) {
  struct Case {
    test::TestHTTPSServer::Reply reply;
    const char* what;
  };
  // All of these come with status 200, so the failure arises in decoding. The lifetime must be a
  // JSON integer: neither 60.5 nor the text 60 is rounded or converted.
  const Case cases[] = {
      {{200, "<html>not json</html>"}, "not JSON"},
      {{200, R"({"access_token":"a","expires_in":60})"}, "no refresh token"},
      {{200, R"({"access_token":"a","refresh_token":"r","expires_in":60.5})"}, "fractional lifetime"},
      {{200, R"({"access_token":"a","refresh_token":"r","expires_in":"60"})"}, "lifetime as text"},
  };
  for (const auto& c : cases) {
    server_.route("POST", "/auth/v1/token?grant_type=refresh_token", c.reply);
    const auto outcome = run(client().refresh("r0"));
    EXPECT_TRUE(errorOf<VelkaDecodingError>(outcome)) << c.what;
  }
  // Larger than 1 MiB, or later than the time-out: the transport's failure.
  server_.route("POST", "/auth/v1/token?grant_type=refresh_token",
                {200, tokenJSON("a", "r", 60) + std::string(1024 * 1024, ' ')});
  // The padding is blanks after valid JSON, so the body would decode if it were read whole; its
  // size alone makes the call fail.
  auto tooLarge = errorOf<platform::NetError>(run(client().refresh("r0")));
  ASSERT_TRUE(tooLarge);
  EXPECT_EQ(tooLarge->code(), platform::NetError::Code::responseTooLarge);
  server_.route("POST", "/auth/v1/token?grant_type=refresh_token", {200, tokenJSON("a", "r", 60), std::chrono::seconds(2)});
  // The factor of 0.005 shortens the time-out to well below the two seconds that the server waits,
  // which keeps the test quick.
  auto late = errorOf<platform::NetError>(run(client(0.005).refresh("r0")));
  ASSERT_TRUE(late);
  EXPECT_EQ(late->code(), platform::NetError::Code::timedOut);
}

TEST_F(VelkaAuthClientTest, RequestSendsTheBearerOnlyWhenGivenAndKeepsThePathAsWritten) {
  server_.route("GET", "/auth/v1/user", {401, R"({"msg":"no"})"});
  // A 401 is a successful outcome here, because judging the status is left to the caller.
  auto anonymous = run(client().request("/auth/v1/user"));
  ASSERT_TRUE(anonymous.hasValue());
  EXPECT_EQ(anonymous.value().status, 401);
  (void)run(client().request("/auth/v1/user", "GET", std::nullopt, std::string("tok en")));
  const auto sent = server_.requestsTo("GET", "/auth/v1/user");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[0].header("Authorization"));
  // The token goes into the header as given; the blank inside it is neither escaped nor refused.
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer tok en");
  EXPECT_EQ(sent[1].header("Content-Type"), "application/json");

  // Base address and path are simply joined, so a trailing slash on the base yields a double slash
  // in the request. The configuration check below refuses such a base for this reason or a like
  // one.
  VelkaAuthClient slash({server_.baseURL() + "/", test::kPublishableKey}, server_.session());
  (void)run(slash.request("/auth/v1/settings"));
  EXPECT_EQ(server_.requestsTo("GET", "//auth/v1/settings").size(), 1u);
  // A blank in the host makes the address unusable, and the call reports that as its own error
  // instead of passing on a transport fault.
  VelkaAuthClient broken({"https://exa mple.org", test::kPublishableKey}, server_.session());
  EXPECT_EQ(errorOf<VelkaAuthError>(run(broken.post("/auth/v1/otp", {}, GoTrueCall::verifyCode()))), VelkaAuthError::badURL());
}

TEST(VelkaSupabaseConfig, ComesFromThePropertyList) {
  // Reads the application's real property list, so a malformed entry there fails this test.
  const auto config = VelkaSupabaseConfig::velka();
  EXPECT_TRUE(config.url.starts_with("https://"));
  EXPECT_EQ(config.publishableKey.size(), 46u);
  struct Case {
    const char* json;
    bool valid;
  };
  // A valid key has the prefix of 15 characters followed by 31 more, 46 in all. The fourth row has
  // 30 after the prefix and so 45 in all; the fifth has the right length but contains a hyphen.
  // The address must be https and must not end in a slash, and both entries must be present.
  const Case cases[] = {
      {R"({"VELKAAccountServiceURL":"https://a.example","VELKAAccountServicePublishableKey":"sb_publishable_0123456789012345678901234567890"})", true},
      {R"({"VELKAAccountServiceURL":"http://a.example","VELKAAccountServicePublishableKey":"sb_publishable_0123456789012345678901234567890"})", false},
      {R"({"VELKAAccountServiceURL":"https://a.example/","VELKAAccountServicePublishableKey":"sb_publishable_0123456789012345678901234567890"})", false},
      {R"({"VELKAAccountServiceURL":"https://a.example","VELKAAccountServicePublishableKey":"sb_publishable_012345678901234567890123456789"})", false},
      {R"({"VELKAAccountServiceURL":"https://a.example","VELKAAccountServicePublishableKey":"sb_publishable_01234567890123456789012345678-0"})", false},
      {R"({"VELKAAccountServiceURL":"https://a.example"})", false},
  };
  for (const auto& c : cases) {
    bool valid = true;
    // An invalid list is signalled by this exception type alone; any other exception escapes and
    // fails the test.
    try {
      (void)VelkaSupabaseConfig::fromInfoPlist(platform::InfoPlist::parse(c.json));
    } catch (const std::invalid_argument&) {
      valid = false;
    }
    EXPECT_EQ(valid, c.valid) << c.json;
  }
}

}  // namespace
}  // namespace velka
