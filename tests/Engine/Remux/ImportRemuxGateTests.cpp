/*
 * Checks the order, limits and reports of a gate that admits jobs by count and keeps track of
 * their bytes. Each acquire runs as a detached task that goes on until it gets a lease or has to
 * wait, and records its outcome in an Acquire. A waiter admitted by a release goes on only when
 * the test runs the manual resumer, so both the moment before and the moment after can be checked.
 * Snapshots list admitted jobs, waiting jobs, admitted bytes and waiting bytes, in that order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Engine/Remux/ImportRemuxGate.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Concurrency/Task.h"

namespace tamrin {
namespace {

using Gate = ImportRemuxGate;
using Snapshot = Gate::Snapshot;

// One acquire run as a detached task, its outcome kept for the test to read.
struct Acquire {
  platform::CancellationToken token;
  std::optional<Gate::Lease> lease;
  bool cancelled = false;
  bool finished = false;
};

// The gate is taken by value so that the suspended coroutine keeps it alive. `out` is a plain
// pointer and must outlive the task. A cancelled acquire also ends as finished, but without a
// lease.
platform::Task<void> runAcquire(std::shared_ptr<Gate> gate, std::int64_t bytes, Acquire* out) {
  try {
    out->lease = co_await gate->acquire(bytes);
  } catch (const platform::CancellationError&) {
    out->cancelled = true;
  }
  out->finished = true;
}

struct GateFixture : ::testing::Test {
  platform::ManualMainActor resumer;
  std::vector<Snapshot> reported;
  std::shared_ptr<Gate> gate;

  void make(int limit) {
    gate = Gate::make(limit, [this](const Snapshot& s) { reported.push_back(s); }, &resumer);
  }
  Acquire& start(std::int64_t bytes) {
    acquires.push_back(std::make_unique<Acquire>());
    Acquire& a = *acquires.back();
    platform::detach(runAcquire(gate, bytes, &a).withCancellation(a.token));
    return a;
  }
  // Running tasks and the tests hold addresses of these objects; the unique_ptr keeps them in
  // place when the vector grows.
  std::vector<std::unique_ptr<Acquire>> acquires;
};

TEST_F(GateFixture, LimitIsAtLeastOne) {
  EXPECT_EQ(Gate::make(0)->limit(), 1);
  EXPECT_EQ(Gate::make(-3)->limit(), 1);
  EXPECT_EQ(Gate::make(4)->limit(), 4);
  EXPECT_TRUE(Snapshot::idle().isIdle());
  // Only the two job counts decide: 5 and 7 leftover bytes still count as idle.
  EXPECT_TRUE((Snapshot{0, 0, 5, 7}).isIdle());
}

TEST_F(GateFixture, AdmitsInArrivalOrderUpToTheLimit) {
  make(2);
  Acquire& first = start(100);
  Acquire& second = start(200);
  Acquire& third = start(50);
  EXPECT_TRUE(first.finished && second.finished);
  EXPECT_FALSE(third.finished);
  EXPECT_EQ(reported, (std::vector<Snapshot>{{1, 0, 100, 0}, {2, 0, 300, 0}, {2, 1, 300, 50}}));

  gate->release(*first.lease);
  // The freed place goes to the waiter within release, so the count stays at 2 and the bytes
  // become 300 - 100 + 50 = 250. Only the waiter's coroutine has yet to run.
  EXPECT_EQ(reported.back(), (Snapshot{2, 0, 250, 0}));
  EXPECT_FALSE(third.finished) << "resumed on the resumer, not inside release";
  resumer.runUntilIdle();
  ASSERT_TRUE(third.lease);
  EXPECT_EQ(third.lease->id, 2u);

  // A second release of the same lease changes nothing and reports nothing.
  const auto count = reported.size();
  gate->release(*first.lease);
  EXPECT_EQ(reported.size(), count);
}

TEST_F(GateFixture, CancellingAWaiterRemovesIt) {
  make(2);
  Acquire& first = start(100);
  start(200);
  Acquire& third = start(50);
  third.token.cancel();
  resumer.runUntilIdle();
  EXPECT_TRUE(third.cancelled);
  EXPECT_FALSE(third.lease);
  // The waiter takes its 50 bytes out of the waiting total, while the two admitted jobs stay as
  // they were.
  EXPECT_EQ(reported.back(), (Snapshot{2, 0, 300, 0}));
  gate->release(*first.lease);
  EXPECT_EQ(reported.back(), (Snapshot{1, 0, 200, 0}));
  EXPECT_EQ(resumer.runUntilIdle(), 0u) << "nobody left to admit";
}

TEST_F(GateFixture, ACancelledTaskUsesNoID) {
  make(2);
  acquires.push_back(std::make_unique<Acquire>());
  Acquire& early = *acquires.back();
  early.token.cancel();
  platform::detach(runAcquire(gate, 10, &early).withCancellation(early.token));
  EXPECT_TRUE(early.cancelled);
  EXPECT_TRUE(reported.empty());
  Acquire& next = start(20);
  ASSERT_TRUE(next.lease);
  // IDs start at 0, so this shows that the cancelled task took none.
  EXPECT_EQ(next.lease->id, 0u);
}

TEST_F(GateFixture, LateCancelsOfFinishedLeasesAreNotRecorded) {
  make(1);
  Acquire& a = start(1);
  gate->release(*a.lease);
  gate->cancelWaiter(a.lease->id);  // late: admitted and released already
  gate->cancelWaiter(7);            // early: a wait for id 7 that begins later fails at once
  Acquire& b = start(1);
  ASSERT_TRUE(b.lease);
  EXPECT_EQ(b.lease->id, 1u);
  // The limit is 1 and b holds the only place, so these have to wait. They use up ids 2 to 6, and
  // the next acquire gets id 7, which was cancelled beforehand.
  for (int i = 0; i < 5; ++i) start(1);  // ids 2…6 wait
  Acquire& seventh = start(1);
  EXPECT_TRUE(seventh.cancelled);
}

TEST_F(GateFixture, DestructionLease) {
  make(2);
  EXPECT_TRUE(gate->acquireDestructionLease());
  EXPECT_FALSE(gate->acquireDestructionLease());
  Acquire& a = start(1);
  Acquire& b = start(2);
  Acquire& c = start(3);
  EXPECT_FALSE(a.finished || b.finished || c.finished);
  // Both places are free, yet the jobs queue up while the destruction lease is held; their waiting
  // bytes add up as 1, 3 and 6.
  EXPECT_EQ(reported, (std::vector<Snapshot>{{0, 1, 0, 1}, {0, 2, 0, 3}, {0, 3, 0, 6}}));
  gate->releaseDestructionLease();
  // One report covers the whole handover: two jobs with 1 + 2 bytes are admitted, and the third
  // waits with its 3.
  EXPECT_EQ(reported.back(), (Snapshot{2, 1, 3, 3}));
  EXPECT_EQ(reported.size(), 4u);
  resumer.runUntilIdle();
  ASSERT_TRUE(a.lease && b.lease);
  EXPECT_FALSE(c.finished);
  EXPECT_FALSE(gate->acquireDestructionLease()) << "jobs are admitted";

  // Releasing a free destruction lease does nothing; releasing with no waiters reports nothing.
  const auto count = reported.size();
  gate->releaseDestructionLease();
  EXPECT_EQ(reported.size(), count);
}

}  // namespace
}  // namespace tamrin
