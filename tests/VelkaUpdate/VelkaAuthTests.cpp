/*
 * Tests the life of an account session from the code request through sign-in, storage, restoring
 * and renewal to sign-out. Each authentication object gets a session from the local test server, a
 * storage kept in memory and a clock moved by hand, so expiry can be reached without waiting,
 * while network time-outs run in real time and are scaled down. A session shows up in several
 * places that must agree: the object's observable values, the shared token store and the storage.
 * Many tests therefore check all of them after one step. Overlapping calls are started detached
 * and finished by running the main executor until their outcomes arrive.
 */
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <limits>
#include <sstream>

#include "Platform/System/Log.h"
#include "VelkaUpdate/AuthTestSupport.h"
#include "VelkaUpdate/VelkaAuth.h"

namespace velka {
namespace {

using test::tokenJSON;
using Authorization = VelkaProtectedRequestAuthorization;

// A storage that remembers what it was asked and can refuse writes.
class RecordingStorage final : public VelkaSessionStorage {
 public:
  // Hands back the raw bytes even when they are garbage, so deciding whether a session can be
  // decoded is left to the code under test.
  std::optional<SessionBytes> load(const std::string&) override { return stored; }
  bool save(const SessionBytes& bytes, const std::string&, SessionSaveIntent intent) override {
    // The intent is noted before the refusal below, so a refused save still counts as an attempt.
    // An empty list thus proves that no save was tried.
    intents.push_back(intent);
    // A refusal leaves the earlier bytes in place, as a failed write would, and the next run then
    // finds the older session.
    if (!acceptsWrites) return false;
    stored = bytes;
    return true;
  }
  void remove(const std::string&) override {
    // Counts the request itself, even when nothing is stored, so a repeated sign-out can be seen.
    ++removals;
    stored.reset();
  }
  // Gives no session both when nothing is stored and when the bytes cannot be decoded.
  std::optional<StoredSession> session() const { return stored ? StoredSession::decode(*stored) : std::nullopt; }

  std::optional<SessionBytes> stored;
  bool acceptsWrites = true;
  std::vector<SessionSaveIntent> intents;
  int removals = 0;
};

SessionBytes bytesOf(const std::string& text) { return SessionBytes(text.begin(), text.end()); }

class VelkaAuthTest : public test::AccountServiceTest {
 protected:
  // Objects made by one test share the storage, so a second one stands for the next run of the
  // application. The wall clock comes from the main executor, so advancing its manual clock ages
  // the tokens.
  std::unique_ptr<VelkaAuth> makeAuth(double timeoutScale = 1.0) {
    return std::make_unique<VelkaAuth>(config(), "com.velka.tamrin.account", server_.session(timeoutScale), storage_,
                                       [this] { return main_.clock().wallNow(); }, main_);
  }
  // Signs in through the code flow with a token of `lifetime` seconds.
  void signIn(VelkaAuth& auth, const std::string& access = "access-1", std::int64_t lifetime = 3600) {
    // The refresh token is derived from the access token: access-1 comes with refresh-access-1,
    // and later tests rely on that name.
    server_.route("POST", "/auth/v1/verify", {200, tokenJSON(access, "refresh-" + access, lifetime)});
    ASSERT_TRUE(run(auth.verifyCode("ada@example.org", "123456")).hasValue());
  }

  // Held by shared pointer so that a test looping over cases can put in a fresh storage before it
  // makes the next object.
  std::shared_ptr<RecordingStorage> storage_ = std::make_shared<RecordingStorage>();
};

TEST_F(VelkaAuthTest, RequestsASignInCodeWithoutCreatingAnAccount) {
  auto auth = makeAuth();
  server_.route("POST", "/auth/v1/otp", {200, ""});
  ASSERT_TRUE(run(auth->sendCode("  Ada@Example.org \n")).hasValue());
  // The third argument does not turn this into a registration: the sign-in flow still sends
  // create_user as false, so an unknown address does not create an account.
  ASSERT_TRUE(run(auth->sendCode("ada@example.org", VelkaAuthFlow::signIn, true)).hasValue());
  const auto sent = server_.requestsTo("POST", "/auth/v1/otp");
  ASSERT_EQ(sent.size(), 2u);
  // This layer trims the address but keeps its letter case.
  EXPECT_EQ(nlohmann::json::parse(sent[0].body), (nlohmann::json{{"email", "Ada@Example.org"}, {"create_user", false}}));
  EXPECT_EQ(nlohmann::json::parse(sent[1].body), (nlohmann::json{{"email", "ada@example.org"}, {"create_user", false}}));
  EXPECT_EQ(sent[0].header("apikey"), test::kPublishableKey);
  // Asking for a code does not sign anybody in; that takes the verification.
  EXPECT_FALSE(auth->isSignedIn().value());
}

TEST_F(VelkaAuthTest, RegisteringRecordsTheAcceptedAgreement) {
  auto auth = makeAuth();
  // The body of an accepted code request is not decoded, so text that is not JSON does no harm.
  server_.route("POST", "/auth/v1/otp", {200, "not json"});
  // 2025-03-01T09:30:00.250Z
  const Date at{std::chrono::milliseconds(1740821400250)};
  ASSERT_TRUE(run(auth->sendCode("ada@example.org", VelkaEULAAcceptance(at))).hasValue());
  const auto sent = server_.requestsTo("POST", "/auth/v1/otp");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(sent[0].body),
            (nlohmann::json{{"email", "ada@example.org"},
                            {"create_user", true},
                            {"data", {{"eula_accepted_version", "1.1"}, {"eula_accepted_at", "2025-03-01T09:30:00.250Z"}}}}));
  // Registering without the acceptance, or with an implausible address, sends nothing.
  EXPECT_EQ(errorOf<VelkaAuthError>(run(auth->sendCode("nope", VelkaAuthFlow::register_))),
            VelkaAuthError::eulaAcceptanceRequired());
  EXPECT_EQ(errorOf<VelkaAuthError>(run(auth->sendCode("nope"))), VelkaAuthError::invalidEmail());
  server_.route("POST", "/auth/v1/otp", {422, R"({"error_code":"otp_disabled"})"});
  EXPECT_EQ(errorOf<VelkaAuthError>(run(auth->sendCode("ada@example.org"))), VelkaAuthError::noAccount());
  // The accepted registration and the request answered with 422 make two. Setting a new reply for
  // the route does not clear the recorded requests, and the two local refusals added none.
  EXPECT_EQ(server_.requestsTo("POST", "/auth/v1/otp").size(), 2u);
}

TEST_F(VelkaAuthTest, ACodeSignInIsHeldSharedAndStored) {
  auto auth = makeAuth();
  // The token store is shared by the whole process, so the test first makes sure that no token is
  // left in it.
  EXPECT_EQ(VelkaTokenStore::shared().current(), std::nullopt);
  signIn(*auth, "access-1", 3600);
  EXPECT_TRUE(auth->isSignedIn().value());
  EXPECT_EQ(auth->email().value(), "ada@example.org");
  EXPECT_EQ(VelkaTokenStore::shared().current(), "access-1");
  // The intent sets a new sign-in apart from a renewal, which saves with another value.
  EXPECT_EQ(storage_->intents, std::vector<SessionSaveIntent>{SessionSaveIntent::freshAuthentication});
  // The stored expiry counts seconds from 2001-01-01 (the manual clock starts on 2024-01-01).
  const auto stored = nlohmann::json::parse(std::string(storage_->stored->begin(), storage_->stored->end()));
  // The two constants are the Unix times of 2024-01-01 and 2001-01-01. Their difference is
  // 725760000, and with the lifetime of 3600 the stored value is 725763600.
  const double expected = (1704067200.0 - 978307200.0) + 3600.0;
  EXPECT_DOUBLE_EQ(stored.at("expiresAt").get<double>(), expected);
  EXPECT_EQ(stored.at("refreshToken"), "refresh-access-1");
  EXPECT_EQ(stored.at("email"), "ada@example.org");

  // The next run restores it, expired or not, without asking the service.
  main_.manualClock().advance(std::chrono::hours(5));
  auto restored = makeAuth();
  EXPECT_TRUE(restored->isSignedIn().value());
  EXPECT_EQ(restored->email().value(), "ada@example.org");
}

TEST_F(VelkaAuthTest, RestoresOnlyADecodableSession) {
  struct Case {
    const char* stored;
    bool signedIn;
    std::optional<std::string> email;
  };
  // The address is optional and may be null, and unknown fields are ignored. The refresh token and
  // a numeric expiry are required.
  const Case cases[] = {
      {R"({"accessToken":"a","refreshToken":"r","expiresAt":1.5})", true, std::nullopt},
      {R"({"accessToken":"a","refreshToken":"r","expiresAt":1.5,"email":null,"extra":1})", true, std::nullopt},
      {R"({"accessToken":"a","refreshToken":"r","expiresAt":1.5,"email":"e@x.y"})", true, "e@x.y"},
      {R"({"accessToken":"a","refreshToken":"r","expiresAt":"soon"})", false, std::nullopt},
      {R"({"accessToken":"a","expiresAt":1.5})", false, std::nullopt},
      // Beyond the range of dates: read as its end, not refused.
      {R"({"accessToken":"a","refreshToken":"r","expiresAt":1e300})", true, std::nullopt},
      {R"({"accessToken":"a","refreshToken":"r","expiresAt":-1e300})", true, std::nullopt},
      {"garbage", false, std::nullopt},
  };
  for (const auto& c : cases) {
    storage_->stored = bytesOf(c.stored);
    auto auth = makeAuth();
    EXPECT_EQ(auth->isSignedIn().value(), c.signedIn) << c.stored;
    EXPECT_EQ(auth->email().value(), c.email) << c.stored;
    // Restoring never cleans up: even bytes that cannot be decoded are left in the storage.
    EXPECT_TRUE(storage_->stored) << "a stored item stays where it is";
  }
}

TEST_F(VelkaAuthTest, SignOutRevokesTheSessionAndForgetsItEverywhere) {
  auto auth = makeAuth();
  signIn(*auth, "access-9");
  server_.route("POST", "/auth/v1/logout?scope=local", {204, ""});
  // The local session is gone as soon as this call returns, which the checks below confirm before
  // the main executor runs. The returned task stands for the request to the service.
  auto revocation = auth->signOut();
  EXPECT_FALSE(auth->isSignedIn().value());
  EXPECT_EQ(auth->email().value(), std::nullopt);
  EXPECT_EQ(VelkaTokenStore::shared().current(), std::nullopt);
  EXPECT_EQ(storage_->removals, 1);
  ASSERT_TRUE(revocation);
  main_.runUntil([&] { return revocation->isDone(); });
  const auto sent = server_.requestsTo("POST", "/auth/v1/logout?scope=local");
  ASSERT_EQ(sent.size(), 1u);
  // The revocation still carries the old token although the shared store is already empty, so the
  // token must have been taken before the session was cleared.
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-9");
  EXPECT_EQ(sent[0].header("apikey"), test::kPublishableKey);
  // Signing out again still records the sign-out, but has nothing to revoke.
  EXPECT_FALSE(auth->signOut());
  EXPECT_EQ(storage_->removals, 2);
}

TEST_F(VelkaAuthTest, TheRevocationOfASignOutGivesUpWithinItsTimeout) {
  auto auth = makeAuth(0.01);  // 60 s → 600 ms, the 5 s revocation → 50 ms
  signIn(*auth);
  server_.route("POST", "/auth/v1/logout?scope=local", {204, "", std::chrono::seconds(3)});
  // Real time is measured here, since the manual clock has no part in the network time-outs.
  const auto started = std::chrono::steady_clock::now();
  auto revocation = auth->signOut();
  ASSERT_TRUE(revocation);
  ASSERT_TRUE(main_.runUntil([&] { return revocation->isDone(); }, std::chrono::seconds(2)));
  // The server would answer after 3 s and the general time-out would end the call at 600 ms.
  // Finishing sooner shows that the shorter limit of the revocation applied.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(600));
}

TEST_F(VelkaAuthTest, ARefusedSaveKeepsTheSessionInMemory) {
  // The sign-in that follows must succeed all the same. A session that cannot be written lasts as
  // long as the object does, and the next run will not find it.
  storage_->acceptsWrites = false;
  auto auth = makeAuth();
  signIn(*auth);
  EXPECT_TRUE(auth->isSignedIn().value());
  EXPECT_EQ(VelkaTokenStore::shared().current(), "access-1");
  EXPECT_FALSE(storage_->stored);
}

TEST_F(VelkaAuthTest, ASignOutWhileACodeIsCheckedWins) {
  auto auth = makeAuth();
  // The delay keeps the verification open long enough for the sign-out to come in between.
  server_.route("POST", "/auth/v1/verify", {200, tokenJSON("late", "late-r", 3600), std::chrono::milliseconds(300)});
  std::optional<platform::Outcome<void>> outcome;
  platform::detach(auth->verifyCode("ada@example.org", "1"), main_, [&](platform::Outcome<void> o) { outcome = std::move(o); });
  // Waits until the server has the request, so that the sign-out meets a call already under way
  // and not one that has yet to start.
  ASSERT_TRUE(server_.waitForRequests("POST", "/auth/v1/verify", 1));
  (void)auth->signOut();
  main_.runUntil([&] { return outcome.has_value(); });
  ASSERT_TRUE(outcome);
  // The valid answer is dropped and the caller sees a cancellation, not an error to display. No
  // save was attempted either, so the late token leaves no trace.
  EXPECT_TRUE(outcome->isCancelled());
  EXPECT_FALSE(auth->isSignedIn().value());
  EXPECT_TRUE(storage_->intents.empty());
}

TEST_F(VelkaAuthTest, AnUnusableAnswerLeavesNoSession) {
  // In turn: no JSON, no refresh token, a body above 1 MiB, an answer after the time-out, and a
  // refusal by the service. The third and fourth would be good sessions but for their size and
  // delay.
  const test::TestHTTPSServer::Reply replies[] = {
      {200, "<html>signed in!</html>"},
      {200, R"({"access_token":"half","expires_in":3600})"},
      {200, test::tokenJSON("big", "big-r", 3600) + std::string(1024 * 1024, ' ')},
      {200, test::tokenJSON("late", "late-r", 3600), std::chrono::seconds(2)},
      {401, R"({"error_code":"otp_expired"})"},
  };
  for (const auto& reply : replies) {
    // With a scale of 0.005 the 60 s time-out becomes 300 ms, well below the 2 s delay of the late
    // reply.
    auto auth = makeAuth(0.005);
    server_.route("POST", "/auth/v1/verify", reply);
    EXPECT_FALSE(run(auth->verifyCode("ada@example.org", "1")).hasValue()) << reply.body.substr(0, 30);
    EXPECT_FALSE(auth->isSignedIn().value());
    EXPECT_EQ(VelkaTokenStore::shared().current(), std::nullopt);
    EXPECT_TRUE(storage_->intents.empty());
  }
}

TEST_F(VelkaAuthTest, ThePresentingFlagResetsTheMode) {
  auto auth = makeAuth();
  auth->presentLogin(VelkaAuthFlow::register_);
  EXPECT_TRUE(auth->isPresentingLogin().value());
  EXPECT_EQ(auth->pendingLoginMode().value(), VelkaAuthFlow::register_);
  // Setting the flag that is already set must not lose the registration mode; clearing it does
  // reset the mode to signing in.
  auth->setPresentingLogin(true);
  EXPECT_EQ(auth->pendingLoginMode().value(), VelkaAuthFlow::register_);
  auth->setPresentingLogin(false);
  EXPECT_EQ(auth->pendingLoginMode().value(), VelkaAuthFlow::signIn);
}

// Renewal.

TEST_F(VelkaAuthTest, RenewsOnlyWhenLessThanTwoMinutesRemain) {
  auto auth = makeAuth();
  signIn(*auth, "access-1", 240);
  server_.route("POST", "/auth/v1/token?grant_type=refresh_token", {200, tokenJSON("access-2", "refresh-2", 3600)});
  // The lifetime is 240 s, so 120 s remain. The limit itself still counts as enough, and the
  // checks below expect no renewal request.
  main_.manualClock().advance(std::chrono::seconds(120));  // exactly 120 s left
  EXPECT_EQ(run(auth->authorizationForProtectedRequest()).value(), Authorization::authorized);
  EXPECT_TRUE(server_.requestsTo("POST", "/auth/v1/token?grant_type=refresh_token").empty());
  // Half a second more brings the token under the limit, and the same call now renews it first.
  main_.manualClock().advance(std::chrono::milliseconds(500));  // 119.5 s left
  EXPECT_EQ(run(auth->authorizationForProtectedRequest()).value(), Authorization::refreshed);
  const auto sent = server_.requestsTo("POST", "/auth/v1/token?grant_type=refresh_token");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(sent[0].body), (nlohmann::json{{"refresh_token", "refresh-access-1"}}));
  EXPECT_EQ(VelkaTokenStore::shared().current(), "access-2");
  // The service replaces the refresh token as well, so the new one has to be stored; the old one
  // may no longer be accepted.
  EXPECT_EQ(storage_->session()->refreshToken, "refresh-2");
  EXPECT_EQ(storage_->intents.back(), SessionSaveIntent::refresh);
  // The new token has its full hour left, so it is handed out as it is.
  EXPECT_EQ(run(auth->validAccessToken()).value(), "access-2");
}

// Lifetimes at and past the ends of the range of dates: the expiry saturates, and the
// remaining lifetime is measured without overflow, so a token that has run out is renewed
// and a far one is used; either session is written and restored in the next run.
TEST_F(VelkaAuthTest, ExtremeLifetimesAreMeasuredAndRestored) {
  constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
  constexpr auto highest = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t lifetime;
    Authorization outcome;
  };
  // The sign-in time is 1704067200 in Unix seconds, and signed 64-bit nanoseconds reach about
  // 9223372036 s either way from 1970. Adding -11000000000 gives about -9295932800 and adding
  // 9300000000 gives about 11004067200, so both fall just outside that range, while the extreme
  // values would overflow a plain addition.
  const Case cases[] = {
      {lowest, Authorization::refreshed}, {lowest / 2, Authorization::refreshed},
      {-11'000'000'000, Authorization::refreshed},  // before 1677
      {highest, Authorization::authorized},         {9'300'000'000, Authorization::authorized},  // after 2262
  };
  for (const auto& c : cases) {
    // A fresh storage keeps the session of the previous case from being restored in this one.
    storage_ = std::make_shared<RecordingStorage>();
    auto auth = makeAuth();
    signIn(*auth, "access-1", c.lifetime);
    // Made before the first object renews, so it restores the session written by the sign-in, with
    // the extreme expiry still in it.
    auto restored = makeAuth();
    EXPECT_TRUE(restored->isSignedIn().value()) << c.lifetime;
    server_.route("POST", "/auth/v1/token?grant_type=refresh_token", {200, tokenJSON("access-2", "refresh-2", 3600)});
    EXPECT_EQ(run(auth->authorizationForProtectedRequest()).value(), c.outcome) << c.lifetime;
    if (c.outcome == Authorization::refreshed) {
      // The restored object holds its own copy of the old session and does not learn of the first
      // renewal, so it renews for itself and gets a reply of its own.
      server_.route("POST", "/auth/v1/token?grant_type=refresh_token", {200, tokenJSON("access-3", "refresh-3", 3600)});
      EXPECT_EQ(run(restored->authorizationForProtectedRequest()).value(), Authorization::refreshed) << c.lifetime;
    } else {
      EXPECT_EQ(run(restored->authorizationForProtectedRequest()).value(), Authorization::authorized) << c.lifetime;
    }
  }
}

TEST_F(VelkaAuthTest, ARenewalTheStorageRefusesIsStillUsed) {
  auto auth = makeAuth();
  // A lifetime of 60 s is already under the limit of two minutes, so the next call renews without
  // moving the clock.
  signIn(*auth, "access-1", 60);
  // Refused from here on only, so the storage keeps the session of the sign-in while memory moves
  // ahead.
  storage_->acceptsWrites = false;
  server_.route("POST", "/auth/v1/token?grant_type=refresh_token", {200, tokenJSON("access-2", "refresh-2", 3600)});
  EXPECT_EQ(run(auth->authorizationForProtectedRequest()).value(), Authorization::refreshed);
  EXPECT_EQ(VelkaTokenStore::shared().current(), "access-2");
  EXPECT_EQ(storage_->session()->accessToken, "access-1");  // what the next run will see
  // The rotated refresh token is the one the next renewal sends.
  main_.manualClock().advance(std::chrono::seconds(3590));
  EXPECT_EQ(run(auth->authorizationForProtectedRequest()).value(), Authorization::refreshed);
  const auto sent = server_.requestsTo("POST", "/auth/v1/token?grant_type=refresh_token");
  ASSERT_EQ(sent.size(), 2u);
  // Had the refresh token been read back from the storage, the old refresh-access-1 would be sent
  // here.
  EXPECT_EQ(nlohmann::json::parse(sent[1].body).at("refresh_token"), "refresh-2");
}

TEST_F(VelkaAuthTest, CallersAtTheSameTimeShareOneRenewal) {
  auto auth = makeAuth();
  signIn(*auth, "access-1", 3600);
  // The difference is 3480500 ms, which leaves 119.5 s and so calls for a renewal.
  main_.manualClock().advance(std::chrono::milliseconds(3600'000 - 119'500));
  server_.route("POST", "/auth/v1/token?grant_type=refresh_token",
                {200, tokenJSON("access-2", "refresh-2", 3600), std::chrono::milliseconds(200)});
  std::vector<Authorization> outcomes;
  // The reply takes 200 ms, so the later callers arrive while the first renewal is still open and
  // must join it rather than start another.
  for (int i = 0; i < 3; ++i) {
    platform::detach(auth->authorizationForProtectedRequest(), main_,
                     [&](platform::Outcome<Authorization> o) { outcomes.push_back(o.value()); });
  }
  // The callbacks write into a local vector, so the test has to stay here until all three have
  // run.
  main_.runUntil([&] { return outcomes.size() == 3; });
  // Those who joined are told of a renewal just like the caller that began it.
  EXPECT_EQ(outcomes, std::vector<Authorization>(3, Authorization::refreshed));
  EXPECT_EQ(server_.requestsTo("POST", "/auth/v1/token?grant_type=refresh_token").size(), 1u);
}

TEST_F(VelkaAuthTest, OnlyAnInvalidGrantEndsTheSession) {
  struct Case {
    int status;
    Authorization outcome;
    bool stillSignedIn;
  };
  // Statuses 400, 401 and 403 mean that the refresh token is no longer accepted. The others, 404
  // among them, may pass, so the session is kept for a later attempt.
  const Case cases[] = {
      {400, Authorization::unauthenticated, false}, {401, Authorization::unauthenticated, false},
      {403, Authorization::unauthenticated, false}, {408, Authorization::failed, true},
      {429, Authorization::failed, true},           {404, Authorization::failed, true},
      {500, Authorization::failed, true},           {503, Authorization::failed, true},
  };
  for (const auto& c : cases) {
    storage_ = std::make_shared<RecordingStorage>();
    auto auth = makeAuth();
    signIn(*auth, "access-1", 60);
    // The error code is the same in all cases and has no meaning, so the status alone makes the
    // difference.
    server_.route("POST", "/auth/v1/token?grant_type=refresh_token", {c.status, R"({"error_code":"x"})"});
    EXPECT_EQ(run(auth->authorizationForProtectedRequest()).value(), c.outcome) << c.status;
    EXPECT_EQ(auth->isSignedIn().value(), c.stillSignedIn) << c.status;
    EXPECT_EQ(storage_->stored.has_value(), c.stillSignedIn) << c.status;
    // After a passing failure the old token stays in the shared store, while an ended session
    // removes it from there too.
    EXPECT_EQ(VelkaTokenStore::shared().current(), c.stillSignedIn ? std::optional<std::string>("access-1") : std::nullopt);
    if (c.stillSignedIn) {
      // The session lives on and its token has 60 s left, but a token that is due and could not be
      // renewed is not handed out by this call.
      EXPECT_EQ(run(auth->validAccessToken()).value(), std::nullopt) << c.status;
    }
  }
}

TEST_F(VelkaAuthTest, AFailedRenewalIsTriedAgainOnTheNextCall) {
  auto auth = makeAuth(0.005);
  signIn(*auth, "access-1", -3600);  // expired long ago
  // The answer comes after 2 s, but with the scale of 0.005 the call gives up at 300 ms.
  server_.route("POST", "/auth/v1/token?grant_type=refresh_token", {200, "{}", std::chrono::seconds(2)});
  EXPECT_EQ(run(auth->authorizationForProtectedRequest()).value(), Authorization::failed);
  server_.route("POST", "/auth/v1/token?grant_type=refresh_token", {200, tokenJSON("access-2", "refresh-2", 3600)});
  // The failure is not remembered: no waiting time and no stored outcome stand between it and the
  // next attempt.
  EXPECT_EQ(run(auth->authorizationForProtectedRequest()).value(), Authorization::refreshed);
  EXPECT_EQ(server_.requestsTo("POST", "/auth/v1/token?grant_type=refresh_token").size(), 2u);
}

TEST_F(VelkaAuthTest, ALateRenewalNeverTouchesANewerState) {
  // A sign-out and a new sign-in both replace the session that the pending renewal started from,
  // and in both cases its answer has to be dropped.
  for (const bool signOutMeanwhile : {true, false}) {
    storage_ = std::make_shared<RecordingStorage>();
    auto auth = makeAuth();
    signIn(*auth, "access-1", 60);
    server_.route("POST", "/auth/v1/token?grant_type=refresh_token",
                  {200, tokenJSON("stale", "stale-r", 3600), std::chrono::milliseconds(300)});
    std::optional<Authorization> outcome;
    platform::detach(auth->authorizationForProtectedRequest(), main_,
                     [&](platform::Outcome<Authorization> o) { outcome = o.value(); });
    ASSERT_TRUE(server_.waitForRequests("POST", "/auth/v1/token?grant_type=refresh_token", 1));
    if (signOutMeanwhile) {
      (void)auth->signOut();
    } else {
      signIn(*auth, "fresh", 3600);
    }
    main_.runUntil([&] { return outcome.has_value(); });
    // The caller learns what holds now: after a sign-out there is no session, whereas after a new
    // sign-in there is one, so its own renewal counts merely as failed.
    EXPECT_EQ(outcome, signOutMeanwhile ? Authorization::unauthenticated : Authorization::failed);
    EXPECT_EQ(VelkaTokenStore::shared().current(), signOutMeanwhile ? std::nullopt : std::optional<std::string>("fresh"));
    // The late tokens were not written either, so they cannot come back in the next run.
    for (auto intent : storage_->intents) EXPECT_NE(intent, SessionSaveIntent::refresh);
  }
}

TEST_F(VelkaAuthTest, TokensAndAddressesNeverReachTheLog) {
  std::ostringstream captured;
  // The sink keeps a reference to the stream above, so it has to be removed before the stream goes
  // out of scope.
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
  platform::Log::addSink(sink);
  storage_->acceptsWrites = false;  // the failed-save line too
  auto auth = makeAuth();
  signIn(*auth, "secret-access", 60);
  // Ends the session, so the log lines of a refused renewal are among those searched below.
  server_.route("POST", "/auth/v1/token?grant_type=refresh_token", {401, R"({"error_code":"refresh_token_not_found"})"});
  (void)run(auth->authorizationForProtectedRequest());
  server_.route("POST", "/auth/v1/verify", {422, R"({"error_code":"weird"})"});
  (void)run(auth->verifyCode("ada@example.org", "999999"));
  // This error code carries the address itself. Plain codes such as weird are logged as they are,
  // but this one must be replaced by a placeholder.
  server_.route("POST", "/auth/v1/verify", {422, R"({"error_code":"no account for ada@example.org"})"});
  (void)run(auth->verifyCode("ada@example.org", "999999"));
  platform::Log::removeSink(sink);
  const std::string log = captured.str();
  // These three checks make sure that the lines in question were really written; an empty log
  // would pass the search for secrets without proving anything.
  EXPECT_NE(log.find("session-persist-failed"), std::string::npos) << log;
  EXPECT_NE(log.find("auth-provider-error-unmapped status=422 error_code=weird"), std::string::npos) << log;
  EXPECT_NE(log.find("error_code=<unrecognised>"), std::string::npos) << log;
  // The list holds the access token, the refresh token derived from it, the address and the code
  // that was typed in.
  for (const char* secret : {"secret-access", "refresh-secret-access", "ada@example.org", "999999"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace velka
