// The create-vizi rules without a view: which clips each mode uses, the lengths handed to the
// builders and to the music-section suggestion, and the wording of lengths.
#include <gtest/gtest.h>

#include "Engine/Timeline/TimelineFixtures.h"
#include "UI/Panels/CreateViziMaths.h"

namespace tamrin::test {
namespace {

namespace M = CreateViziMaths;
using Mode = M::FirstCutMode;
using Length = M::TargetLength;

// Every clip starts at zero, so these clips overlap when put together; the expected totals below
// are sums of durations, not a span on the timeline.
VideoClip seconds(double length) {
  return clipAt(platform::kCMTimeZero, platform::CMTimeMakeWithSeconds(length, 600));
}
// Retimed without the source duration its speed consumes: not usable footage.
VideoClip brokenSpeed() {
  VideoClip clip = seconds(10);
  clip.speed = SpeedSpec(2.0);
  return clip;
}
// Reduces clips to their identifiers, so an expectation compares which clips were chosen and in
// what order.
std::vector<platform::UUID> ids(const std::vector<VideoClip>& clips) {
  std::vector<platform::UUID> made;
  for (const auto& clip : clips) made.push_back(clip.id);
  return made;
}

TEST(CreateViziMaths, OrderedModesFollowTheUserAndAutoFollowsTheTimeline) {
  const std::vector<VideoClip> track = {seconds(1), seconds(2), seconds(3)};
  const auto& a = track[0].id;
  const auto& b = track[1].id;
  const auto gone = platform::UUID::random();
  // Selected in the reverse of track order, with an identifier that is on no track. The unknown
  // one is dropped in every mode, and the third clip stays out because it was not selected.
  const std::vector<platform::UUID> selection = {b, gone, a};
  for (const auto mode : {Mode::manual, Mode::highlights})
    EXPECT_EQ(ids(M::chosenClips(selection, track, M::respectsUserOrder(mode))), (std::vector{b, a}));
  EXPECT_EQ(ids(M::chosenClips(selection, track, M::respectsUserOrder(Mode::automatic))), (std::vector{a, b}));
}

TEST(CreateViziMaths, AutomaticLengthsCapOnlyTheAutoVizi) {
  const std::vector<VideoClip> short45 = {seconds(20), seconds(25)};
  const std::vector<VideoClip> long95 = {seconds(45), seconds(50)};
  // The plain sum, 45 + 50 = 95, has no cap. The guided length limits it to 60, while 20 + 25 = 45
  // lies below the limit and passes unchanged.
  EXPECT_DOUBLE_EQ(*M::automaticTargetSeconds(long95), 95);
  EXPECT_DOUBLE_EQ(*M::guidedAutoTargetSeconds(Length::automatic, long95, 600), 60);
  EXPECT_DOUBLE_EQ(*M::guidedAutoTargetSeconds(Length::automatic, short45, 600), 45);
  EXPECT_EQ(M::autoLengthPreview(Mode::automatic, long95, 600), "Auto ≈ 1m 00s");
  EXPECT_EQ(M::autoLengthPreview(Mode::highlights, long95, 600), "Auto ≈ 1m 35s");
  EXPECT_EQ(M::autoLengthPreview(Mode::automatic, short45, 600), "Auto ≈ 45s");
  // A fixed length never looks at the footage, even broken or shorter footage.
  EXPECT_DOUBLE_EQ(*M::guidedAutoTargetSeconds(Length::s30, {brokenSpeed()}, 600), 30);
  EXPECT_DOUBLE_EQ(*M::musicSuggestionTargetSeconds(Mode::highlights, Length::s60, {seconds(1)}, 600), 60);
  // Manual order ignores the chosen 15 seconds and suggests music for the whole 95 seconds of
  // footage.
  EXPECT_DOUBLE_EQ(*M::musicSuggestionTargetSeconds(Mode::manual, Length::s15, long95, 600), 95);
  EXPECT_DOUBLE_EQ(*M::musicSuggestionTargetSeconds(Mode::automatic, Length::automatic, long95, 600), 60);
}

TEST(CreateViziMaths, UnusableFootageGivesNoLengthAndAZeroSuggestion) {
  // One unusable clip spoils the whole choice, even beside a good one of 5 seconds, and an empty
  // choice is treated the same way.
  const std::vector<std::vector<VideoClip>> cases = {{seconds(5), brokenSpeed()}, {}};
  for (const auto& chosen : cases) {
    EXPECT_FALSE(M::automaticTargetSeconds(chosen));
    EXPECT_FALSE(M::guidedAutoTargetSeconds(Length::automatic, chosen, 600));
    for (const auto mode : {Mode::automatic, Mode::highlights})
      EXPECT_EQ(M::autoLengthPreview(mode, chosen, 600), "Couldn't generate a vizi from these clips");
    const auto target = M::musicSuggestionTargetSeconds(Mode::automatic, Length::automatic, chosen, 600);
    EXPECT_FALSE(target);
    // A missing target becomes a zero time rather than an invalid one, so the result can still be
    // compared; the negative target below gives zero too.
    EXPECT_EQ(platform::CMTimeCompare(M::musicSuggestionTargetDuration(target, 600), platform::kCMTimeZero), 0);
  }
  EXPECT_EQ(platform::CMTimeCompare(M::musicSuggestionTargetDuration(-3.0, 600), platform::kCMTimeZero), 0);
}

TEST(CreateViziMaths, LengthsReadInWholeSecondsAndMinutes) {
  // Rounds to the nearest second before splitting off minutes, so 59.5 becomes 1m 00s and never
  // 60s. Minutes run past an hour without an hours part.
  const std::pair<double, const char*> approximate[] = {
      {0.4, "0s"}, {59.4, "59s"}, {59.5, "1m 00s"}, {125, "2m 05s"}, {3600, "60m 00s"}};
  for (const auto& [value, text] : approximate) EXPECT_EQ(M::formatApproxDuration(value), text) << value;
  // Timecodes drop the fraction instead of rounding, so 75.9 seconds reads 1:15. Negative and
  // invalid times read as zero, and 3725 seconds is 62 minutes and 5 seconds.
  const std::pair<platform::CMTime, const char*> timecodes[] = {
      {platform::CMTimeMakeWithSeconds(75.9, 600), "1:15"},
      {platform::CMTimeMakeWithSeconds(-2, 600), "0:00"},
      {platform::kCMTimeInvalid, "0:00"},
      {platform::CMTimeMakeWithSeconds(3725, 600), "62:05"}};
  for (const auto& [time, text] : timecodes) EXPECT_EQ(M::timecode(time), text);
}

TEST(CreateViziMaths, RawValuesRoundTripAndStrangersAreRefused) {
  for (const auto mode : M::allFirstCutModes) EXPECT_EQ(M::firstCutMode(M::rawValue(mode)), mode);
  for (const auto length : M::allTargetLengths) EXPECT_EQ(M::targetLength(M::rawValue(length)), length);
  // Fixed values are checked besides the round trip, which would still pass if both directions
  // changed together.
  EXPECT_EQ(M::rawValue(Mode::automatic), "auto");
  EXPECT_EQ(M::rawValue(Length::s60), 3);
  // The lookup is case-sensitive: "auto" is accepted and "Auto" is not.
  EXPECT_FALSE(M::firstCutMode("Auto"));
  EXPECT_FALSE(M::targetLength(4));
  EXPECT_EQ(M::displayName(Mode::manual), "Manual Order");
  EXPECT_EQ(M::displayName(Length::s15), "15s");
}

}  // namespace
}  // namespace tamrin::test
