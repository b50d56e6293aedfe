/*
 * Checks that a web sign-in attempt ends with one outcome, whether through a callback URL, a
 * failed start or a cancellation. Browser supplies system sessions that only record the page they
 * are asked to open, and its callbacks object carries a URL back to the attempt that waits. The
 * fixture's start() launches an attempt and drains the main actor, after which a test delivers a
 * URL or cancels. The actor must be drained again before the outcome is read. A separate table
 * test fixes which URLs count as callbacks.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Concurrency/Outcome.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/WebAuth/WebAuthCallbacks.h"
#include "VelkaUpdate/VelkaWebAuthenticationSession.h"

namespace velka {
namespace {

using Session = VelkaWebAuthenticationSession;
using SystemError = platform::WebAuthenticationSession::Error;

constexpr const char* kAuthorize = "https://account.velka.test/auth/v1/authorize?provider=google";
constexpr const char* kCallback = "tamrin://oauth/callback?state=S&code=C";

// System sessions that open nothing: the test completes them by hand.
struct Browser {
  // Shared by the sessions made here, so delivering a URL to it reaches whichever attempt is
  // waiting.
  platform::WebAuthCallbacks callbacks;
  std::vector<std::string> opened;
  // What the opener reports. With false, the page is still added to opened, but the start counts
  // as failed.
  bool launches = true;

  // The factory keeps a pointer to this Browser, which therefore has to outlive the sessions built
  // from it.
  Session::MakeSession makeSession() {
    return [this](std::string url, std::string scheme, Session::Completion handler) {
      return std::make_shared<platform::WebAuthenticationSession>(
          std::move(url), std::move(scheme), std::move(handler),
          [this](const std::string& page) {
            opened.push_back(page);
            return launches;
          },
          callbacks);
    };
  }
};

class WebAuthenticationTest : public ::testing::Test {
 protected:
  WebAuthenticationTest() { platform::MainActor::setShared(&main_); }
  ~WebAuthenticationTest() override { platform::MainActor::setShared(nullptr); }

  // Passing nullopt models a sign-in with no window to present from.
  std::unique_ptr<Session> makeSession(std::optional<std::string> window = "window-1") {
    return std::make_unique<Session>([window] { return window; }, browser_.makeSession(), Session::defaultStartSession(),
                                     main_);
  }
  // The result is shared with the completion closure because an attempt can finish long after this
  // method returns. An empty optional means the attempt is still waiting.
  std::shared_ptr<std::optional<platform::Outcome<std::string>>> start(Session& session,
                                                                       std::optional<platform::CancellationToken> token = {}) {
    auto result = std::make_shared<std::optional<platform::Outcome<std::string>>>();
    auto task = session.authenticate(kAuthorize, "tamrin");
    if (token) task = std::move(task).withCancellation(*token);
    platform::detach(std::move(task), main_, [result](platform::Outcome<std::string> outcome) { *result = outcome; });
    // Runs the queued work, so on return the attempt has either reached the browser or already
    // failed.
    main_.runUntilIdle();
    return result;
  }
  template <class E>
  static bool failedWith(const std::optional<platform::Outcome<std::string>>& outcome) {
    // A pending attempt and a successful one both count as not failed.
    if (!outcome || outcome->hasValue()) return false;
    try {
      // The error is held as an exception pointer, so its type can be tested only by throwing it
      // again and catching it.
      std::rethrow_exception(outcome->error());
    } catch (const E&) {
      return true;
    } catch (...) {
      return false;
    }
  }

  platform::ManualMainActor main_;
  Browser browser_;
};

TEST_F(WebAuthenticationTest, TheCallbackOfTheBrowserEndsTheAttemptOnce) {
  auto session = makeSession();
  auto first = start(*session);
  EXPECT_EQ(browser_.opened, std::vector<std::string>{kAuthorize});
  // A second attempt while one waits is refused and leaves the first alone.
  auto second = start(*session);
  EXPECT_TRUE(failedWith<Session::Failure>(*second));

  // An extra query parameter gets the URL refused without using up the attempt, as the exact URL
  // is still accepted next.
  EXPECT_FALSE(browser_.callbacks.deliver("tamrin://oauth/callback?state=S&code=C&extra=1"));
  EXPECT_TRUE(browser_.callbacks.deliver(kCallback));
  // The first delivery has consumed the attempt, so the same URL finds nobody waiting.
  EXPECT_FALSE(browser_.callbacks.deliver(kCallback));
  main_.runUntilIdle();
  ASSERT_TRUE(*first && (*first)->hasValue());
  EXPECT_EQ((*first)->value(), kCallback);
  EXPECT_FALSE(session->hasAttempt());
}

TEST_F(WebAuthenticationTest, WithoutAWindowOrABrowserNothingStarts) {
  auto windowless = makeSession(std::nullopt);
  EXPECT_TRUE(failedWith<Session::Failure>(*start(*windowless)));
  // The missing window is noticed before a page is opened.
  EXPECT_TRUE(browser_.opened.empty());

  browser_.launches = false;
  auto session = makeSession();
  EXPECT_TRUE(failedWith<Session::Failure>(*start(*session)));
  EXPECT_FALSE(session->hasAttempt());
  EXPECT_FALSE(browser_.callbacks.deliver(kCallback));  // nobody waits after a failed start
  browser_.launches = true;
  // The same session object can be used again, because the failed start left no attempt behind to
  // block it.
  auto retried = start(*session);
  EXPECT_TRUE(session->hasAttempt());
  EXPECT_FALSE(retried->has_value());
}

TEST_F(WebAuthenticationTest, CompletionsMapToTheirOutcomes) {
  // A URL wins even when an error comes with it, as in the first row. Without a URL, error 1
  // becomes a cancellation, while error 3, or no error at all, becomes a Failure.
  const struct {
    std::optional<std::string> url;
    std::optional<SystemError> error;
    int expected;  // 0 url, 1 cancellation, 2 cannotStart
  } cases[] = {
      {kCallback, SystemError{2}, 0},
      {std::nullopt, SystemError{1}, 1},
      {std::nullopt, SystemError{3}, 2},
      {std::nullopt, std::nullopt, 2},
  };
  for (const auto& c : cases) {
    // The system session reports at once, as a browser that fails or a user who closes it would.
    auto result = std::make_shared<std::optional<platform::Outcome<std::string>>>();
    Session probe([] { return std::optional<std::string>("w"); },
                  [&](std::string, std::string, Session::Completion handler) {
                    auto system = std::make_shared<platform::WebAuthenticationSession>(
                        "https://x.test/", "tamrin", handler, [](const std::string&) { return true; },
                        browser_.callbacks);
                    // The handler runs inside the factory, before the probe has received the
                    // system session, so the probe must cope with a completion that arrives this
                    // early.
                    handler(c.url, c.error);
                    return system;
                  },
                  Session::defaultStartSession(), main_);
    platform::detach(probe.authenticate(kAuthorize, "tamrin"), main_,
                     [result](platform::Outcome<std::string> outcome) { *result = outcome; });
    main_.runUntilIdle();
    ASSERT_TRUE(result->has_value());
    if (c.expected == 0) {
      ASSERT_TRUE((*result)->hasValue());
      EXPECT_EQ((*result)->value(), kCallback);
    } else if (c.expected == 1) {
      EXPECT_TRUE(failedWith<platform::CancellationError>(*result));
    } else {
      EXPECT_TRUE(failedWith<Session::Failure>(*result));
    }
  }
}

TEST_F(WebAuthenticationTest, CancellingTheOwnerOrTheTaskIgnoresLaterCallbacks) {
  auto session = makeSession();
  auto waiting = start(*session);
  session->cancel();
  // The waiting task sees the cancellation only once the main actor has run.
  main_.runUntilIdle();
  EXPECT_TRUE(failedWith<platform::CancellationError>(*waiting));
  // Cancelling also withdraws the attempt from the callbacks, so a late URL is not accepted.
  EXPECT_FALSE(browser_.callbacks.deliver(kCallback));

  const platform::CancellationToken token;
  auto cancelled = start(*session, token);
  token.cancel();
  main_.runUntilIdle();
  EXPECT_TRUE(failedWith<platform::CancellationError>(*cancelled));
  EXPECT_FALSE(browser_.callbacks.deliver(kCallback));
  session->cancel();  // nothing left to cancel

  // A task cancelled before the call creates no attempt.
  auto early = start(*session, token);
  EXPECT_TRUE(failedWith<platform::CancellationError>(*early));
  // The two attempts above opened one page each; the early one added none.
  EXPECT_EQ(browser_.opened.size(), 2u);
}

TEST(WebAuthCallbacks, OnlyTheExactCallbackFormPasses) {
  // The scheme, host and path must match, and state and code must both be present, in either
  // order, with a code that is not empty. A second state does not stand in for a missing code. A
  // fragment is refused, and so is a URL with a 9000-character code, although its form is
  // otherwise right. The last row is a plain file path, which must not be taken for a callback.
  const struct {
    std::string url;
    bool passes;
  } cases[] = {
      {"tamrin://oauth/callback?state=S&code=C", true},
      {"tamrin://oauth/callback?code=C&state=S", true},
      {"tamrin://oauth/callback?state=S", false},
      {"tamrin://oauth/callback?state=S&code=", false},
      {"tamrin://oauth/callback?state=S&state=S", false},
      {"tamrin://oauth/callback?state=S&code=C#f", false},
      {"tamrin://oauth/other?state=S&code=C", false},
      {"tamrin://evil/callback?state=S&code=C", false},
      {"other://oauth/callback?state=S&code=C", false},
      {"tamrin://oauth/callback?state=S&code=" + std::string(9000, 'c'), false},
      {"/home/user/project.tamrin", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::WebAuthCallbacks::isCallback(c.url, "tamrin"), c.passes) << c.url;
  }
}

}  // namespace
}  // namespace velka
