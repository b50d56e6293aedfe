/*
 * Exercises a main actor whose jobs run inside Qt's event loop, with work coming from the test's
 * own thread, plain threads and a worker pool. A test queues its work first and then spins the
 * loop through runEventsUntil, so jobs and checks take turns on one thread and can share plain
 * variables without a lock.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "App/QtMainActor.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Concurrency/WorkerPool.h"

using namespace std::chrono_literals;
using namespace platform;
using tamrin::QtMainActor;

namespace {

// All three are static because QCoreApplication keeps references to argc and argv, which must stay
// valid as long as it lives.
QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Runs the event loop until `done` holds; a generous limit keeps a broken test from hanging.
bool runEventsUntil(const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  poll.start(1);
  // The loop is the timer's context: if `done` holds early, destroying the loop also drops this
  // pending quit.
  QTimer::singleShot(30s, &loop, &QEventLoop::quit);
  if (!done()) loop.exec();
  return done();
}

struct QtMainActorTest : ::testing::Test {
  void SetUp() override { application(); }
};

}  // namespace

TEST_F(QtMainActorTest, RunsJobsFromAnyThreadOnTheGuiThreadInOrder) {
  QtMainActor main;
  EXPECT_TRUE(main.isMainThread());
  std::vector<int> order;
  bool allOnMain = true;
  std::thread producer([&] {
    EXPECT_FALSE(main.isMainThread());
    for (int i = 0; i < 100; ++i) {
      main.post([&, i] {
        allOnMain = allOnMain && main.isCurrent();
        order.push_back(i);
      });
    }
  });
  // Joining first means all 100 jobs are queued before the loop starts, so an empty `order` shows
  // that post never runs a job inline.
  producer.join();
  EXPECT_TRUE(order.empty()) << "nothing runs before the event loop does";
  ASSERT_TRUE(runEventsUntil([&] { return order.size() == 100; }));
  EXPECT_TRUE(allOnMain);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(order[i], i);
}

TEST_F(QtMainActorTest, DelayedJobsWaitTheirDelayAndCanBeCancelled) {
  QtMainActor main;
  std::vector<std::string> ran;
  const auto start = main.clock().now();
  Clock::Duration waited{};
  (void)main.postAfter(300ms, [&] {
    waited = main.clock().now() - start;
    ran.push_back("delayed");
  });
  // Due before the other timers, so if it still ran it would take one of the three awaited places
  // and the order check would fail.
  auto cancelled = main.postAfter(1ms, [&] { ran.push_back("cancelled"); });
  cancelled.cancel();
  std::thread([&] { (void)main.postAfter(5ms, [&] { ran.push_back("from a worker"); }); }).join();
  main.post([&] { ran.push_back("posted"); });
  ASSERT_TRUE(runEventsUntil([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"posted", "from a worker", "delayed"}));
  EXPECT_GE(waited, 300ms);
}

TEST_F(QtMainActorTest, TaskHopsBackToTheGuiThread) {
  QtMainActor main;
  WorkerPool pool(2);
  bool workerStageOffMain = false;
  // The coroutine reaches its captures through this lambda object, so the lambda needs a name that
  // outlives the task; a temporary would leave them dangling after the first hop.
  auto flow = [&]() -> Task<int> {
    co_await resumeOn(pool);
    workerStageOffMain = !main.isCurrent() && pool.isCurrent();
    co_await resumeOn(main);
    // The result doubles as the check: 42 comes back only if the second hop landed on the main
    // actor.
    co_return main.isCurrent() ? 42 : -1;
  };
  std::optional<int> result;
  detach(flow(), main, [&](Outcome<int> outcome) { result = outcome.value(); });
  ASSERT_TRUE(runEventsUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, 42);
  EXPECT_TRUE(workerStageOffMain);
}

// A closed actor runs nothing more: neither what waits in the queue or on a timer, nor what is
// posted later from any thread.
TEST_F(QtMainActorTest, AClosedActorRunsNothingPostedBeforeOrAfter) {
  QtMainActor main;
  bool ran = false;
  bool marker = false;
  main.post([&] { ran = true; });
  (void)main.postAfter(1ms, [&] { ran = true; });
  main.close();
  std::thread([&] { main.post([&] { ran = true; }); }).join();
  main.post([&] { ran = true; });
  // Something that does run on the loop meanwhile, after the timer was due.
  QTimer::singleShot(20ms, [&] { marker = true; });
  ASSERT_TRUE(runEventsUntil([&] { return marker; }));
  // One more pass over the queue, so that a job still waiting behind the marker would show.
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(main.isClosed());
}
