/*
 * Runs coroutine tasks across the main actor, a pool, a serial executor and a queue, and checks
 * what travels with them: values, errors, cancellation and task-local bindings. Tasks are either
 * waited for with syncWait or detached with a completion that receives an Outcome on the main
 * actor. That actor moves only when the test runs it, so a test calls runUntil or runUntilIdle
 * before it looks at a result. Lambda coroutines reach their captures through the lambda object,
 * which has to outlive the run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Concurrency/DispatchQueue.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Concurrency/SerialExecutor.h"
#include "Platform/Concurrency/SharedTask.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Concurrency/WorkerPool.h"

using namespace std::chrono_literals;
using namespace platform;

namespace {

Task<int> square(int value) { co_return value * value; }

// Awaits one child after the other: 3 and 4 give 9 + 16 = 25.
Task<int> sumOfSquares(int a, int b) {
  const int first = co_await square(a);
  const int second = co_await square(b);
  co_return first + second;
}

Task<void> failing() {
  throw std::runtime_error("probe failed");
  // Never reached, but it makes this function a coroutine. Without it the throw would happen at
  // the call itself and not when the task is awaited.
  co_return;
}

Task<std::string> rethrowing() {
  co_await failing();
  co_return "unreachable";
}

// The pool is declared last and so destroyed first, while the main actor that its jobs may post to
// still exists.
struct Fixture : ::testing::Test {
  ManualMainActor main;
  WorkerPool pool{2};
};

}  // namespace

TEST_F(Fixture, AwaitedTasksPassValuesAndErrorsUp) {
  EXPECT_EQ(syncWait(sumOfSquares(3, 4)), 25);
  EXPECT_THROW(syncWait(rethrowing()), std::runtime_error);

  // Stays empty until the completion has run, which tells a missing completion from a failed
  // outcome.
  std::optional<Outcome<std::string>> outcome;
  detach(rethrowing(), main, [&](Outcome<std::string> o) { outcome = std::move(o); });
  main.runUntilIdle();
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->hasValue());
  EXPECT_FALSE(outcome->isCancelled());
  EXPECT_THROW(outcome->value(), std::runtime_error);
}

TEST_F(Fixture, HopsRunEachStageOnItsExecutor) {
  SerialExecutor actor(pool);
  DispatchQueue queue("tamrin.remux.video");
  std::vector<std::string> stages;  // each stage happens after the previous one: no lock
  bool startedInline = false;
  auto flow = [&]() -> Task<std::thread::id> {
    // Set before the first hop, so the check right after detach sees it without the main actor
    // having run.
    startedInline = true;
    stages.push_back(main.isCurrent() ? "main" : "?");
    co_await resumeOn(pool);
    stages.push_back(pool.isCurrent() ? "pool" : "?");
    co_await resumeOn(actor);
    stages.push_back(actor.isCurrent() ? "actor" : "?");
    co_await resumeOn(queue);
    stages.push_back(DispatchQueue::currentLabel() == "tamrin.remux.video" ? "queue" : "?");
    const auto queueThread = std::this_thread::get_id();
    co_await resumeOn(main);
    stages.push_back(main.isCurrent() ? "main" : "?");
    co_return queueThread;
  };
  std::optional<std::thread::id> queueThread;
  bool completionOnMain = false;
  detach(flow(), main, [&](Outcome<std::thread::id> outcome) {
    completionOnMain = main.isCurrent();
    queueThread = outcome.value();
  });
  EXPECT_TRUE(startedInline) << "runs on the starting thread up to the first hop";
  // The later stages come from other threads, so the test keeps running main-actor jobs until the
  // completion has stored the id.
  ASSERT_TRUE(main.runUntil([&] { return queueThread.has_value(); }));
  EXPECT_EQ(stages, (std::vector<std::string>{"main", "pool", "actor", "queue", "main"}));
  EXPECT_TRUE(completionOnMain);
  EXPECT_NE(*queueThread, std::this_thread::get_id());
}

TEST_F(Fixture, CancellationStopsTheFlowAtTheNextHop) {
  CancellationToken token;
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::atomic<bool> stageOneRunning{false};
  std::atomic<bool> stageTwoRan{false};
  std::atomic<bool> childSawCancellation{false};

  auto child = [&]() -> Task<void> {
    // Inherits the awaiting task's token: its own hop stops too.
    try {
      co_await resumeOn(pool);
    } catch (const CancellationError&) {
      childSawCancellation = true;
      // Passing the error on ends this child before stageTwoRan is set and carries the
      // cancellation up to the awaiting flow.
      throw;
    }
    stageTwoRan = true;
  };
  auto flow = [&]() -> Task<int> {
    co_await resumeOn(pool);
    stageOneRunning = true;
    gate.wait();  // a long stage; cancelled while it runs
    co_await child();
    co_return 1;
  };
  std::optional<Outcome<int>> outcome;
  detach(flow().withCancellation(token), main, [&](Outcome<int> o) { outcome = std::move(o); });
  while (!stageOneRunning) std::this_thread::yield();
  // The flow is still held at the gate here, so the token is cancelled before the child can reach
  // its hop. Releasing first would let the two race.
  token.cancel();
  release.set_value();
  ASSERT_TRUE(main.runUntil([&] { return outcome.has_value(); }));
  EXPECT_TRUE(outcome->isCancelled());
  EXPECT_THROW(outcome->value(), CancellationError);
  EXPECT_TRUE(childSawCancellation);
  EXPECT_FALSE(stageTwoRan);
}

TEST_F(Fixture, CheckPointsAndTheCurrentToken) {
  CancellationToken token;
  auto flow = [&]() -> Task<bool> {
    auto mine = co_await currentCancellation();
    const bool same = mine == token;
    co_await checkCancellation();
    // The check above passes because the token is still live. The task then cancels itself, and
    // the next check ends it with a cancelled outcome.
    token.cancel();
    co_await checkCancellation();
    co_return same;
  };
  std::optional<Outcome<bool>> outcome;
  detach(flow().withCancellation(token), main, [&](Outcome<bool> o) { outcome = std::move(o); });
  main.runUntilIdle();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->isCancelled());
}

TEST_F(Fixture, StaleResultIsDropped) {
  GenerationCounter generation;
  std::vector<std::string> applied;
  int finishedRuns = 0;
  std::promise<void> releaseFirst;
  auto probe = [&](std::string name, std::shared_future<void> gate) -> Task<std::string> {
    co_await resumeOn(pool);
    // The second probe gets an empty future and does not wait. The first blocks one of the pool's
    // two workers, which leaves the other free for the second.
    if (gate.valid()) gate.wait();
    co_await resumeOn(main);
    // Both runs are back on the main actor here, so the plain int needs no lock.
    ++finishedRuns;
    co_return name;
  };
  auto apply = [&](Outcome<std::string> outcome) { applied.push_back(outcome.value()); };

  // The second call to advance makes this run's generation stale before its result can arrive.
  detach(probe("first", releaseFirst.get_future().share()), main, generation.advance(), apply);
  detach(probe("second", {}), main, generation.advance(), apply);
  ASSERT_TRUE(main.runUntil([&] { return !applied.empty(); }));
  // The first run ends after the second began: its completion arrives and is dropped.
  releaseFirst.set_value();
  ASSERT_TRUE(main.runUntil([&] { return finishedRuns == 2; }));
  // The count rises just before the first run returns, so its completion may still be queued.
  // Draining the actor gives a wrongly kept result the chance to appear.
  main.runUntilIdle();
  EXPECT_EQ(applied, (std::vector<std::string>{"second"}));
}

TEST_F(Fixture, ResumeAfterWaitsInVirtualTime) {
  CancellationToken token;
  int resumed = 0;
  auto debounce = [&]() -> Task<void> {
    co_await resumeAfter(main, 500ms);
    ++resumed;
  };
  detach(debounce());
  detach(debounce().withCancellation(token));
  main.advance(499ms);
  EXPECT_EQ(resumed, 0);
  // Cancelled one millisecond before both waits fall due at 500 ms, so the last step resumes just
  // the uncancelled task.
  token.cancel();
  main.advance(1ms);
  EXPECT_EQ(resumed, 1) << "the cancelled wait does not go on";
}

namespace {

// One key for all users, built on first use. A task without a binding reads the empty default.
const TaskLocal<std::vector<int>>& boundNumbers() {
  static const TaskLocal<std::vector<int>> numbers{{}};
  return numbers;
}

Task<std::vector<int>> readNumbers() {
  co_await resumeOn(WorkerPool::shared());  // inherited values survive a hop
  co_return boundNumbers().value(co_await currentTaskLocals());
}

Task<std::vector<std::vector<int>>> bindAndRead() {
  const auto locals = co_await currentTaskLocals();
  std::vector<std::vector<int>> seen;
  seen.push_back(co_await readNumbers());
  const std::vector<int> oneTwo = {1, 2};
  // Adds {1, 2} on top of the bindings this task already has, for the child alone.
  auto child = readNumbers().withTaskLocals(boundNumbers().binding(locals, oneTwo));
  seen.push_back(co_await child);
  // A binding lasts for the bound child only; this task's own values are unchanged.
  seen.push_back(boundNumbers().value(co_await currentTaskLocals()));
  co_return seen;
}

Task<std::vector<std::vector<int>>> nested() {
  // Parentheses give one element with the value 7; braces would give the two elements 1 and 7.
  const std::vector<int> seven(1, 7);
  auto child = bindAndRead().withTaskLocals(boundNumbers().binding(nullptr, seven));
  co_return co_await child;
}

}  // namespace

TEST(TaskLocals, ChildrenInheritTheBindingsOfTheTaskThatAwaitsThem) {
  EXPECT_EQ(syncWait(bindAndRead()), (std::vector<std::vector<int>>{{}, {1, 2}, {}}));
  // The outer binding of {7} reaches the first reader, {1, 2} hides it in the bound child, and {7}
  // shows again afterwards.
  EXPECT_EQ(syncWait(nested()), (std::vector<std::vector<int>>{{7}, {1, 2}, {7}}));
}

namespace {

using Seen = std::shared_ptr<std::promise<std::vector<int>>>;

// Takes the pointer by value, so the coroutine keeps the promise alive however it was started.
Task<void> recordNumbers(Seen seen) {
  seen->set_value(boundNumbers().value(co_await currentTaskLocals()));
}

// Each reader finishes inside the call that starts it (none of them hops).
Task<std::vector<std::vector<int>>> startReaders() {
  co_await resumeOn(WorkerPool::shared());  // after a hop, on another thread
  std::vector<Seen> seen(3);
  for (auto& one : seen) one = std::make_shared<std::promise<std::vector<int>>>();
  detach(recordNumbers(seen[0]));
  // An explicit binding wins over the inherited one: this reader reports {1, 2}, not {7}.
  detach(recordNumbers(seen[1]).withTaskLocals(boundNumbers().binding(nullptr, {1, 2})));
  (void)SharedTask<void>::start(recordNumbers(seen[2]));
  std::vector<std::vector<int>> values;
  // The readers have already finished, so get returns at once and does not block a shared worker.
  for (auto& one : seen) values.push_back(one->get_future().get());
  co_return values;
}

}  // namespace

TEST(TaskLocals, DetachedTasksStartWithTheBindingsOfTheTaskThatDetachesThem) {
  const std::vector<int> seven(1, 7);
  // A shared task belongs to no one caller and starts with none.
  EXPECT_EQ(syncWait(startReaders().withTaskLocals(boundNumbers().binding(nullptr, seven))),
            (std::vector<std::vector<int>>{{7}, {1, 2}, {}}));
  // Once the task has left this thread, nothing of it stays behind for work started here.
  auto seen = std::make_shared<std::promise<std::vector<int>>>();
  // Started outside a task, so it reads the empty default although a task bound to {7} has just
  // been waited for.
  detach(recordNumbers(seen));
  EXPECT_EQ(seen->get_future().get(), std::vector<int>{});
}
