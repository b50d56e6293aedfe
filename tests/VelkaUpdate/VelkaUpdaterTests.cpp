/*
 * Drives the updater on virtual time against a fake framework session that writes each command it
 * receives into a list. The fixture installs a factory for that session, so an updater built by
 * makeUpdater talks to framework_ and reads its access token from token_. Tests change those two
 * members, then read the updater's state and the recorded calls. Launch checks also need an auth
 * object and run through launch(), which moves the manual clock until an outcome arrives.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Concurrency/Task.h"
#include "VelkaUpdate/AuthTestSupport.h"
#include "VelkaUpdate/VelkaAuth.h"
#include "VelkaUpdate/VelkaUpdater.h"

namespace velka {
namespace {

namespace States = VelkaUpdateCheckStates;
using Outcome = VelkaUpdateLaunchCheckOutcome;

// A session on no framework: records every operation in order.
struct RecordingFramework {
  // Setters, checks and the observe call add entries here. Queries such as canCheckForUpdates add
  // none, so an expected list is not affected by how often the updater polls.
  std::vector<std::string> calls;
  bool canCheck = true;
  bool inProgress = false;
  VelkaHTTPHeaders headers;
  std::function<void(bool)> observer;

  // The closures hold a pointer to this struct, so it must outlive the sessions it hands out.
  VelkaUpdaterSession session() {
    VelkaUpdaterSession s;
    s.setAutomaticallyChecksForUpdates = [this](bool v) { calls.push_back(std::string("automatic=") + (v ? "1" : "0")); };
    s.setSendsSystemProfile = [this](bool v) { calls.push_back(std::string("profile=") + (v ? "1" : "0")); };
    s.setHTTPHeaders = [this](const VelkaHTTPHeaders& h) {
      headers = h;
      calls.push_back("headers");
    };
    s.httpHeaders = [this] { return headers; };
    s.canCheckForUpdates = [this] { return canCheck; };
    s.sessionInProgress = [this] { return inProgress; };
    s.checkForUpdates = [this] { calls.push_back("check"); };
    s.checkForUpdatesInBackground = [this] { calls.push_back("background"); };
    // The handler gets the current canCheck as soon as it registers, and is kept so that a test
    // can report later changes by calling observer.
    s.observeCanCheckForUpdates = [this](std::function<void(bool)> handler) {
      calls.push_back("observe");
      observer = handler;
      handler(canCheck);
    };
    return s;
  }
};

// A storage that holds nothing: the session owner starts signed out.
class VelkaUpdaterTest : public ::testing::Test {
 protected:
  VelkaUpdaterTest() {
    // The shared actor and the factory are process-wide, so both are set before a test body runs
    // and undone in the destructor; the factory would otherwise keep a pointer to a destroyed
    // fixture.
    platform::MainActor::setShared(&main_);
    VelkaUpdaterSession::install([this](platform::UpdaterDelegate&) { return framework_.session(); });
  }
  ~VelkaUpdaterTest() override {
    VelkaUpdaterSession::reset();
    platform::MainActor::setShared(nullptr);
  }

  std::unique_ptr<VelkaUpdater> makeUpdater() {
    // The token closure reads token_ at the time of each call, so a test can set a token after the
    // updater exists.
    return std::make_unique<VelkaUpdater>("tamrin", "https://account.velka.test/functions/v1/appcast", "beta", false,
                                          VelkaUpdateLaunchCheckPolicy::checkOnce, [this] { return token_; }, main_);
  }
  std::unique_ptr<VelkaAuth> makeAuth() {
    return std::make_unique<VelkaAuth>(VelkaSupabaseConfig{"https://account.velka.test", "key"},
                                       "com.velka.tamrin.account", std::make_shared<platform::URLSession>(),
                                       std::make_shared<test::MemorySessionStorage>(), [this] { return main_.clock().wallNow(); },
                                       main_);
  }
  // Runs the launch check to its end, moving virtual time as the waits ask.
  Outcome launch(VelkaUpdater& updater, VelkaAuth& auth, std::optional<platform::CancellationToken> token = {}) {
    std::optional<Outcome> outcome;
    auto task = updater.checkForUpdatesAtLaunch(auth);
    if (token) task = std::move(task).withCancellation(*token);
    platform::detach(std::move(task), main_, [&](platform::Outcome<Outcome> result) { outcome = result.value(); });
    // At most 100 steps of 50 ms, or 5 s of virtual time, well beyond the 2 s readiness wait. A
    // check still pending after that is returned as started.
    for (int step = 0; step < 100 && !outcome; ++step) main_.advance(std::chrono::milliseconds(50));
    return outcome.value_or(Outcome::started);
  }

  platform::ManualMainActor main_;
  RecordingFramework framework_;
  std::optional<std::string> token_;
};

TEST_F(VelkaUpdaterTest, CreationConfiguresTheSessionInOrder) {
  auto updater = makeUpdater();
  EXPECT_EQ(framework_.calls, (std::vector<std::string>{"automatic=0", "profile=0", "observe"}));
  EXPECT_TRUE(updater->canCheckForUpdates().value());
  // A later report goes through the stored handler and reaches the observable without canCheck
  // itself changing.
  framework_.observer(false);
  EXPECT_FALSE(updater->canCheckForUpdates().value());
  EXPECT_EQ(updater->updateCheckState().value(), VelkaUpdateCheckState(States::idle{}));
}

TEST_F(VelkaUpdaterTest, AUserCheckNeedsAToken) {
  auto updater = makeUpdater();
  // Drops the three entries made by creation, so the lists below hold only what the check does.
  framework_.calls.clear();
  updater->checkForUpdates();
  EXPECT_EQ(updater->updateCheckState().value(), VelkaUpdateCheckState(States::unauthenticated{}));
  EXPECT_TRUE(framework_.calls.empty());

  token_ = "access-1";
  updater->checkForUpdates();
  EXPECT_EQ(updater->updateCheckState().value(), VelkaUpdateCheckState(States::checking{}));
  // The headers must come before the check, so that the bearer token is in place when the check
  // begins.
  EXPECT_EQ(framework_.calls, (std::vector<std::string>{"headers", "check"}));
  EXPECT_EQ(framework_.headers, (VelkaHTTPHeaders{{"Authorization", "Bearer access-1"}}));
}

TEST_F(VelkaUpdaterTest, StatesReportedByTheFeedReachTheUpdaterWhileItLives) {
  auto updater = makeUpdater();
  auto& delegate = updater->feedDelegate();
  delegate.didFindValidUpdate({});
  EXPECT_EQ(updater->updateCheckState().value(), VelkaUpdateCheckState(States::updateAvailable{}));
}

TEST_F(VelkaUpdaterTest, LaunchWaitsForReadinessAtMostFortyPolls) {
  auto auth = makeAuth();
  {
    framework_.inProgress = true;
    auto updater = makeUpdater();
    EXPECT_EQ(launch(*updater, *auth), Outcome::skippedUpdaterNotReady);
    // No delayed poll may stay queued once the check has given its outcome.
    EXPECT_EQ(main_.delayedCount(), 0u);
  }
  framework_.inProgress = false;
  framework_.canCheck = false;
  auto updater = makeUpdater();
  const auto start = main_.clock().now();
  EXPECT_EQ(launch(*updater, *auth), Outcome::skippedUpdaterNotReady);
  // Forty polls 50 ms apart make exactly 2000 ms of virtual time.
  EXPECT_EQ(main_.clock().now() - start, std::chrono::milliseconds(40 * 50));
  // The skipped attempt still counts under checkOnce, which is why this test builds a second
  // updater for its second case.
  EXPECT_EQ(launch(*updater, *auth), Outcome::skippedAlreadyAttempted);
}

TEST_F(VelkaUpdaterTest, LaunchSignedOutOrCancelledStartsNothing) {
  auto auth = makeAuth();
  auto updater = makeUpdater();
  EXPECT_EQ(launch(*updater, *auth), Outcome::skippedUnauthenticated);

  framework_.canCheck = false;
  auto waiting = makeUpdater();
  const platform::CancellationToken token;
  // With 50 ms steps, the cancellation at 120 ms falls in the third step, in the middle of the
  // readiness wait.
  main_.postAfter(std::chrono::milliseconds(120), [token] { token.cancel(); });
  EXPECT_EQ(launch(*waiting, *auth, token), Outcome::skippedCancelled);
  // The call list is not cleared in this test, so the count covers both updaters.
  EXPECT_EQ(std::count(framework_.calls.begin(), framework_.calls.end(), "background"), 0);
}

}  // namespace
}  // namespace velka
