/*
 * Drives the login flow from the user's side, by setting its fields and calling its actions, and
 * checks the phase, the error line and the requests that reach a local test server. Work finishes
 * on a manually pumped main actor, so tests alternate between an action and a wait for a
 * condition. Web sign-in opens no browser: the page address is recorded, the test derives the
 * callback from it and delivers it by hand. The tests cover the code path, abandoned checks, the
 * provider list and social sign-in with its terms step.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Net/URLComponents.h"
#include "Platform/WebAuth/WebAuthCallbacks.h"
#include "VelkaUpdate/AuthTestSupport.h"
#include "VelkaUpdate/VelkaAuth.h"
#include "VelkaUpdate/VelkaLoginFlow.h"

namespace velka {
namespace {

using Flow = VelkaLoginFlow;
using test::tokenJSON;

// Combines the test server and main actor of the base class with one session owner. Flows made in
// a test share that owner, which keeps its session in memory, so no keyring is involved.
class VelkaLoginFlowTest : public test::AccountServiceTest {
 protected:
  VelkaLoginFlowTest() {
    // Authorize pages live on a named https origin, which the server's sessions reach.
    auth_ = std::make_unique<VelkaAuth>(VelkaSupabaseConfig{test::TestHTTPSServer::originURL, test::kPublishableKey}, "com.velka.tamrin.account", server_.session(),
                                        std::make_shared<test::MemorySessionStorage>(), [this] { return main_.clock().wallNow(); },
                                        main_);
  }

  // Builds a flow whose web session uses the real callback handling with a fake opener. The opener
  // notes the page and returns true, which stands for a page that was opened.
  std::shared_ptr<Flow> makeFlow(VelkaAuthFlow mode = VelkaAuthFlow::signIn) {
    auto web = std::make_shared<VelkaWebAuthenticationSession>(
        [] { return std::optional<std::string>("sheet"); },
        [this](std::string url, std::string scheme, VelkaWebAuthenticationSession::Completion handler) {
          return std::make_shared<platform::WebAuthenticationSession>(
              std::move(url), std::move(scheme), std::move(handler),
              [this](const std::string& page) {
                opened_.push_back(page);
                return true;
              },
              callbacks_);
        },
        VelkaWebAuthenticationSession::defaultStartSession(), main_);
    return Flow::make(*auth_, mode, web);
  }
  // Runs the main actor until `done` holds (real time bounded).
  void runUntil(const std::function<bool()>& done) { ASSERT_TRUE(main_.runUntil(done, std::chrono::seconds(20))); }
  // Nothing of a flow may outlive the session owner it drives.
  void TearDown() override { main_.runUntil([] { return false; }, std::chrono::milliseconds(50)); }

  // The callback the provider's page would redirect to, for the last opened page.
  std::string callbackForLastPage(const std::string& state_override = "") const {
    // Needs at least one opened page, since back() on an empty vector is undefined. Tests wait for
    // opened_ to fill before they call this.
    const auto page = platform::URLComponents::parse(opened_.back());
    std::string state;
    const auto items = page->queryItems().value();
    for (const auto& item : items) {
      // The state sits one level down: the value of redirect_to is itself an address with its own
      // query, and that query carries state. Hence the second parse.
      if (item.name != "redirect_to") continue;
      // Kept in a named local, because looping over the chained expression directly could leave
      // the loop referring into a temporary that is already gone.
      const auto inners = platform::URLComponents::parse(*item.value)->queryItems().value();
      for (const auto& inner : inners) {
        if (inner.name == "state") state = *inner.value;
      }
    }
    return "tamrin://oauth/callback?state=" + (state_override.empty() ? state : state_override) + "&code=the-code";
  }
  // Sets up the routes of a social sign-in. The flag decides where it ends: accepted terms lead
  // straight to a session, otherwise the flow stops at its terms phase. The logout route answers
  // the revocation when a held sign-in is discarded.
  void routeSocial(bool acceptedTerms) {
    server_.route("GET", "/auth/v1/settings", {200, R"({"external":{"google":true,"apple":true,"github":true}})"});
    server_.route("POST", "/auth/v1/token?grant_type=pkce", {200, test::socialExchangeJSON(acceptedTerms)});
    server_.route("GET", "/auth/v1/user", {200, test::socialUserJSON(acceptedTerms)});
    server_.route("POST", "/auth/v1/logout?scope=local", {204, ""});
  }

  std::unique_ptr<VelkaAuth> auth_;
  platform::WebAuthCallbacks callbacks_;
  // Grows by one for each attempt, so the last entry belongs to the current one and the size shows
  // whether a new attempt opened a page.
  std::vector<std::string> opened_;
};

TEST_F(VelkaLoginFlowTest, ANewFlowWaitsForAnAddress) {
  auto flow = makeFlow(VelkaAuthFlow::register_);
  EXPECT_EQ(flow->phase.value(), Flow::Phase{Flow::EditingEmail{VelkaAuthFlow::register_}});
  EXPECT_TRUE(flow->email->empty());
  EXPECT_FALSE(flow->eulaAccepted.value());
  EXPECT_FALSE(flow->errorText->has_value());
  EXPECT_TRUE(flow->socialProviders->empty());
}

// The missing consent is handled inside send() itself: the error is there without pumping the
// actor, and the phase does not move.
TEST_F(VelkaLoginFlowTest, RegisteringWithoutConsentAsksForItAndSendsNothing) {
  auto flow = makeFlow(VelkaAuthFlow::register_);
  flow->email.set("ada@example.org");
  flow->send();
  EXPECT_EQ(flow->errorText.value(), VelkaUpdateL10n::tr(VelkaUpdateL10n::Key::eulaAcceptanceRequired));
  EXPECT_EQ(flow->phase.value(), Flow::Phase{Flow::EditingEmail{VelkaAuthFlow::register_}});
  // Switching the mode clears the line and the box but keeps the address.
  flow->eulaAccepted.set(true);
  flow->setMode(VelkaAuthFlow::signIn);
  EXPECT_FALSE(flow->errorText->has_value());
  EXPECT_FALSE(flow->eulaAccepted.value());
  EXPECT_EQ(flow->email.value(), "ada@example.org");
  // Looks at the whole test, so neither the refused send nor the change of mode may have caused a
  // request.
  EXPECT_TRUE(server_.requests().empty());
}

// Takes each step twice, first with a server error and then with success. A failure has to return
// to the phase it started from, so that the same action can simply be repeated.
TEST_F(VelkaLoginFlowTest, TheCodeRoadTrimsAndStepsBackOnFailure) {
  auto flow = makeFlow();
  server_.route("POST", "/auth/v1/otp", {429, R"({"error_code":"over_email_send_rate_limit","msg":"slow"})"});
  flow->email.set("  ada@example.org \n");
  flow->send();
  // The phase turns busy within the call, before the actor runs, which leaves no gap for a second
  // send.
  EXPECT_TRUE(flow->phase->isBusy());
  runUntil([&] { return !flow->phase->isBusy(); });
  EXPECT_EQ(flow->phase.value(), Flow::Phase{Flow::EditingEmail{VelkaAuthFlow::signIn}});
  EXPECT_EQ(flow->errorText.value(), VelkaUpdateL10n::tr(VelkaUpdateL10n::Key::rateLimited));

  // Replaces the earlier answer for the same route, so the repeated send succeeds without any
  // change to the fields.
  server_.route("POST", "/auth/v1/otp", {200, ""});
  flow->send();
  runUntil([&] { return !flow->phase->isBusy(); });
  EXPECT_EQ(flow->phase.value(), Flow::Phase{Flow::EditingCode{VelkaAuthFlow::signIn}});
  // The address was entered with surrounding spaces and a newline; the request carries the trimmed
  // form.
  EXPECT_EQ(nlohmann::json::parse(server_.requestsTo("POST", "/auth/v1/otp").back().body)["email"], "ada@example.org");

  server_.route("POST", "/auth/v1/verify", {403, R"({"error_code":"otp_expired","msg":"expired"})"});
  flow->code.set(" 123456 ");
  int successes = 0;
  flow->verify([&] { ++successes; });
  runUntil([&] { return !flow->phase->isBusy(); });
  EXPECT_EQ(flow->phase.value(), Flow::Phase{Flow::EditingCode{VelkaAuthFlow::signIn}});
  // The field keeps what was typed, spaces included. Trimming applies to the value that is sent,
  // as the token compared further down shows.
  EXPECT_EQ(flow->code.value(), " 123456 ");
  EXPECT_TRUE(flow->errorText->has_value());

  server_.route("POST", "/auth/v1/verify", {200, tokenJSON("a", "r", 3600)});
  flow->verify([&] { ++successes; });
  // The counter was not raised by the failed check, so reaching exactly 1 shows that success is
  // reported for the good answer alone.
  runUntil([&] { return successes == 1; });
  EXPECT_EQ(nlohmann::json::parse(server_.requestsTo("POST", "/auth/v1/verify").back().body)["token"], "123456");
  EXPECT_TRUE(auth_->isSignedIn().value());
  EXPECT_FALSE(flow->errorText->has_value());
}

TEST_F(VelkaLoginFlowTest, AnotherCodeAbandonsTheCheckAndItsLateAnswer) {
  auto flow = makeFlow();
  server_.route("POST", "/auth/v1/otp", {200, ""});
  flow->email.set("ada@example.org");
  flow->send();
  runUntil([&] { return flow->phase->is<Flow::EditingCode>(); });
  // The delay holds the answer back long enough for the test to leave the check while it is under
  // way.
  server_.route("POST", "/auth/v1/verify", {400, R"({"error_code":"otp_expired"})", std::chrono::milliseconds(300)});
  flow->code.set("123456");
  bool succeeded = false;
  flow->verify([&] { succeeded = true; });
  // Waits until the server has the request. Without this, the step back could come before anything
  // was sent, and no late answer would exist.
  ASSERT_TRUE(server_.waitForRequests("POST", "/auth/v1/verify", 1));
  flow->requestAnotherCode();
  EXPECT_EQ(flow->phase.value(), Flow::Phase{Flow::EditingEmail{VelkaAuthFlow::signIn}});
  EXPECT_TRUE(flow->code->empty());
  EXPECT_EQ(flow->email.value(), "ada@example.org");
  // The late answer of the abandoned check changes nothing.
  main_.runUntil([] { return false; }, std::chrono::milliseconds(600));
  // The pump above ran for 600 ms against an answer delayed by 300 ms, so the late error had time
  // to arrive and was ignored.
  EXPECT_EQ(flow->phase.value(), Flow::Phase{Flow::EditingEmail{VelkaAuthFlow::signIn}});
  EXPECT_FALSE(flow->errorText->has_value());
  EXPECT_FALSE(succeeded);
}

// The second load is made while the first is still running and joins it, which is why the server
// sees a single request.
TEST_F(VelkaLoginFlowTest, ProvidersComeInTheirFixedOrderFromOneLoad) {
  auto flow = makeFlow();
  server_.route("GET", "/auth/v1/settings", {200, R"({"external":{"google":true,"apple":true,"github":true}})"});
  flow->loadSocialProviders();
  flow->loadSocialProviders();
  runUntil([&] { return !flow->isLoadingProviders(); });
  // The server lists google first and also names github. The flow applies its own order and leaves
  // out the provider it does not offer.
  EXPECT_EQ(flow->socialProviders.value(), (std::vector{VelkaSocialProvider::apple, VelkaSocialProvider::google}));
  EXPECT_EQ(server_.requestsTo("GET", "/auth/v1/settings").size(), 1u);

  // Uses a new flow, since the first one has already loaded its list. A failed load leaves the
  // list empty and shows no error, so signing in by code is unaffected.
  auto failing = makeFlow();
  server_.route("GET", "/auth/v1/settings", {500, "{}"});
  failing->loadSocialProviders();
  runUntil([&] { return !failing->isLoadingProviders(); });
  EXPECT_TRUE(failing->socialProviders->empty());
  EXPECT_FALSE(failing->errorText->has_value());
}

// Stops at the terms and then cancels. Tokens have already been issued by then but are held back,
// so the owner is not signed in and the cancel has to revoke them.
TEST_F(VelkaLoginFlowTest, ASocialSignInReachesTheTermsAndCancelDiscardsIt) {
  routeSocial(false);
  auto flow = makeFlow(VelkaAuthFlow::register_);
  flow->loadSocialProviders();
  runUntil([&] { return !flow->isLoadingProviders(); });
  flow->eulaAccepted.set(true);
  flow->signIn(VelkaSocialProvider::google, [] { FAIL() << "no success before the terms"; });
  // Starting the sign-in clears the box, so a tick made beforehand does not count as consent in
  // the terms phase.
  EXPECT_FALSE(flow->eulaAccepted.value());
  runUntil([&] { return !opened_.empty(); });
  EXPECT_TRUE(opened_.back().starts_with("https://account.velka.test/auth/v1/authorize?provider=google"));
  ASSERT_TRUE(callbacks_.deliver(callbackForLastPage()));
  runUntil([&] { return flow->phase->is<Flow::SocialTerms>(); });
  // Kept so that the test can ask the owner for this sign-in after the flow has dropped it.
  const auto pending = *flow->phase->pendingID();

  // Without the box ticked Continue does nothing.
  flow->continueSocialTerms([] {});
  EXPECT_TRUE(flow->phase->is<Flow::SocialTerms>());
  flow->cancel();
  // The held tokens of the discarded sign-in are revoked.
  ASSERT_TRUE(server_.waitForRequests("POST", "/auth/v1/logout?scope=local", 1));
  // The revocation carries the held access token itself, as no session was ever established.
  EXPECT_EQ(server_.requestsTo("POST", "/auth/v1/logout?scope=local")[0].header("Authorization"),
            "Bearer social-access");
  // An empty answer shows that cancel already took the pending sign-in away from the owner; there
  // is nothing left to discard a second time.
  EXPECT_FALSE(auth_->discardSocialSignIn(pending).has_value());
  EXPECT_FALSE(auth_->isSignedIn().value());
}

// With the terms already accepted on the server, success follows the callback directly and no
// consent is asked for in between.
TEST_F(VelkaLoginFlowTest, ASocialSignInWithAcceptedTermsSucceeds) {
  routeSocial(true);
  auto flow = makeFlow();
  flow->loadSocialProviders();
  runUntil([&] { return !flow->isLoadingProviders(); });
  int successes = 0;
  flow->signIn(VelkaSocialProvider::google, [&] { ++successes; });
  runUntil([&] { return !opened_.empty(); });
  ASSERT_TRUE(callbacks_.deliver(callbackForLastPage()));
  runUntil([&] { return successes == 1; });
  EXPECT_TRUE(auth_->isSignedIn().value());
}

TEST_F(VelkaLoginFlowTest, AWrongStateOrACancelledPageReturnsToTheAddress) {
  routeSocial(true);
  auto flow = makeFlow();
  flow->loadSocialProviders();
  runUntil([&] { return !flow->isLoadingProviders(); });
  flow->signIn(VelkaSocialProvider::google, [] { FAIL(); });
  runUntil([&] { return !opened_.empty(); });
  // Delivery succeeds because an attempt is waiting for the callback. The state is compared
  // afterwards, and the mismatch ends the attempt.
  ASSERT_TRUE(callbacks_.deliver(callbackForLastPage("forged")));
  runUntil([&] { return !flow->phase->isBusy(); });
  EXPECT_EQ(flow->phase.value(), Flow::Phase{Flow::EditingEmail{VelkaAuthFlow::signIn}});
  EXPECT_EQ(flow->errorText.value(), VelkaUpdateL10n::tr(VelkaUpdateL10n::Key::socialSignInFailed));
  // The code from the forged callback was not exchanged, so the state is checked before any token
  // request goes out.
  EXPECT_TRUE(server_.requestsTo("POST", "/auth/v1/token?grant_type=pkce").empty());

  // Cancel while the page is open: the attempt ends, a later callback is a stray.
  flow->signIn(VelkaSocialProvider::google, [] { FAIL(); });
  // The first page is still recorded, so the second attempt shows as a size of 2 and not as a list
  // that is no longer empty.
  runUntil([&] { return opened_.size() == 2; });
  flow->cancel();
  // False means that nobody was waiting: cancel withdrew the attempt, so even a callback with the
  // right state finds no taker.
  EXPECT_FALSE(callbacks_.deliver(callbackForLastPage()));
  EXPECT_FALSE(flow->webAuthentication().hasAttempt());
  // A provider not on offer, or a busy phase, starts nothing.
  flow->signIn(VelkaSocialProvider::apple, [] { FAIL(); });
  EXPECT_EQ(opened_.size(), 2u);
}

}  // namespace
}  // namespace velka
