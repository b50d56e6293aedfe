#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "Engine/Analysis/PathReduction.h"
#include "Engine/Analysis/ReaderCancellationHandle.h"
#include "Platform/Concurrency/CancellationToken.h"

namespace tamrin {
namespace {

using StabilizationAnalyzer::ReaderCancellationHandle;
using StabilizationAnalyzer::rdpKeepIndices;
using StabilizationAnalyzer::throwIfReaderTaskCancelled;

TEST(ReaderCancellationHandle, RunsTheReadersCancelOnceWhicheverComesFirst) {
  // Installed, then cancelled twice: the action runs once.
  ReaderCancellationHandle handle;
  int runs = 0;
  handle.install([&] { ++runs; });
  EXPECT_EQ(runs, 0);
  handle.cancel();
  handle.cancel();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(handle.isCanceled());

  // Cancelled before the reader exists: installing runs the action at once and keeps nothing.
  ReaderCancellationHandle early;
  early.cancel();
  int earlyRuns = 0;
  early.install([&] { ++earlyRuns; });
  EXPECT_EQ(earlyRuns, 1);
  early.cancel();
  EXPECT_EQ(earlyRuns, 1);

  // A later install replaces the earlier action; clear drops it without uncancelling.
  ReaderCancellationHandle replaced;
  int first = 0, second = 0;
  replaced.install([&] { ++first; });
  replaced.install([&] { ++second; });
  replaced.cancel();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  ReaderCancellationHandle cleared;
  int clearedRuns = 0;
  cleared.install([&] { ++clearedRuns; });
  cleared.clear();
  cleared.cancel();
  EXPECT_EQ(clearedRuns, 0);
  EXPECT_TRUE(cleared.isCanceled());
}

TEST(ReaderCancellationHandle, TheActionRunsOutsideTheLockAndRacesEndInOneRun) {
  // An action that reaches back into the handle would deadlock if it ran under the lock.
  ReaderCancellationHandle reentrant;
  bool sawCancelled = false;
  reentrant.install([&] {
    sawCancelled = reentrant.isCanceled();
    reentrant.clear();
  });
  reentrant.cancel();
  EXPECT_TRUE(sawCancelled);

  for (int round = 0; round < 200; ++round) {
    ReaderCancellationHandle handle;
    std::atomic<int> runs{0};
    std::thread canceller([&] { handle.cancel(); });
    handle.install([&] { runs.fetch_add(1); });
    canceller.join();
    EXPECT_EQ(runs.load(), 1) << "round " << round;
  }
}

TEST(ReaderCancellationHandle, TheTaskCheckCancelsOnlyACancelledTask) {
  ReaderCancellationHandle handle;
  int runs = 0;
  handle.install([&] { ++runs; });
  EXPECT_NO_THROW(throwIfReaderTaskCancelled(false, handle));
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(handle.isCanceled());
  EXPECT_THROW(throwIfReaderTaskCancelled(true, handle), platform::CancellationError);
  EXPECT_EQ(runs, 1);

  // The handle's own mark does not make a running task fail.
  ReaderCancellationHandle marked;
  marked.cancel();
  EXPECT_NO_THROW(throwIfReaderTaskCancelled(false, marked));
}

TEST(RdpKeepIndices, KeepsTheSamplesThatLeaveTheTimeInterpolatedChord) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> t, x, y;
    double tol;
    std::vector<std::size_t> kept;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}, {}, 0.1, {}},
      {"two samples are both kept", {0, 1}, {0, 5}, {0, 5}, 0.1, {0, 1}},
      {"a straight line keeps its ends", {0, 1, 2, 3}, {0, 1, 2, 3}, {0, -2, -4, -6}, 0.1, {0, 3}},
      {"0.05 off the line goes", {0, 1, 2}, {0, 1.05, 2}, {0, 0, 0}, 0.1, {0, 2}},
      {"0.2 off the line stays", {0, 1, 2}, {0, 1.2, 2}, {0, 0, 0}, 0.1, {0, 1, 2}},
      {"exactly the tolerance goes", {0, 1, 2}, {0, 0, 0}, {0, 0.5, 0}, 0.5, {0, 2}},
      // Spatially on the segment, but early in time: the chord is interpolated by time.
      {"time matters, not only the track", {0, 0.1, 2}, {0, 1, 2}, {0, 0, 0}, 0.1, {0, 1, 2}},
      {"the larger axis decides", {0, 1, 2}, {0, 0.01, 0}, {0, -0.3, 0}, 0.1, {0, 1, 2}},
      {"equal deviations keep the first", {0, 1, 2, 3}, {0, 1, 1, 0}, {0, 0, 0, 0}, 0.5, {0, 1, 3}},
      {"zero span measures from the start", {1, 1, 1}, {0, 0.3, 0}, {0, 0, 0}, 0.1, {0, 1, 2}},
      {"a deviation that is not a number goes", {0, 1, 2}, {0, nan, 2}, {0, 0, 0}, 0.1, {0, 2}},
      {"a peak splits both halves", {0, 1, 2, 3, 4}, {0, 1, 4, 1, 0}, {0, 0, 0, 0, 0}, 0.1, {0, 1, 2, 3, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(rdpKeepIndices(c.t, c.x, c.y, c.tol), c.kept) << c.name;
}

TEST(RdpKeepIndices, AZigZagKeepsEverySample) {
  // Every split peels off one sample here: as deep as the path is long.
  const std::size_t n = 20000;
  std::vector<double> t(n), x(n), y(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    t[i] = static_cast<double>(i);
    x[i] = static_cast<double>(i) + (i % 2 ? 1.0 : 0.0);
  }
  const auto kept = rdpKeepIndices(t, x, y, 0.1);
  ASSERT_EQ(kept.size(), n);
  EXPECT_EQ(kept.front(), 0u);
  EXPECT_EQ(kept.back(), n - 1);
}

}  // namespace
}  // namespace tamrin
