/*
 * Checks how a job's phase, counts and failed paths turn into a progress fraction, a retry
 * permission and a path to reveal. One table drives the three results, so each row must state a
 * consistent job.
 */
#include <gtest/gtest.h>

#include "Engine/Export/PreviewProxyJobStatus.h"

namespace tamrin {
namespace {

using Phase = PreviewProxyJobStatus::Phase;

TEST(PreviewProxyJobStatus, ProgressRetryAndReveal) {
  struct Case {
    Phase phase;
    std::int64_t completed, total;
    std::vector<std::filesystem::path> failed;
    std::optional<double> progress;
    bool canRetry;
  };
  // Progress is completed over total, capped at 1, so 1 of 4 gives 0.25 and 6 of 4 gives 1.0. A
  // zero total gives no value, which avoids a division by zero. A failed job with 3 of 5 reports
  // 1.0, and it can be retried when it lists a failed path.
  const std::vector<Case> cases = {
      {Phase::completed, 0, 0, {}, std::nullopt, false},
      {Phase::failed, 0, 0, {"/a.mov"}, std::nullopt, true},
      {Phase::failed, 3, 5, {"/a.mov"}, 1.0, true},
      {Phase::failed, 3, 5, {}, 1.0, false},
      {Phase::building, 1, 4, {}, 0.25, false},
      {Phase::building, 6, 4, {}, 1.0, false},
      {Phase::analyzing, 0, 3, {}, 0.0, false},
  };
  for (const auto& c : cases) {
    const PreviewProxyJobStatus status{c.phase, c.completed, c.total, std::nullopt, c.failed};
    EXPECT_EQ(status.progress(), c.progress) << c.completed << "/" << c.total;
    EXPECT_EQ(status.canRetry(), c.canRetry);
    EXPECT_EQ(status.revealURL(), c.failed.empty() ? std::nullopt : std::optional(c.failed.front()));
  }
}

}  // namespace
}  // namespace tamrin
