/*
 * Drives the worker pool, the serial executor and the dispatch queue with real threads, checking
 * coverage, ordering, error passing, thread names and shutdown. Jobs report back through atomics,
 * promises and captured locals, so a test waits for its jobs, by future, sync, polling or
 * destructor, before it reads those locals. Gates made from promises hold a job still while
 * outstanding work is counted. Those counts span the whole process, so a test compares them with a
 * baseline or first waits for zero.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Concurrency/DispatchQueue.h"
#include "Platform/Concurrency/SerialExecutor.h"
#include "Platform/Concurrency/WorkerPool.h"

using platform::DispatchQueue;
using platform::SerialExecutor;
using platform::WorkerPool;

TEST(WorkerPool, ParallelForCoversEveryIndexExactlyOnce) {
  struct Case {
    std::size_t begin, end, minimumChunk;
  };
  WorkerPool pool(4);
  // The ranges are empty, one index long, shorter than their minimum chunk (7 indices against
  // 100), offset from zero, and long with a larger minimum.
  for (const Case& c : {Case{0, 0, 1}, Case{5, 6, 1}, Case{0, 7, 100}, Case{3, 1083, 1},
                        Case{0, 4096, 64}}) {
    // One slot more than the range needs, so a write at index end shows up as a hit where 0 is
    // expected.
    std::vector<std::atomic<int>> hits(c.end + 1);
    std::atomic<std::size_t> smallestChunk{SIZE_MAX};
    std::atomic<int> chunks{0};
    pool.parallelFor(c.begin, c.end, c.minimumChunk, [&](std::size_t from, std::size_t to) {
      ASSERT_LT(from, to);
      ++chunks;
      // The chunk that reaches the end takes what is left over and may be shorter than the
      // minimum, so it is not measured.
      if (to != c.end) {
        std::size_t seen = smallestChunk.load();
        // A failed exchange reloads seen, so the loop ends once this size is stored or another
        // thread has stored one at least as small.
        while (to - from < seen && !smallestChunk.compare_exchange_weak(seen, to - from)) {
        }
      }
      for (std::size_t i = from; i < to; ++i) ++hits[i];
    });
    for (std::size_t i = 0; i <= c.end; ++i) {
      const int expected = (i >= c.begin && i < c.end) ? 1 : 0;
      ASSERT_EQ(hits[i].load(), expected) << "index " << i << " of [" << c.begin << ", " << c.end << ")";
    }
    if (smallestChunk.load() != SIZE_MAX) {
      EXPECT_GE(smallestChunk.load(), c.minimumChunk);
    }
    if (c.end - c.begin > 1000) {
      EXPECT_GT(chunks.load(), 1) << "a long range is split";
    }
  }
}

TEST(WorkerPool, ParallelForRethrowsAChunkFailure) {
  WorkerPool pool(3);
  EXPECT_THROW(pool.parallelFor(0, 100, 1,
                                [](std::size_t from, std::size_t to) {
                                  // Index 50 lies in exactly one chunk however the range is cut,
                                  // so one chunk throws.
                                  if (from <= 50 && 50 < to) throw std::runtime_error("bad row");
                                }),
               std::runtime_error);
}

TEST(WorkerPool, NestedParallelForFinishesWhenEveryWorkerIsBusy) {
  WorkerPool pool(2);
  std::atomic<int> rows{0};
  std::vector<std::future<void>> outer;
  // Four jobs on two workers: both workers can be inside parallelFor at once with no third to
  // help, so a caller that merely waited for others to take its chunks would hang here.
  for (int i = 0; i < 4; ++i) {
    auto done = std::make_shared<std::promise<void>>();
    outer.push_back(done->get_future());
    // The job holds a share of the promise, which therefore outlives the loop pass that made it.
    pool.post([&, done] {
      EXPECT_TRUE(pool.isCurrent());
      pool.parallelFor(0, 1000, 1, [&](std::size_t from, std::size_t to) {
        rows += static_cast<int>(to - from);
      });
      done->set_value();
    });
  }
  // Waits for all four jobs before rows is read: 4 times 1000 indices make 4000.
  for (auto& f : outer) f.get();
  EXPECT_EQ(rows.load(), 4000);
  EXPECT_FALSE(pool.isCurrent());
}

// Waiting for background work to settle must see jobs on private pools too, or a job finishing
// later hops back to a main actor that is gone.
TEST(WorkerPool, EveryPoolCountsTowardsTheProcesssOutstandingWork) {
  const std::size_t before = WorkerPool::outstandingInEveryPool();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> ran{false};
  {
    // With a single worker the first job blocks the pool and the second stays queued, so the count
    // of 2 covers both running and waiting work.
    WorkerPool pool(1);
    pool.post([released, &ran] {
      released.wait();
      ran = true;
    });
    pool.post([] {});
    EXPECT_EQ(WorkerPool::outstandingInEveryPool(), before + 2);
    // Must come before the block ends: the destructor waits for the running job, which waits for
    // this.
    release.set_value();
  }  // the destructor lets the running job end
  EXPECT_TRUE(ran);
  EXPECT_EQ(WorkerPool::outstandingInEveryPool(), before);
}

TEST(SerialExecutor, RunsOneJobAtATimeInPostingOrderPerProducer) {
  WorkerPool pool(4);
  SerialExecutor serial(pool);
  constexpr int kProducers = 4, kJobs = 500;
  // One list per producer, because order is promised within one producer's jobs, while jobs of
  // different producers may interleave.
  std::vector<std::vector<int>> seen(kProducers);
  std::atomic<int> inFlight{0}, overlaps{0}, notCurrent{0}, finished{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int j = 0; j < kJobs; ++j) {
        serial.post([&, p, j] {
          // The increment gives 1 when no other job is inside; a higher number means two jobs
          // overlapped.
          if (++inFlight != 1) ++overlaps;
          if (!serial.isCurrent()) ++notCurrent;
          seen[p].push_back(j);  // unguarded on purpose: the executor is the guard
          --inFlight;
          ++finished;
        });
      }
    });
  }
  // After the joins all 2000 jobs are posted but not necessarily run, hence the wait on finished
  // that follows.
  for (auto& t : producers) t.join();
  while (finished.load() < kProducers * kJobs) std::this_thread::yield();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(notCurrent.load(), 0);
  for (const auto& jobs : seen) {
    ASSERT_EQ(jobs.size(), static_cast<std::size_t>(kJobs));
    EXPECT_TRUE(std::is_sorted(jobs.begin(), jobs.end()));
  }
  EXPECT_FALSE(serial.isCurrent());
}

TEST(WorkerPool, ALabelledPoolNamesItsThreadsAfterTheLabelsEnd) {
  std::string name;
  {
    WorkerPool pool(2, "com.velka.tamrin.import.remux");
    EXPECT_EQ(pool.label(), "com.velka.tamrin.import.remux");
    std::promise<std::string> seen;
    pool.post([&] {
      // Room for 15 characters and the terminator, the Linux limit for thread names. The label's
      // last 15 characters are "in.import.remux".
      char buffer[16] = {};
      pthread_getname_np(pthread_self(), buffer, sizeof buffer);
      seen.set_value(buffer);
    });
    name = seen.get_future().get();
  }
  EXPECT_EQ(name, "in.import.remux");
  EXPECT_EQ(WorkerPool(1).label(), "");
}

TEST(DispatchQueue, RunsInOrderOnItsOwnLabelledThread) {
  DispatchQueue queue("tamrin.export.video");
  std::vector<int> order;
  std::thread::id first, second;
  queue.post([&] {
    first = std::this_thread::get_id();
    order.push_back(1);
  });
  std::string label;
  // sync returns after the job posted before it has run, so first and order can be read here
  // without a lock.
  queue.sync([&] {
    second = std::this_thread::get_id();
    order.push_back(2);
    label = std::string(DispatchQueue::currentLabel());
    queue.sync([&] { order.push_back(3); });  // inline: no self-deadlock
  });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(first, second);
  EXPECT_NE(first, std::this_thread::get_id());
  EXPECT_EQ(label, "tamrin.export.video");
  EXPECT_EQ(DispatchQueue::currentLabel(), "");
  EXPECT_THROW(queue.sync([] { throw std::runtime_error("encoder failed"); }), std::runtime_error);
  EXPECT_NO_THROW(queue.sync([] {})) << "a failed job leaves the queue working";
}

// A writer's input holds its queue; when the input's last owner lets go inside a job on that
// queue, the queue is destroyed on its own thread. It cannot join itself: it ends once the jobs
// queued behind have run.
TEST(DispatchQueue, AQueueReleasedByItsOwnJobFinishesWhatIsQueued) {
  std::atomic<int> ran{0};
  std::promise<void> go, done;
  const std::shared_future<void> started = go.get_future();
  auto queue = std::make_shared<DispatchQueue>("tamrin.proxy.transcode.video");
  // Taken before the pointer moves into the job, after which queue is empty. The reference stays
  // usable until the job resets last, and that waits for go.
  DispatchQueue& posting = *queue;
  posting.post([&ran, started, last = std::move(queue)]() mutable {
    started.wait();
    last.reset();  // the last owner, on the queue's own thread
    ++ran;
  });
  posting.post([&] {
    ++ran;
    done.set_value();
  });
  go.set_value();
  // The second job signals after its own increment and runs behind the first on the same thread,
  // so both increments are visible by now.
  done.get_future().wait();
  EXPECT_EQ(ran.load(), 2);
}

// What the quit waits for: a queue's jobs count from posting until each has ended, also on a queue
// whose last owner let go of it from its own thread (which then runs on, detached).
TEST(DispatchQueue, EveryQueueCountsItsJobsUntilTheyEndEvenOnceReleased) {
  // Until `count` is reached, within a bound: a job counts until just after it has signalled.
  const auto reaches = [](std::size_t count) {
    // The bound turns a job that is never counted down into a failed test instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (DispatchQueue::outstandingInEveryQueue() != count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    return DispatchQueue::outstandingInEveryQueue() == count;
  };
  // The exact counts of 2 below hold only if no other queue has work left.
  ASSERT_TRUE(reaches(0)) << "an earlier test's queues still work";
  std::promise<void> go, released, finish;
  const std::shared_future<void> started = go.get_future();
  const std::shared_future<void> finishing = finish.get_future();
  auto queue = std::make_shared<DispatchQueue>("tamrin.proxy.transcode.video");
  DispatchQueue& posting = *queue;
  posting.post([started, finishing, &released, last = std::move(queue)]() mutable {
    started.wait();
    last.reset();
    // Signalled after the reset and before the wait on finishing, so the test can read the count
    // while the owner is gone and the job still runs.
    released.set_value();
    finishing.wait();
  });
  posting.post([] {});
  EXPECT_EQ(DispatchQueue::outstandingInEveryQueue(), 2u);
  go.set_value();
  released.get_future().wait();
  EXPECT_EQ(DispatchQueue::outstandingInEveryQueue(), 2u) << "the queue is gone, its work is not";
  finish.set_value();
  EXPECT_TRUE(reaches(0));
}

TEST(DispatchQueue, DestructorRunsQueuedJobs) {
  // Declared outside the block, since jobs still write to it while the queue is being destroyed.
  std::atomic<int> ran{0};
  {
    DispatchQueue queue("tamrin.remux.audio");
    for (int i = 0; i < 100; ++i) queue.post([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 100);
}
