// How long a backward run's playhead may stand for late frames: a tenth of the run so far,
// counted over at least its first 8 s, the wait for its first frames included.
#include <gtest/gtest.h>

#include <vector>

#include "Platform/Media/StandingAllowance.h"

namespace platform {
namespace {

using std::chrono::milliseconds;

struct Step {
  int atMs;     // since the run began
  bool moving;  // the playhead, as the presenter notes it then
  bool allows;  // whether it may stand at that moment
};

TEST(StandingAllowance, APlayheadStandsForATenthOfTheRunAtMost) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"a first window awaited 0.5 s, then one stand of 0.25 s",
       {{0, false, true}, {500, true, true}, {2000, false, true}, {2250, true, true}}},
      {"stands that add up past 0.8 s within the first 8 s",
       {{0, true, true}, {1000, false, true}, {1500, true, true}, {3000, false, true}, {3290, false, true},
        {3310, false, false}, {3400, true, false}}},
      {"past 8 s the share grows with the run",
       {{0, true, true}, {1000, false, true}, {1800, true, false}, {12000, false, true}, {12350, false, true},
        {12450, false, false}}},
      {"a machine that cannot keep up stands at every window",
       {{0, true, true}, {100, false, true}, {600, true, true}, {700, false, true}, {990, false, true},
        {1010, false, false}, {1100, true, false}, {1200, false, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StandingAllowance allowance;
    const Clock::TimePoint began{std::chrono::seconds(100)};
    for (const auto& step : c.steps) {
      const auto now = began + milliseconds(step.atMs);
      allowance.note(step.moving, now);
      EXPECT_EQ(allowance.allows(now), step.allows) << "at " << step.atMs << " ms";
    }
  }
}

}  // namespace
}  // namespace platform
