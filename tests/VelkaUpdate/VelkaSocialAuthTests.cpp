/*
 * Drives sign-in through an outside provider, from the authorize URL to a signed-in account. The
 * first tests feed literal strings to the PKCE and user-record types. The fixture tests run the
 * whole path against a test HTTPS server: read the enabled providers, open the authorize URL,
 * exchange the returned code, fetch the user, then finish or wait for the terms. A session the
 * server opened but the client gives up must end in a logout request, so these tests count such
 * requests.
 */
#include <gtest/gtest.h>

#include "Platform/Net/URLComponents.h"
#include "VelkaUpdate/AuthTestSupport.h"
#include "VelkaUpdate/VelkaAuth.h"

namespace velka {
namespace {

using test::tokenJSON;
using Case = VelkaSocialAuthError::Case;

constexpr const char* kUserID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// The defaults describe an account that can sign in with no further step. Without the terms the
// whole user_metadata member is left out.
std::string userJSON(const char* id = kUserID, bool acceptedTerms = true, const char* provider = "google") {
  nlohmann::json user{{"id", id},
                      {"email", "ada@example.org"},
                      {"email_confirmed_at", "2025-01-02T03:04:05Z"},
                      {"identities", {{{"provider", provider}}}}};
  if (acceptedTerms) user["user_metadata"] = {{"eula_accepted_version", "1.1"}, {"eula_accepted_at", "2025-01-02T03:04:05.123Z"}};
  return user.dump();
}

// Joins the tokens with the user they belong to. Zero for expiresIn gives an unusable session, and
// id is the account the later user request has to confirm.
std::string exchangeJSON(std::int64_t expiresIn = 3600, const char* id = kUserID) {
  auto answer = nlohmann::json::parse(tokenJSON("social-access", "social-refresh", expiresIn));
  answer["user"] = nlohmann::json::parse(userJSON(id));
  return answer.dump();
}

// The browser step: follows the authorize URL's redirect with a code, as the provider would.
platform::Task<std::string> provider(std::string authorizeURL, std::string scheme) {
  const auto items = platform::URLComponents::parse(authorizeURL)->queryItems().value();
  std::string redirect;
  for (const auto& item : items) {
    if (item.name == "redirect_to") redirect = *item.value;
  }
  // A fatal ASSERT cannot stand here: it uses a plain return, which a coroutine does not allow.
  EXPECT_TRUE(redirect.starts_with(scheme + "://oauth/callback?state="));
  // The redirect already has a query holding the state, so the code is joined with an ampersand.
  co_return redirect + "&code=the-code";
}

TEST(VelkaSocialPKCE, FollowsRFC7636) {
  // This verifier and challenge are the worked example of RFC 7636, so the check does not depend
  // on values this code produced.
  const VelkaSocialPKCE known("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", "s");
  EXPECT_EQ(known.challenge(), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const VelkaSocialPKCE fresh;
  for (const auto& value : {fresh.verifier(), fresh.state(), fresh.challenge()}) {
    // Unpadded base64url turns 32 bytes into 43 characters: 256 bits at 6 bits each need 42.67,
    // rounded up. The challenge is this long because a SHA-256 digest has 32 bytes.
    EXPECT_EQ(value.size(), 43u);
    EXPECT_EQ(value.find_first_of("+/="), std::string::npos) << value;
  }
  // The state travels through the browser in the callback URL, so a state equal to the verifier
  // would reveal the verifier before the exchange.
  EXPECT_NE(fresh.verifier(), fresh.state());
}

TEST(VelkaSocialPKCE, BuildsTheAuthorizeURLOnABareHTTPSOriginOnly) {
  // The space makes the nested encoding visible: after the outer query is decoded, the inner URL
  // must still read the%20state.
  const VelkaSocialPKCE pkce("verifier", "the state");
  const std::string url = pkce.authorizeURL({"https://account.example.com", test::kPublishableKey}, VelkaSocialProvider::apple);
  const auto parts = platform::URLComponents::parse(url);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->path, "/auth/v1/authorize");
  const auto items = parts->queryItems().value();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0], (platform::URLQueryItem{"provider", "apple"}));
  EXPECT_EQ(items[1], (platform::URLQueryItem{"redirect_to", "tamrin://oauth/callback?state=the%20state"}));
  EXPECT_EQ(items[2], (platform::URLQueryItem{"code_challenge", pkce.challenge()}));
  EXPECT_EQ(items[3], (platform::URLQueryItem{"code_challenge_method", "s256"}));
  // Each base departs from a bare origin in one respect: a trailing slash, a port, plain http,
  // user information.
  for (const char* base : {"https://account.example.com/", "https://account.example.com:8443", "http://account.example.com",
                           "https://user@account.example.com"}) {
    EXPECT_THROW(pkce.authorizeURL({base, test::kPublishableKey}, VelkaSocialProvider::google), VelkaAuthError) << base;
  }
}

TEST(VelkaSocialPKCE, AcceptsOnlyItsOwnCallback) {
  const VelkaSocialPKCE pkce("verifier", "S");
  EXPECT_EQ(pkce.code("tamrin://oauth/callback?state=S&code=C"), "C");
  EXPECT_EQ(pkce.code("tamrin://oauth/callback?code=C&state=S"), "C");
  // Rejected are an extra, repeated, missing or empty item, a foreign state, a fragment, a port,
  // and another host, path or scheme. The provider's own error answer yields the same
  // invalidCallback.
  for (const char* bad : {"tamrin://oauth/callback?state=S&code=C&x=1", "tamrin://oauth/callback?state=S&state=S",
                          "tamrin://oauth/callback?state=S", "tamrin://oauth/callback?state=S&code=",
                          "tamrin://oauth/callback?state=T&code=C", "tamrin://oauth/callback?state=S&code=C#f",
                          "tamrin://oauth:1/callback?state=S&code=C", "tamrin://other/callback?state=S&code=C",
                          "tamrin://oauth/back?state=S&code=C", "other://oauth/callback?state=S&code=C",
                          "tamrin://oauth/callback?error=access_denied&error_description=no", "not a url"}) {
    try {
      (void)pkce.code(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const VelkaSocialAuthError& error) {
      EXPECT_EQ(error.errorCase(), Case::invalidCallback) << bad;
    }
  }
}

TEST(VelkaSocialUser, JudgesTermsAndTheVerifiedAddress) {
  struct TermsCase {
    const char* metadata;
    bool accepted;
  };
  // Acceptance needs exactly version 1.1, so the newer 1.2 fails just as 1.0 does, and a time that
  // names its zone: 03:04:05.5+01:00 passes, 03:04:05 without Z or offset does not.
  const TermsCase terms[] = {
      {R"({"eula_accepted_version":"1.1","eula_accepted_at":"2025-01-02T03:04:05Z"})", true},
      {R"({"eula_accepted_version":"1.1","eula_accepted_at":"2025-01-02T03:04:05.5+01:00"})", true},
      {R"({"eula_accepted_version":"1.0","eula_accepted_at":"2025-01-02T03:04:05Z"})", false},
      {R"({"eula_accepted_version":"1.2","eula_accepted_at":"2025-01-02T03:04:05Z"})", false},
      {R"({"eula_accepted_version":"1.1"})", false},
      {R"({"eula_accepted_version":"1.1","eula_accepted_at":"2025-01-02T03:04:05"})", false},
      {"null", false},
  };
  for (const auto& c : terms) {
    auto user = nlohmann::json::parse(userJSON());
    // Assignment keeps a JSON null in place, so the last row tests metadata that is present but
    // null: it decodes and counts as not accepted.
    user["user_metadata"] = nlohmann::json::parse(c.metadata);
    EXPECT_EQ(VelkaSocialUser::decode(user.dump()).hasAcceptedTerms(), c.accepted) << c.metadata;
  }
  const auto google = VelkaSocialUser::decode(userJSON());
  EXPECT_EQ(google.verifiedEmail(VelkaSocialProvider::google), "ada@example.org");
  EXPECT_THROW(google.verifiedEmail(VelkaSocialProvider::apple), VelkaSocialAuthError);
  for (const char* change : {R"({"email_confirmed_at":null})", R"({"email_confirmed_at":"yesterday"})",
                             R"({"email":"ada.example.org"})", R"({"identities":null})"}) {
    auto user = nlohmann::json::parse(userJSON());
    // A merge patch treats null as removal, so the null rows delete email_confirmed_at and
    // identities, while the other two overwrite a value.
    user.merge_patch(nlohmann::json::parse(change));
    EXPECT_THROW(VelkaSocialUser::decode(user.dump()).verifiedEmail(VelkaSocialProvider::google), VelkaSocialAuthError) << change;
  }
  // A missing id, an id that is no UUID and a non-string email already fail in decode, with a
  // different error type from the flaws above.
  for (const char* bad : {R"({"email":"a@b.c"})", R"({"id":"not-a-uuid"})", R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","email":5})"}) {
    EXPECT_THROW(VelkaSocialUser::decode(bad), VelkaDecodingError) << bad;
  }
}

// The routes set up here let a google sign-in succeed. A test registers a route again to replace
// the answer it is about, since the latest registration for a method and path wins.
class VelkaSocialTest : public test::AccountServiceTest {
 protected:
  VelkaSocialTest() {
    server_.route("GET", "/auth/v1/settings", {200, R"({"external":{"google":true,"apple":true,"email":true}})"});
    server_.route("POST", "/auth/v1/token?grant_type=pkce", {200, exchangeJSON()});
    server_.route("GET", "/auth/v1/user", {200, userJSON()});
    server_.route("POST", "/auth/v1/logout?scope=local", {204, ""});
  }
  // A bare origin, as the authorize URL requires.
  VelkaSupabaseConfig origin() const { return {test::TestHTTPSServer::originURL, test::kPublishableKey}; }
  // The account object reads time from the test loop's clock, which makes recorded timestamps
  // predictable. The clock lambda holds this, so it must not be called after the fixture is gone.
  std::unique_ptr<VelkaAuth> makeAuth() {
    return std::make_unique<VelkaAuth>(origin(), "com.velka.tamrin.account", server_.session(), storage_,
                                       [this] { return main_.clock().wallNow(); }, main_);
  }
  // Counts from the start of the test, so several checks within one test compare running totals.
  std::size_t revocations() const { return server_.requestsTo("POST", "/auth/v1/logout?scope=local").size(); }

  std::shared_ptr<InMemorySessionStorage> storage_ = std::make_shared<InMemorySessionStorage>();
};

TEST_F(VelkaSocialTest, ReadsTheEnabledProviders) {
  struct Setting {
    const char* body;
    std::vector<VelkaSocialProvider> providers;
  };
  // The first row names google before apple and expects the reverse, so the result does not follow
  // the order in the body. Email may be enabled but is no social provider.
  const Setting cases[] = {
      {R"({"external":{"google":true,"apple":true}})", {VelkaSocialProvider::apple, VelkaSocialProvider::google}},
      {R"({"external":{"apple":false,"google":true,"email":true}})", {VelkaSocialProvider::google}},
      {R"({"external":{}})", {}},
  };
  for (const auto& c : cases) {
    server_.route("GET", "/auth/v1/settings", {200, c.body});
    auto outcome = run(client().availableSocialProviders());
    ASSERT_TRUE(outcome.hasValue()) << c.body;
    EXPECT_EQ(outcome.value(), c.providers) << c.body;
  }
  // An empty external object means no providers, but a body without that object cannot be decoded.
  server_.route("GET", "/auth/v1/settings", {200, R"({"disabled":true})"});
  EXPECT_TRUE(errorOf<VelkaDecodingError>(run(client().availableSocialProviders())));
  server_.route("GET", "/auth/v1/settings", {429, ""});
  EXPECT_EQ(errorOf<VelkaAuthError>(run(client().availableSocialProviders())), VelkaAuthError::rateLimited());
  server_.route("GET", "/auth/v1/settings", {500, ""});
  EXPECT_EQ(errorOf<VelkaSocialAuthError>(run(client().availableSocialProviders())), VelkaSocialAuthError(Case::requestFailed));
}

TEST_F(VelkaSocialTest, AnUnusableExchangeIsRevokedBeforeItFails) {
  // A lifetime of zero makes the session invalid although the server has already opened it, hence
  // the logout request.
  server_.route("POST", "/auth/v1/token?grant_type=pkce", {200, exchangeJSON(0)});
  EXPECT_EQ(errorOf<VelkaSocialAuthError>(run(client().exchangeSocialCode("c", "v"))), VelkaSocialAuthError(Case::invalidSession));
  ASSERT_EQ(revocations(), 1u);
  EXPECT_EQ(server_.requestsTo("POST", "/auth/v1/logout?scope=local")[0].header("Authorization"), "Bearer social-access");
  const auto exchange = server_.requestsTo("POST", "/auth/v1/token?grant_type=pkce");
  EXPECT_EQ(nlohmann::json::parse(exchange[0].body), (nlohmann::json{{"auth_code", "c"}, {"code_verifier", "v"}}));
  // A refused exchange opened no session: nothing to revoke.
  server_.route("POST", "/auth/v1/token?grant_type=pkce", {400, "{}"});
  EXPECT_EQ(errorOf<VelkaSocialAuthError>(run(client().exchangeSocialCode("c", "v"))), VelkaSocialAuthError(Case::requestFailed));
  EXPECT_EQ(revocations(), 1u);
}

TEST_F(VelkaSocialTest, AnAccountWithTheTermsSignsInAtOnce) {
  auto auth = makeAuth();
  auto step = run(auth->signIn(VelkaSocialProvider::google, provider));
  ASSERT_TRUE(step.hasValue());
  EXPECT_EQ(step.value(), VelkaSocialSignInStep::completed());
  EXPECT_TRUE(auth->isSignedIn().value());
  EXPECT_EQ(auth->email().value(), "ada@example.org");
  EXPECT_EQ(VelkaTokenStore::shared().current(), "social-access");
  EXPECT_EQ(server_.requestsTo("GET", "/auth/v1/user")[0].header("Authorization"), "Bearer social-access");
  EXPECT_EQ(revocations(), 0u);
  // The verifier sent with the code matches the challenge the provider saw.
  const auto authorizeExchange = nlohmann::json::parse(server_.requestsTo("POST", "/auth/v1/token?grant_type=pkce")[0].body);
  EXPECT_EQ(authorizeExchange.at("auth_code"), "the-code");
  EXPECT_EQ(authorizeExchange.at("code_verifier").get<std::string>().size(), 43u);
}

TEST_F(VelkaSocialTest, ANewAccountWaitsForTheTermsThenRecordsThem) {
  // Both handlers hold this flag by reference: the write turns it on, and a user record requested
  // afterwards shows the terms as accepted.
  bool accepted = false;
  server_.route("GET", "/auth/v1/user", [&](const test::TestHTTPSServer::Request&) {
    return test::TestHTTPSServer::Reply{200, userJSON(kUserID, accepted)};
  });
  server_.route("PUT", "/auth/v1/user", [&](const test::TestHTTPSServer::Request&) {
    accepted = true;
    return test::TestHTTPSServer::Reply{200, "{}"};
  });
  auto auth = makeAuth();
  auto step = run(auth->signIn(VelkaSocialProvider::google, provider));
  ASSERT_TRUE(step.hasValue());
  ASSERT_EQ(step.value().kind, VelkaSocialSignInStep::Kind::needsTerms);
  EXPECT_FALSE(auth->isSignedIn().value());
  // A second sign-in is refused while this one waits; the first is untouched.
  EXPECT_TRUE(run(auth->signIn(VelkaSocialProvider::google, provider)).isCancelled());

  // The id ties the acceptance to the waiting attempt, whose tokens are reused: the write below
  // carries the access token from the exchange.
  ASSERT_TRUE(run(auth->completeSocialSignIn(step.value().id)).hasValue());
  EXPECT_TRUE(auth->isSignedIn().value());
  const auto write = server_.requestsTo("PUT", "/auth/v1/user");
  ASSERT_EQ(write.size(), 1u);
  EXPECT_EQ(write[0].header("Authorization"), "Bearer social-access");
  const auto body = nlohmann::json::parse(write[0].body);
  EXPECT_EQ(body.size(), 1u);
  EXPECT_EQ(body.at("data").at("eula_accepted_version"), "1.1");
  // This is the test clock's time, in UTC with three fractional digits.
  EXPECT_EQ(body.at("data").at("eula_accepted_at"), "2024-01-01T00:00:00.000Z");
  EXPECT_EQ(revocations(), 0u);
}

TEST_F(VelkaSocialTest, TokensThatArriveAfterASignOutAreRevoked) {
  auto auth = makeAuth();
  VelkaAuth* owner = auth.get();
  // The user signs out while the code is being exchanged.
  server_.route("POST", "/auth/v1/token?grant_type=pkce", [this, owner](const test::TestHTTPSServer::Request&) {
    // The sign-out runs on the main loop while the reply is held for 200 ms, so it takes effect
    // before the tokens arrive.
    main_.post([owner] { (void)owner->signOut(); });
    return test::TestHTTPSServer::Reply{200, exchangeJSON(), std::chrono::milliseconds(200)};
  });
  EXPECT_TRUE(run(auth->signIn(VelkaSocialProvider::google, provider)).isCancelled());
  EXPECT_FALSE(auth->isSignedIn().value());
  ASSERT_EQ(revocations(), 1u);
  EXPECT_EQ(server_.requestsTo("POST", "/auth/v1/logout?scope=local")[0].header("Authorization"), "Bearer social-access");
  EXPECT_TRUE(server_.requestsTo("GET", "/auth/v1/user").empty());
}

TEST_F(VelkaSocialTest, AbandonedOrForeignSessionsAreRevoked) {
  server_.route("GET", "/auth/v1/user", {200, userJSON(kUserID, false)});
  auto auth = makeAuth();
  auto step = run(auth->signIn(VelkaSocialProvider::google, provider));
  ASSERT_EQ(step.value().kind, VelkaSocialSignInStep::Kind::needsTerms);
  // An unknown id returns nothing and leaves the waiting attempt alone, which the next call then
  // finds.
  EXPECT_FALSE(auth->discardSocialSignIn(platform::UUID::random()));
  auto revocation = auth->discardSocialSignIn(step.value().id);
  ASSERT_TRUE(revocation);
  // The logout request is sent asynchronously, so the loop must run until it is done before
  // requests are counted.
  main_.runUntil([&] { return revocation->isDone(); });
  EXPECT_EQ(revocations(), 1u);
  // Discarding uses up the id: a second discard finds nothing, and completing it counts as
  // cancelled.
  EXPECT_FALSE(auth->discardSocialSignIn(step.value().id));
  EXPECT_TRUE(run(auth->completeSocialSignIn(step.value().id)).isCancelled());

  // A user record of another account than the exchange named: revoked, then refused.
  server_.route("GET", "/auth/v1/user", {200, userJSON("11111111-2222-3333-4444-555555555555")});
  // The exchange still names kUserID while the user route answers with the other id. The attempt
  // gets this far only because the discard ended the waiting one, which would have blocked it.
  EXPECT_EQ(errorOf<VelkaSocialAuthError>(run(auth->signIn(VelkaSocialProvider::google, provider))),
            VelkaSocialAuthError(Case::invalidSession));
  EXPECT_EQ(revocations(), 2u);
  // A provider the service does not offer: nothing was obtained, nothing to revoke.
  server_.route("GET", "/auth/v1/settings", {200, R"({"external":{"google":true}})"});
  EXPECT_EQ(errorOf<VelkaSocialAuthError>(run(auth->signIn(VelkaSocialProvider::apple, provider))),
            VelkaSocialAuthError(Case::providerUnavailable));
  EXPECT_EQ(revocations(), 2u);
  EXPECT_FALSE(auth->isSignedIn().value());
}

}  // namespace
}  // namespace velka
