/*
 * Checks how cancellation spreads and how outdated work is recognised. Tokens share state between
 * copies, pass cancellation down to children and run registered callbacks; generation tickets tell
 * whether a newer one has been issued. LatestRun joins the two: starting or advancing makes the
 * earlier generation stale and cancels its token. Much of the checking concerns lifetimes, such as
 * a registration dropped before, during or after cancel, or an owner destroyed while work is
 * outstanding.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Concurrency/GenerationCounter.h"
#include "Platform/Concurrency/LatestRun.h"

using platform::CancellationError;
using platform::CancellationRegistration;
using platform::CancellationToken;
using platform::GenerationCounter;

TEST(CancellationToken, CallbacksRunOnceUnlessDropped) {
  CancellationToken token;
  const CancellationToken copy = token;
  int kept = 0, dropped = 0;
  // The returned registration keeps the callback attached, so it is held in a variable. The next
  // one goes out of scope at once, and its callback must not run.
  auto keptRegistration = copy.onCancel([&] { ++kept; });
  { auto registration = token.onCancel([&] { ++dropped; }); }
  EXPECT_FALSE(copy.isCancelled());
  EXPECT_NO_THROW(token.throwIfCancelled());

  token.cancel();
  token.cancel();
  EXPECT_TRUE(copy.isCancelled());
  EXPECT_THROW(copy.throwIfCancelled(), CancellationError);
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(dropped, 0);

  int late = 0;
  auto lateRegistration = token.onCancel([&] { ++late; });
  EXPECT_EQ(late, 1) << "registering on a cancelled token runs the callback at once";
}

TEST(CancellationToken, ChildFollowsParentButNotTheOtherWay) {
  CancellationToken document;
  auto probe = document.child();
  auto proxy = document.child();
  // Cancelling one child must reach neither the parent nor the sibling.
  probe.cancel();
  EXPECT_FALSE(document.isCancelled());
  EXPECT_FALSE(proxy.isCancelled());
  int proxyCallbacks = 0;
  auto registration = proxy.onCancel([&] { ++proxyCallbacks; });
  document.cancel();
  EXPECT_TRUE(proxy.isCancelled());
  EXPECT_EQ(proxyCallbacks, 1);
  EXPECT_TRUE(document.child().isCancelled()) << "a child of a cancelled token starts cancelled";
}

TEST(CancellationToken, CallbackMayDropItsOwnRegistration) {
  CancellationToken token;
  // Allocated empty first, so that the callback can refer to the pointer it will reset. During
  // cancel the registration is then destroyed by the very callback it stands for; a destructor
  // that waited for that callback to finish would wait forever.
  auto registration = std::make_unique<CancellationRegistration>();
  *registration = token.onCancel([&] { registration.reset(); });
  token.cancel();
  EXPECT_EQ(registration, nullptr);
}

// A callback that throws still lets every other callback run, and leaves no registration
// waiting for it: dropping one afterwards from another thread returns.
TEST(CancellationToken, AThrowingCallbackLeavesTheTokenUsable) {
  CancellationToken token;
  int ran = 0;
  auto throwing = token.onCancel([] { throw std::runtime_error("callback failed"); });
  auto other = token.onCancel([&] { ++ran; });
  // The exception reaches the caller of cancel, yet the other callback has run and the token
  // counts as cancelled.
  EXPECT_THROW(token.cancel(), std::runtime_error);
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(token.isCancelled());
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  // Detached, with a shared promise, so that a reset that blocks shows up as a timeout. Joining
  // the thread would hang the test as well, and a promise on the stack could be gone before the
  // thread sets it.
  std::thread([done, registration = std::move(throwing)]() mutable {
    registration.reset();
    done->set_value();
  }).detach();
  EXPECT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "unregistering hangs";
  token.cancel();  // a second cancel is still a no-op
}

TEST(GenerationCounter, OnlyTheNewestTicketIsCurrent) {
  auto counter = std::make_unique<GenerationCounter>();
  const auto first = counter->advance();
  EXPECT_TRUE(first.isCurrent());
  const auto second = counter->advance();
  EXPECT_FALSE(first.isCurrent());
  EXPECT_TRUE(second.isCurrent());
  EXPECT_TRUE(counter->isCurrent(second));
  // The counter hands back a ticket equal to the newest one, and values rise by one per advance.
  EXPECT_EQ(counter->current(), second);
  EXPECT_EQ(second.value(), first.value() + 1);

  GenerationCounter other;
  other.advance();
  other.advance();
  EXPECT_FALSE(other.isCurrent(first)) << "tickets of another counter never match";
  // The second ticket was still the newest, so it turns stale purely because its counter is
  // destroyed. Asking a ticket after that must be valid.
  counter.reset();
  EXPECT_FALSE(second.isCurrent()) << "the owner is gone: its result has nowhere to go";
}

// A new run or a stop voids the runs before and cancels their task; a run that ends lets go of
// its task only while it is the latest.
TEST(LatestRun, OnlyTheLatestRunActsAndEarlierTasksAreCancelled) {
  // Declared outside the block so the token can be examined after runs has been destroyed.
  std::optional<CancellationToken> last;
  {
    platform::LatestRun runs;
    const auto first = runs.start();
    const auto second = runs.start();
    EXPECT_TRUE(first.token.isCancelled());
    EXPECT_FALSE(second.token.isCancelled());
    EXPECT_FALSE(runs.isCurrent(first.generation));
    // The result tells the caller whether its run was still the latest, and so whether it may act
    // on its outcome.
    EXPECT_FALSE(runs.end(first.generation));
    EXPECT_TRUE(runs.hasTask()) << "a stale run's end leaves the latest task alone";
    EXPECT_TRUE(runs.end(second.generation));
    EXPECT_FALSE(runs.hasTask());
    EXPECT_FALSE(second.token.isCancelled()) << "a run that ended is not cancelled";

    const auto third = runs.start();
    // Moves to a new generation without starting a task, which is how a stop is expressed: the
    // third run is cancelled and nothing replaces it.
    const auto stop = runs.advance();
    EXPECT_TRUE(third.token.isCancelled());
    EXPECT_FALSE(runs.hasTask());
    EXPECT_EQ(runs.generation(), stop);
    EXPECT_FALSE(runs.isCurrent(third.generation));
    last = runs.start().token;
  }
  EXPECT_TRUE(last->isCancelled()) << "the owner's end cancels the running task";

  // Only a CancellationError counts as cancellation. Another exception, a thrown int that is no
  // std::exception, and a null pointer must all give false without an exception escaping.
  for (const auto& [error, cancelled] : std::vector<std::pair<std::exception_ptr, bool>>{
           {std::make_exception_ptr(CancellationError()), true},
           {std::make_exception_ptr(std::runtime_error("failed")), false},
           {std::make_exception_ptr(42), false},
           {nullptr, false}}) {
    EXPECT_EQ(platform::isCancellation(error), cancelled);
  }
}
