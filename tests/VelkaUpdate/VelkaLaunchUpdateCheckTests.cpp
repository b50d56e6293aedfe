/*
 * Checks the order in which a launch update check asks its questions and where it stops. A script
 * supplies the coordinator's five operations, answers each as the case demands and records the
 * calls. Each test compares the outcome together with that record, since two different stops can
 * share one outcome. Further tests cover the single attempt per coordinator, the disabled policy
 * and cancellation.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Concurrency/Task.h"
#include "VelkaUpdate/VelkaLaunchUpdateCheck.h"

namespace velka {
namespace {

using Outcome = VelkaUpdateLaunchCheckOutcome;
using Authorization = VelkaProtectedRequestAuthorization;

// Operations that record each call and answer as the case says.
struct Script {
  // Answer to the first wait. The separate readyForRequest is asked after authorization, because
  // the updater may have become busy in the meantime.
  bool ready = true;
  bool readyForRequest = true;
  Authorization authorization = Authorization::authorized;
  VelkaHTTPHeaders headers{{"Authorization", "Bearer t"}};
  // Cancels the running task during the readiness wait.
  std::optional<platform::CancellationToken> cancelDuringWait;

  std::vector<std::string> calls;
  // Stays empty until the check is started, so a start with empty headers can be told from no
  // start.
  std::optional<VelkaHTTPHeaders> started;

  // The lambdas refer to this object, so it has to stay in place until the task has finished;
  // perform ensures that by waiting for the result.
  VelkaLaunchUpdateCheckCoordinator::Operations operations() {
    VelkaLaunchUpdateCheckCoordinator::Operations ops;
    ops.waitUntilUpdaterReady = [this]() -> platform::Task<bool> {
      calls.push_back("wait");
      // Cancels before answering, so the wait still returns its value and the coordinator has to
      // notice the cancellation itself.
      if (cancelDuringWait) cancelDuringWait->cancel();
      co_return ready;
    };
    ops.isUpdaterReadyForRequest = [this] {
      calls.push_back("ready");
      return readyForRequest;
    };
    ops.authorization = [this]() -> platform::Task<Authorization> {
      calls.push_back("authorization");
      co_return authorization;
    };
    ops.authHeaders = [this] {
      calls.push_back("headers");
      return headers;
    };
    ops.startBackgroundCheck = [this](const VelkaHTTPHeaders& given) {
      calls.push_back("start");
      started = given;
    };
    return ops;
  }
};

// Runs one attempt to its end on the calling thread. The token is attached before the task is
// waited for, so a cancellation during the first step already reaches it.
Outcome perform(VelkaLaunchUpdateCheckCoordinator& coordinator, Script& script,
                std::optional<platform::CancellationToken> token = std::nullopt) {
  auto task = coordinator.perform(script.operations());
  if (token) task = std::move(task).withCancellation(*token);
  return platform::syncWait(std::move(task));
}

// Each row changes a default Script, which on its own leads to a started check. A plain function
// pointer is enough because the lambdas in the table capture nothing.
struct LaunchCase {
  const char* name;
  void (*arrange)(Script&);
  Outcome outcome;
  std::vector<std::string> calls;
};

class LaunchCheck : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchCheck, DecidesStepByStep) {
  Script script;
  GetParam().arrange(script);
  VelkaLaunchUpdateCheckCoordinator coordinator(VelkaUpdateLaunchCheckPolicy::checkOnce);
  EXPECT_EQ(perform(coordinator, script), GetParam().outcome);
  EXPECT_EQ(script.calls, GetParam().calls);
  // Whatever the first attempt ended with, it was the only one.
  Script again;
  // The second script would succeed on its own, so the refusal comes from the coordinator. An
  // attempt that ended early, even with an updater that was not ready, is used up too.
  EXPECT_EQ(perform(coordinator, again), Outcome::skippedAlreadyAttempted);
  EXPECT_TRUE(again.calls.empty());
}

// Every expected list is a leading part of the same five steps, cut where the case stops. notReady
// and busyAfterAuthorization share an outcome and differ in their calls. otherHeaderName shows
// that the header name is compared with its case: "authorization" counts as a missing token.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchCheck,
    ::testing::Values(
        LaunchCase{"started", [](Script&) {}, Outcome::started, {"wait", "authorization", "ready", "headers", "start"}},
        LaunchCase{"refreshed", [](Script& s) { s.authorization = Authorization::refreshed; }, Outcome::started,
                   {"wait", "authorization", "ready", "headers", "start"}},
        LaunchCase{"notReady", [](Script& s) { s.ready = false; }, Outcome::skippedUpdaterNotReady, {"wait"}},
        LaunchCase{"unauthenticated", [](Script& s) { s.authorization = Authorization::unauthenticated; },
                   Outcome::skippedUnauthenticated, {"wait", "authorization"}},
        LaunchCase{"failedAuthorization", [](Script& s) { s.authorization = Authorization::failed; },
                   Outcome::skippedAuthorizationFailure, {"wait", "authorization"}},
        LaunchCase{"busyAfterAuthorization", [](Script& s) { s.readyForRequest = false; },
                   Outcome::skippedUpdaterNotReady, {"wait", "authorization", "ready"}},
        LaunchCase{"emptyHeaders", [](Script& s) { s.headers.clear(); }, Outcome::skippedMissingToken,
                   {"wait", "authorization", "ready", "headers"}},
        LaunchCase{"otherHeaderName", [](Script& s) { s.headers = {{"authorization", "Bearer t"}}; },
                   Outcome::skippedMissingToken, {"wait", "authorization", "ready", "headers"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LaunchCheckCoordinator, StartsTheCheckWithExactlyTheHeadersItRead) {
  Script script;
  script.headers = {{"Authorization", "Bearer abc"}, {"X-Extra", "1"}};
  VelkaLaunchUpdateCheckCoordinator coordinator(VelkaUpdateLaunchCheckPolicy::checkOnce);
  ASSERT_EQ(perform(coordinator, script), Outcome::started);
  // Compares an optional with a plain value, so a check that was not started fails here as well.
  EXPECT_EQ(script.started, script.headers);
}

// A disabled run is not an attempt: the second call reports disabled again and not already
// attempted.
TEST(LaunchCheckCoordinator, DisabledCallsNothingAndStaysDisabled) {
  VelkaLaunchUpdateCheckCoordinator coordinator(VelkaUpdateLaunchCheckPolicy::disabled);
  Script script;
  EXPECT_EQ(perform(coordinator, script), Outcome::skippedDisabled);
  EXPECT_EQ(perform(coordinator, script), Outcome::skippedDisabled);
  EXPECT_TRUE(script.calls.empty());
  EXPECT_FALSE(coordinator.hasAttempted());
}

// Tries both answers of the wait, because cancellation has to win over a failed readiness as well
// as over a good one.
TEST(LaunchCheckCoordinator, CancellationDuringTheWaitIsNotAReadinessFailure) {
  for (const bool ready : {false, true}) {
    VelkaLaunchUpdateCheckCoordinator coordinator(VelkaUpdateLaunchCheckPolicy::checkOnce);
    Script script;
    script.ready = ready;
    const platform::CancellationToken token;
    // The script gets a copy of the token; cancelling the copy has to reach the task that holds
    // the other one.
    script.cancelDuringWait = token;
    EXPECT_EQ(perform(coordinator, script, token), Outcome::skippedCancelled) << ready;
    EXPECT_EQ(script.calls, std::vector<std::string>{"wait"});
  }
}

}  // namespace
}  // namespace velka
