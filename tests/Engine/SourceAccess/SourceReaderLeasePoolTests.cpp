/*
 * Exercises a pool that lends a file to one operation at a time, using small coroutine tasks and
 * reading back what they did. Operations write lines to a shared Journal, start() runs a leased
 * task detached and turns its ending into a future, and a Gate keeps a lease held while the test
 * queues more requests. Tests wait with eventually() for a journal size or queue length before the
 * next step, which fixes the order of events without sleeping. A gate must be opened before the
 * result of the task it blocks is read.
 */
#include "Engine/SourceAccess/SourceReaderLeasePool.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "Platform/Concurrency/Task.h"
#include "Platform/System/Log.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using platform::CancellationError;
using platform::CancellationToken;
using platform::Task;
using Pool = SourceReaderLeasePool;
using Snapshot = Pool::DiagnosticSnapshot;

// What the operations did, in order, from any thread.
struct Journal {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

// Logs one line as a leased operation. The tests build this task before the lease is requested,
// and an empty journal after a refusal or cancellation shows that its body never started.
Task<void> record(Journal* journal, std::string line) {
  journal->add(std::move(line));
  co_return;
}

// Holds its lease until the gate opens.
Task<void> blockUntil(Journal* journal, std::string name, std::shared_future<void> gate) {
  journal->add(name + " start");
  // Blocks the thread itself rather than suspending the coroutine, so a task waiting here occupies
  // a thread until the gate opens.
  gate.wait();
  journal->add(name + " end");
  co_return;
}

Task<void> failing(Journal* journal) {
  journal->add("failing ran");
  throw std::runtime_error("reader broke");
  co_return;
}

// Turns a task's ending into a value: null for success, the exception otherwise. Catching
// everything keeps the error from leaving the detached coroutine, where no caller could receive
// it. Both parameters are taken by value so that the coroutine frame owns them after start() has
// returned.
Task<void> reporting(Task<void> task, std::shared_ptr<std::promise<std::exception_ptr>> done) {
  try {
    co_await std::move(task);
    done->set_value(nullptr);
  } catch (...) {
    done->set_value(std::current_exception());
  }
}

// Starts a task on its own and returns how it ended (null: success).
std::shared_future<std::exception_ptr> start(Task<void> task) {
  auto done = std::make_shared<std::promise<std::exception_ptr>>();
  auto ended = done->get_future().share();
  platform::detach(reporting(std::move(task), done));
  return ended;
}

Snapshot snapshotOf(Pool& pool) { return platform::syncWait(pool.diagnostics()); }

// A safety net against a hung test, not a timing assumption: the condition is reached by events.
template <class Condition>
bool eventually(Condition condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

// Gives -1 when no lease is active, so that state cannot be mistaken for a lease with no waiters.
// Only the front entry is read, which suits tests where one file is leased at a time.
std::int64_t queuedOn(Pool& pool) {
  const auto snapshot = snapshotOf(pool);
  return snapshot.active.empty() ? -1 : snapshot.active.front().queuedWaiters;
}

struct Gate {
  std::promise<void> promise;
  std::shared_future<void> future = promise.get_future().share();
  void open() { promise.set_value(); }
};

// Rethrows the stored exception to test its type and returns a copy when it is an Error or derived
// from it. Null and exceptions of other types both give nullopt, so this alone cannot tell success
// from a different failure.
template <class Error>
std::optional<Error> errorOf(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const Error& error) {
    return error;
  } catch (...) {
  }
  return std::nullopt;
}

struct LeasePoolTest : ::testing::Test {
  test::TempDir dir{"lease-pool"};
  fs::path file = dir / "x.mov";
  Pool pool{true};
  Journal journal;
  // The file has to exist before a lease is requested, because an existing file is keyed by
  // identity and a missing one by path.
  void SetUp() override { std::ofstream(file) << "frames"; }
};

// The inner request comes from a child task awaited inside the leased operation.
Task<void> reenterFromChild(Pool* pool, fs::path url, Journal* journal) {
  co_await pool->withLease(url, "title-tracking-anchor", record(journal, "inner ran"));
}

Task<void> holdAndReenter(Pool* pool, fs::path inner, fs::path other, Journal* journal) {
  try {
    co_await reenterFromChild(pool, inner, journal);
  } catch (const Pool::LeaseError& error) {
    journal->add("refused " + error.path());
  }
  // Another file is granted normally inside the lease, and the outer lease carries on.
  co_await pool->withLease(other, "composition-audio-placement", record(journal, "other ran"));
  journal->add("outer continues");
}

TEST_F(LeasePoolTest, ATaskReenteringItsFileIsRefusedOnceLoggedAndKeepsItsLease) {
  std::ostringstream captured;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
  platform::Log::addSink(sink);
  // A hard link gives the same file a second path, so the refusal has to come from matching the
  // file itself and not its name.
  fs::create_hard_link(file, dir / "x-link.mov");
  std::ofstream(dir / "y.mov") << "other";

  platform::syncWait(pool.withLease(file, "composition-video-placement",
                                    holdAndReenter(&pool, dir / "x-link.mov", dir / "y.mov", &journal)));
  // The sink writes to a local stream, so it has to be off the log before that stream is
  // destroyed.
  platform::Log::removeSink(sink);

  const auto canonical = SourceCollision::canonicalPath(dir / "x-link.mov");
  EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"refused " + canonical, "other ran", "outer continues"}));
  const auto snapshot = snapshotOf(pool);
  EXPECT_EQ(snapshot.rejectedReentrancyCount, 1);
  EXPECT_TRUE(snapshot.active.empty());
  const auto log = captured.str();
  const std::string line = "same-file lease reentrancy rejected for x-link.mov, purpose=title-tracking-anchor";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos);

  // The held keys belong to the task: another pool refuses it as well.
  Pool other{false};
  // The lambda captures nothing and takes what it needs as parameters, which are copied into the
  // coroutine frame; captures would live in the lambda object instead.
  auto crossPool = [](Pool* first, Pool* second, fs::path url, Journal* j) -> Task<void> {
    co_await first->withLease(url, "stabilization-analysis",
                              second->withLease(url, "title-tracking-analysis", record(j, "second pool ran")));
  };
  auto failure = start(crossPool(&pool, &other, file, &journal)).get();
  ASSERT_TRUE(errorOf<Pool::LeaseError>(failure));
  EXPECT_EQ(errorOf<Pool::LeaseError>(failure)->path(), SourceCollision::canonicalPath(file));
}

// A task detached inside the leased operation holds what its parent holds: asking for the same
// file it is refused, instead of waiting behind the parent that may be waiting for it.
Task<void> detachAsking(Pool* pool, fs::path url, Journal* journal, std::shared_future<std::exception_ptr>* child) {
  *child = start(pool->withLease(url, "detached-child", record(journal, "child ran")));
  co_return;
}

// The child future is filled while the parent's operation runs, so it is valid once syncWait
// returns. Its result is read after the parent's lease has ended: a child that had merely queued
// would have been granted the file by then, and the refusal check would fail.
TEST_F(LeasePoolTest, ATaskDetachedInsideALeaseIsRefusedItsParentsFile) {
  std::shared_future<std::exception_ptr> child;
  platform::syncWait(pool.withLease(file, "composition-video-placement", detachAsking(&pool, file, &journal, &child)));
  const auto refusal = errorOf<Pool::LeaseError>(child.get());
  ASSERT_TRUE(refusal) << "the child was granted the lease after its parent";
  EXPECT_EQ(refusal->kind(), Pool::LeaseError::Case::sameKeyReentrancy);
  EXPECT_TRUE(journal.snapshot().empty());
  EXPECT_EQ(snapshotOf(pool).rejectedReentrancyCount, 1);

  // Outside any lease the same request is granted.
  EXPECT_EQ(start(pool.withLease(file, "detached-child", record(&journal, "child ran"))).get(), nullptr);
  EXPECT_EQ(journal.snapshot(), std::vector<std::string>{"child ran"});
}

// Builds the queue one request at a time and waits for its length after each, because detached
// tasks could otherwise reach the pool in another order.
TEST_F(LeasePoolTest, WaitersOnOneFileRunInArrivalOrderAndACancelledWaiterLeavesTheQueue) {
  Gate gateA, gateB;
  auto a = start(pool.withLease(file, "A", blockUntil(&journal, "A", gateA.future)));
  ASSERT_TRUE(eventually([&] { return journal.snapshot().size() == 1; }));
  auto b = start(pool.withLease(dir / "." / "x.mov", "B", blockUntil(&journal, "B", gateB.future)));
  ASSERT_TRUE(eventually([&] { return queuedOn(pool) == 1; }));
  CancellationToken cancelC;
  auto c = start(pool.withLease(file, "C", record(&journal, "C ran")).withCancellation(cancelC));
  ASSERT_TRUE(eventually([&] { return queuedOn(pool) == 2; }));
  auto d = start(pool.withLease(file, "D", record(&journal, "D ran")));
  ASSERT_TRUE(eventually([&] { return queuedOn(pool) == 3; }));

  const auto held = snapshotOf(pool);
  ASSERT_EQ(held.active.size(), 1u);
  EXPECT_EQ(held.active[0].purpose, "A");
  EXPECT_EQ(held.active[0].fileName, "x.mov");

  cancelC.cancel();
  EXPECT_TRUE(errorOf<CancellationError>(c.get()));
  EXPECT_EQ(snapshotOf(pool).canceledWaiterCount, 1);
  EXPECT_EQ(queuedOn(pool), 2);

  gateA.open();
  EXPECT_EQ(a.get(), nullptr);
  // The three lines are A start, A end and B start, so B is known to hold the lease before the
  // snapshot is taken.
  ASSERT_TRUE(eventually([&] { return journal.snapshot().size() == 3; }));
  // B holds the lease now; it waited from its own request to its grant, behind A.
  const auto handedOn = snapshotOf(pool);
  ASSERT_EQ(handedOn.active.size(), 1u);
  EXPECT_EQ(handedOn.active[0].purpose, "B");
  EXPECT_GT(handedOn.active[0].waitDuration, std::chrono::steady_clock::duration::zero());
  EXPECT_EQ(handedOn.active[0].queuedWaiters, 1);
  gateB.open();
  EXPECT_EQ(b.get(), nullptr);
  EXPECT_EQ(d.get(), nullptr);
  EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"A start", "A end", "B start", "B end", "D ran"}));
  const auto idle = snapshotOf(pool);
  EXPECT_TRUE(idle.active.empty());
  EXPECT_EQ(idle.canceledWaiterCount, 1);
  EXPECT_EQ(idle.ownershipMismatchCount, 0);
}

// A holds the file, the broken task queues first and B second. When A ends, the broken task gets
// the lease and throws, and the lease must pass to B before the exception arrives. The holder read
// at that moment is therefore B, not the failed purpose or nobody.
TEST_F(LeasePoolTest, AFailingOperationHandsTheLeaseOnBeforeItsCallerSeesTheError) {
  Gate gateA, gateB;
  auto a = start(pool.withLease(file, "A", blockUntil(&journal, "A", gateA.future)));
  ASSERT_TRUE(eventually([&] { return journal.snapshot().size() == 1; }));
  auto broken = [](Pool* p, fs::path url, Journal* j) -> Task<void> {
    co_await p->withLease(url, "composition-music-bed", failing(j));
  };
  // Observes the pool at the moment the failure reaches the caller.
  auto observing = [](Pool* p, Task<void> task, std::string* holderWhenFailed) -> Task<void> {
    // co_await is not allowed inside a catch handler, so the exception is kept here and the pool
    // is asked after the try block.
    std::exception_ptr failure;
    try {
      co_await std::move(task);
    } catch (const std::runtime_error&) {
      failure = std::current_exception();
    }
    const auto snapshot = co_await p->diagnostics();
    *holderWhenFailed = snapshot.active.empty() ? "" : snapshot.active[0].purpose;
    if (failure) std::rethrow_exception(failure);
  };
  std::string holderWhenFailed;
  auto failed = start(observing(&pool, broken(&pool, file, &journal), &holderWhenFailed));
  ASSERT_TRUE(eventually([&] { return queuedOn(pool) == 1; }));
  auto b = start(pool.withLease(file, "B", blockUntil(&journal, "B", gateB.future)));
  ASSERT_TRUE(eventually([&] { return queuedOn(pool) == 2; }));
  gateA.open();
  EXPECT_TRUE(errorOf<std::runtime_error>(failed.get()));
  EXPECT_EQ(holderWhenFailed, "B");
  gateB.open();
  EXPECT_EQ(b.get(), nullptr);
  EXPECT_EQ(a.get(), nullptr);
}

TEST_F(LeasePoolTest, TwoPoolsDoNotExcludeEachOther) {
  Gate gate;
  Pool other{false};
  auto held = start(pool.withLease(file, "A", blockUntil(&journal, "A", gate.future)));
  ASSERT_TRUE(eventually([&] { return journal.snapshot().size() == 1; }));
  // The gate is still closed, so this call returns only if the second pool does not wait for A; a
  // shared exclusion would hang the test here.
  platform::syncWait(other.withLease(file, "B", record(&journal, "B ran")));
  EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"A start", "B ran"}));
  gate.open();
  EXPECT_EQ(held.get(), nullptr);
}

TEST_F(LeasePoolTest, ACancelledTaskIsNeitherQueuedNorCounted) {
  CancellationToken cancelled;
  cancelled.cancel();
  auto ended = start(pool.withLease(file, "A", record(&journal, "ran")).withCancellation(cancelled));
  EXPECT_TRUE(errorOf<CancellationError>(ended.get()));
  EXPECT_TRUE(journal.snapshot().empty());
  // Equality with a default snapshot means no counter moved either: a request cancelled before it
  // queued is not a cancelled waiter.
  EXPECT_EQ(snapshotOf(pool), Snapshot{});
}

TEST_F(LeasePoolTest, MissingFilesAreKeyedByCanonicalPathUntilTheyExist) {
  Gate gate;
  // This name uses e plus a combining acute accent, while the second request uses capitals and the
  // single accented character. Both have to yield one key, so neither letter case nor Unicode
  // composition may matter.
  const fs::path missing = dir / "Late-Cafe\u0301.mov";
  auto first = start(pool.withLease(missing, "A", blockUntil(&journal, "A", gate.future)));
  ASSERT_TRUE(eventually([&] { return journal.snapshot().size() == 1; }));
  // Another spelling of the same missing name waits behind it.
  auto second = start(pool.withLease(dir / "LATE-CAF\u00c9.mov", "B", record(&journal, "B ran")));
  ASSERT_TRUE(eventually([&] { return queuedOn(pool) == 1; }));
  // Once the file exists it is keyed by identity, a different key that is free.
  std::ofstream(missing) << "now here";
  // A still holds the path key while this runs. If C had queued behind A, the test would hang,
  // since the gate opens only afterwards.
  platform::syncWait(pool.withLease(missing, "C", record(&journal, "C ran")));
  EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"A start", "C ran"}));
  gate.open();
  EXPECT_EQ(first.get(), nullptr);
  EXPECT_EQ(second.get(), nullptr);
}

}  // namespace
}  // namespace tamrin
