/*
 * Checks the hand-driven main actor and its clock, where time moves only when a test advances it.
 * Posted jobs wait until the test's thread runs the actor, so order and due times can be compared
 * exactly. Other threads may post, but their jobs run on the test's thread.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Platform/Concurrency/ManualMainActor.h"

using namespace std::chrono_literals;
using platform::Clock;
using platform::ManualClock;
using platform::ManualMainActor;

TEST(ManualMainActor, RunsPostedJobsInOrderIncludingJobsTheyPost) {
  ManualMainActor main;
  std::vector<int> order;
  // Job 1 posts job 3 when job 2 is already waiting, so 3 goes behind it, and one runUntilIdle
  // call runs all three.
  main.post([&] {
    order.push_back(1);
    main.post([&] { order.push_back(3); });
  });
  main.post([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty()) << "post never runs a job inline";
  EXPECT_EQ(main.runUntilIdle(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ManualMainActor, DelayedJobsRunAtTheirDueTimeInDueOrder) {
  ManualMainActor main;
  const auto start = main.clock().now();
  std::vector<std::pair<int, Clock::Duration>> ran;
  // Builds a job that notes its id and the virtual time elapsed when it runs.
  auto record = [&](int id) { return [&, id] { ran.emplace_back(id, main.clock().now() - start); }; };
  (void)main.postAfter(300ms, record(3));
  (void)main.postAfter(100ms, record(1));
  (void)main.postAfter(100ms, record(2));  // same due time: posting order
  auto dropped = main.postAfter(200ms, record(99));
  dropped.cancel();

  main.advance(99ms);
  EXPECT_TRUE(ran.empty());
  // From 99 ms to 349 ms in one step, yet each job sees the clock at its own due time, 100 or 300
  // ms.
  main.advance(250ms);
  EXPECT_EQ(ran, (std::vector<std::pair<int, Clock::Duration>>{{1, 100ms}, {2, 100ms}, {3, 300ms}}));
  EXPECT_EQ(main.clock().now() - start, 349ms);
  EXPECT_EQ(main.delayedCount(), 0u);
}

TEST(ManualMainActor, JobDelayedFromADelayedJobCountsFromItsOwnStart) {
  ManualMainActor main;
  const auto start = main.clock().now();
  Clock::Duration secondRanAt{};
  (void)main.postAfter(100ms, [&] {
    (void)main.postAfter(50ms, [&] { secondRanAt = main.clock().now() - start; });
  });
  // The one-second step stops at 100 ms for the first job, whose own delay then ends at 100 + 50 =
  // 150 ms.
  main.advance(1s);
  EXPECT_EQ(secondRanAt, 150ms);
}

TEST(ManualMainActor, KnowsItsThreadAndAcceptsJobsFromOtherThreads) {
  ManualMainActor main;
  EXPECT_TRUE(main.isMainThread());
  // Starts as true, so a false at the end proves that the other thread wrote it.
  bool otherThreadIsMain = true;
  bool ranOnMain = false;
  std::thread other([&] {
    otherThreadIsMain = main.isMainThread();
    main.post([&] { ranOnMain = main.isMainThread(); });
  });
  EXPECT_TRUE(main.runUntil([&] { return ranOnMain; }));
  other.join();
  EXPECT_FALSE(otherThreadIsMain);
}

TEST(ManualClock, MovesOnlyForwardWithBothReadings) {
  ManualClock clock;
  const auto now = clock.now();
  const auto wall = clock.wallNow();
  clock.advance(2s);
  clock.advanceTo(now + 1s);  // backwards: ignored
  clock.advance(-5s);         // negative: ignored
  EXPECT_EQ(clock.now() - now, 2s);
  EXPECT_EQ(clock.wallNow() - wall, 2s);
  clock.advanceTo(now + 3s);
  EXPECT_EQ(clock.now() - now, 3s);
}
