/*
 * Checks the transport's state machine on its own, without a player or a clock. The static
 * stepAfter() is compared with a full table of commands and starting steps, then handle() is
 * driven on real objects to show that it stores the resulting step. The last test ties the steps
 * to their raw numbers and playback rates.
 */
#include "Playback/PlaybackShuttle.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace tamrin {
namespace {

using Step = PlaybackShuttle::Step;
using Command = PlaybackShuttle::Command;

// One row per starting step: reverse (allowed), reverse (not allowed), pause, forward, space, jump.
struct Row {
  // `next` is read by position, so its order must match the checks below: entries 0 and 1 are
  // reverse with and without permission, and 2 to 5 follow the order of `others`.
  Step from;
  std::array<Step, 6> next;
};

TEST(PlaybackShuttle, EveryCommandFromEveryStepFollowsTheTransportTable) {
  const std::vector<Row> table = {
      {Step::reverse4, {Step::reverse4, Step::paused, Step::paused, Step::forward1, Step::paused, Step::forward1}},
      {Step::reverse2, {Step::reverse4, Step::paused, Step::paused, Step::forward1, Step::paused, Step::forward1}},
      {Step::reverse1, {Step::reverse2, Step::paused, Step::paused, Step::forward1, Step::paused, Step::forward1}},
      {Step::paused, {Step::reverse1, Step::paused, Step::paused, Step::forward1, Step::forward1, Step::paused}},
      {Step::forward1, {Step::reverse1, Step::paused, Step::paused, Step::forward2, Step::paused, Step::forward1}},
      {Step::forward2, {Step::reverse1, Step::paused, Step::paused, Step::forward4, Step::paused, Step::forward1}},
      {Step::forward4, {Step::reverse1, Step::paused, Step::paused, Step::forward4, Step::paused, Step::forward1}},
  };
  // Guards against a step being added without a row here; the loop alone would pass over it.
  ASSERT_EQ(table.size(), PlaybackShuttle::allSteps.size());
  for (const auto& row : table) {
    SCOPED_TRACE(static_cast<int>(row.from));
    EXPECT_EQ(PlaybackShuttle::stepAfter(Command::reverse, row.from, true), row.next[0]);
    EXPECT_EQ(PlaybackShuttle::stepAfter(Command::reverse, row.from, false), row.next[1]);
    const std::array<Command, 4> others = {Command::pause, Command::forward, Command::space, Command::playheadJump};
    // The offset of 2 skips the two reverse columns: pause, at index 0, reads next[2], and the
    // jump, at index 3, reads next[5].
    for (std::size_t i = 0; i < others.size(); ++i) {
      // Whether the item may play backwards matters only to the reverse command.
      EXPECT_EQ(PlaybackShuttle::stepAfter(others[i], row.from, true), row.next[i + 2]);
      EXPECT_EQ(PlaybackShuttle::stepAfter(others[i], row.from, false), row.next[i + 2]);
    }
  }
}

TEST(PlaybackShuttle, RepeatedForwardFromPausedCapsAtFourTimes) {
  PlaybackShuttle shuttle;
  EXPECT_FALSE(shuttle.isMoving());
  EXPECT_EQ(shuttle.rate(), 0.0f);
  std::vector<Step> seen;
  for (int i = 0; i < 4; ++i) {
    shuttle.handle(Command::forward, true);
    seen.push_back(shuttle.step);
  }
  EXPECT_EQ(seen, (std::vector<Step>{Step::forward1, Step::forward2, Step::forward4, Step::forward4}));
  EXPECT_EQ(shuttle.rate(), 4.0f);
  EXPECT_TRUE(shuttle.isMoving());

  // A jump of the playhead during a 4x backward run does not stop it but turns it into normal
  // forward play.
  PlaybackShuttle reversing(Step::reverse4);
  reversing.handle(Command::playheadJump, true);
  EXPECT_EQ(reversing, PlaybackShuttle(Step::forward1));
}

TEST(PlaybackShuttle, StepsComeOnlyFromTheSevenRawValues) {
  // The gaps matter as much as the hits: 3 lies between two valid speeds and must give nothing,
  // not the nearest step.
  const std::map<int, std::optional<Step>> cases = {
      {-4, Step::reverse4}, {-3, std::nullopt}, {-2, Step::reverse2}, {0, Step::paused},
      {3, std::nullopt},    {4, Step::forward4}, {5, std::nullopt},   {8, std::nullopt}};
  for (const auto& [raw, expected] : cases) EXPECT_EQ(PlaybackShuttle::stepFromRawValue(raw), expected) << raw;
  for (Step step : PlaybackShuttle::allSteps) {
    EXPECT_EQ(PlaybackShuttle::stepFromRawValue(static_cast<int>(step)), step);
    // The raw value is the rate itself, sign included: reverse4 is -4 and plays at -4.0.
    EXPECT_EQ(PlaybackShuttle::rateOf(step), static_cast<float>(static_cast<int>(step)));
  }
}

}  // namespace
}  // namespace tamrin
