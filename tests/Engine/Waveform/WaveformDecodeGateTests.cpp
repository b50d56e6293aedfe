/*
 * Drives a gate that lets three waveform decodes run at once and queues the rest, visible requests
 * ahead of prefetches. The fixture starts each gate call as a detached task and runs a manual main
 * actor until idle, so an admission still unanswered afterwards is truly waiting and no test
 * depends on timing. Tests then release, promote, displace, withdraw or cancel requests and read
 * the recorded answers and the gate's counts.
 */
#include "Engine/Waveform/WaveformDecodeGate.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Concurrency/Task.h"

namespace tamrin {
namespace {

using platform::Task;

// The gate on a manual main actor, with each admission's answer kept by path.
struct GateFixture : ::testing::Test {
  // Declared before the gate, which is constructed from it: members are built in order of
  // declaration and destroyed in reverse.
  platform::ManualMainActor main;
  WaveformDecodeGate gate{main, 3};
  // Three states per path: no value while the request waits, true once admitted, false when turned
  // away.
  std::map<std::string, std::optional<bool>> answers;

  template <class T>
  void run(Task<T> task) {
    // Detached and not awaited, because an admission may stay suspended until a later release in
    // the same test.
    platform::detach(std::move(task));
    main.runUntilIdle();
  }
  // The path is taken by value so that the coroutine frame owns a copy; a waiting task outlives
  // the admit call that started it.
  static Task<void> admitInto(WaveformDecodeGate* gate, std::string path, bool visible,
                              std::map<std::string, std::optional<bool>>* answers) {
    auto admitting = gate->admit(path, visible);
    (*answers)[path] = co_await admitting;
  }
  void admit(const std::string& path, bool visible, std::optional<platform::CancellationToken> token = std::nullopt) {
    // Clears an earlier answer, so a result left from the same path cannot pass for the new one.
    answers[path] = std::nullopt;
    auto task = admitInto(&gate, path, visible, &answers);
    if (token) task = std::move(task).withCancellation(*token);
    run(std::move(task));
  }
  std::int64_t pending() {
    std::optional<std::int64_t> count;
    // The lambda gets its state as arguments because captures live in the lambda object and not in
    // the coroutine frame.
    auto reading = [](WaveformDecodeGate* g, std::optional<std::int64_t>* out) -> Task<void> {
      auto counting = g->pendingPromotionCount();
      *out = co_await counting;
    };
    run(reading(&gate, &count));
    return *count;
  }
  void fill() {
    for (const auto* path : {"r1", "r2", "r3"}) admit(path, false);
  }
};

TEST_F(GateFixture, ReleasesAdmitVisibleWaitersFirstThenArrivalOrder) {
  fill();
  EXPECT_EQ(answers["r3"], true);
  EXPECT_EQ(gate.running(), 3);
  admit("A", false);
  admit("B", false);
  admit("C", true);
  EXPECT_EQ(answers["A"], std::nullopt);
  EXPECT_EQ(gate.waitingCount(), 3);

  // C arrived last but is visible, so it takes the slot ahead of A and B. The next release finds
  // only prefetches and goes by arrival, to A.
  run(gate.release("r1"));
  EXPECT_EQ(answers["C"], true);
  EXPECT_EQ(answers["A"], std::nullopt);
  EXPECT_EQ(gate.running(), 3);  // the slot passed on
  run(gate.release("r2"));
  EXPECT_EQ(answers["A"], true);
  EXPECT_EQ(answers["B"], std::nullopt);
  // Releasing r3 admits B, then C, A and B free the three slots. The second B is one release too
  // many and must not push the count to -1.
  for (const auto* path : {"r3", "C", "A", "B", "B"}) run(gate.release(path));
  EXPECT_EQ(answers["B"], true);
  EXPECT_EQ(gate.running(), 0);  // never below zero
}

TEST_F(GateFixture, PromotionsDisplacementAndWithdrawal) {
  // A promotion that arrives before its request makes the request visible.
  run(gate.requestVisible("early", false, 0));
  EXPECT_EQ(pending(), 1);
  fill();
  // The queue becomes A, early, C. Only early is visible, and its stored promotion is used up when
  // it arrives.
  admit("A", false);
  admit("early", false);
  admit("C", false);
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(gate.waitingCount(true), 1);

  // Displacement turns the newest waiting prefetch away, and records no promotion.
  run(gate.requestVisible("other", true, 0));
  EXPECT_EQ(answers["C"], false);
  EXPECT_EQ(pending(), 0);
  run(gate.requestVisible("A", true, 0));  // A becomes visible; nobody else is a prefetch
  EXPECT_EQ(gate.waitingCount(true), 2);
  EXPECT_EQ(answers["A"], std::nullopt);

  // An empty set withdraws nobody, so A and early both stay queued.
  run(gate.withdraw({}, 0));
  EXPECT_EQ(gate.waitingCount(), 2);
  run(gate.withdraw({"A"}, 0));
  EXPECT_EQ(answers["A"], false);
  EXPECT_EQ(gate.waitingCount(), 1);
}

TEST_F(GateFixture, CommandsOlderThanTheLastClearAreIgnored) {
  run(gate.requestVisible("p", false, 0));
  // Sets the threshold at 5. Below, commands numbered 4 have no effect while those numbered 5
  // still count, so an equal number is not treated as old.
  run(gate.clear(5));
  EXPECT_EQ(pending(), 0);
  run(gate.requestVisible("p", false, 4));
  EXPECT_EQ(pending(), 0);
  run(gate.requestVisible("p", false, 5));
  EXPECT_EQ(pending(), 1);
  run(gate.clearPending("p", 4));
  EXPECT_EQ(pending(), 1);
  run(gate.clearPending("p", 5));
  EXPECT_EQ(pending(), 0);
  fill();
  admit("w", false);
  run(gate.withdraw({"w"}, 4));
  EXPECT_EQ(answers["w"], std::nullopt);
  run(gate.withdraw({"w"}, 5));
  EXPECT_EQ(answers["w"], false);
}

TEST_F(GateFixture, CancelledTasksAndObservers) {
  platform::CancellationToken cancelled;
  cancelled.cancel();
  // A task cancelled before it asks gets false, not an exception, and takes up no slot.
  admit("late", false, cancelled);
  EXPECT_EQ(answers["late"], false);
  EXPECT_EQ(gate.running(), 0);

  bool returned = false;
  auto observe = [](WaveformDecodeGate* g, std::int64_t count, bool visibleOnly, bool* done) -> Task<void> {
    auto waiting = g->waitUntilWaiting(count, visibleOnly);
    co_await waiting;
    *done = true;
  };
  // Waiting for zero requests is satisfied at once, even with an empty queue.
  run(observe(&gate, 0, false, &returned));
  EXPECT_TRUE(returned);

  returned = false;
  // Waits for two visible requests. After v1 and p1 two are queued but only one is visible, so the
  // observer returns only once p1 is promoted.
  run(observe(&gate, 2, true, &returned));
  fill();
  platform::CancellationToken waitingToken;
  admit("v1", true, waitingToken);
  admit("p1", false);
  EXPECT_FALSE(returned);
  waitingToken.cancel();  // a waiting request stays queued when its task is cancelled
  EXPECT_EQ(gate.waitingCount(), 2);
  run(gate.requestVisible("p1", false, 0));
  EXPECT_TRUE(returned);
  // v1 arrived before p1, and both are visible now, so it gets the freed slot although its token
  // was cancelled while it waited.
  run(gate.release("r1"));
  EXPECT_EQ(answers["v1"], true);
}

}  // namespace
}  // namespace tamrin
