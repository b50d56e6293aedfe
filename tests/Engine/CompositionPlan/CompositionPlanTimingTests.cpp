/*
 * Checks the timing queries that answer without a full plan (composed duration, spans, relative
 * times, the clip visible at a moment) and requires them to agree with the plan where both give an
 * answer. They rest on the effective transitions: a clip's composed start is its timeline start
 * less the overlaps before it. Duration keys are checked to change with what sets the length and
 * to ignore the rest. The last tests cover audio, where volume keyframes and fades become a list
 * of ramps on the composed timeline.
 */
#include <gtest/gtest.h>

#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/Document/VideoProject.h"
#include "PlanFixtures.h"

namespace tamrin {
namespace {

using namespace test;
using platform::CMTime;
using platform::CMTimeMake;
using platform::CMTimeRange;
using platform::CMTimeRangeMake;
using platform::kCMTimeZero;
using Plan = CompositionPlan;

// The result has one entry per clip, the overlap with the clip after it, so the last entry is zero
// even when that clip asks for a transition.
TEST(CompositionPlanTiming, EffectiveTransitionsFitTheClipsAroundThem) {
  struct Case {
    const char* name;
    VideoProject project;
    std::vector<CMTime> expected;
  };
  auto gap = withTransitions({2000, 2000}, 500);
  // A gap of a single millisecond, 2001 instead of 2000, is enough to cancel the transition.
  gap.tracks[0].clips[1].timelineStart = CodableCMTime(CMTimeMake(2001, 1000));
  auto disabled = withTransitions({2000, 2000}, 500);
  disabled.tracks[0].clips[1].isEnabled = false;
  auto uneven = adjacentClips({2000, 1000});
  // Asks for 3 s between clips of 2 s and 1 s; the overlap can't exceed the shorter one, so 1 s is
  // left.
  uneven.tracks[0].clips[0].transitionToNext = CodableCMTime(sec(3));
  const std::vector<Case> cases = {
      {"one clip", withTransitions({2000}, 500), {kCMTimeZero}},
      {"abutting", withTransitions({2000, 2000}, 500), {ms(500), kCMTimeZero}},
      {"a gap", gap, {kCMTimeZero, kCMTimeZero}},
      {"disabled", disabled, {kCMTimeZero, kCMTimeZero}},
      {"longer than the shorter clip", uneven, {sec(1), kCMTimeZero}},
      {"three asking 1.5 s", withTransitions({2000, 2000, 2000}, 1500), {ms(1500), ms(500), kCMTimeZero}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Plan::effectiveTransitions(c.project.tracks[0].clips), c.expected) << c.name;
    // The key holds its own reduced copy of the clips. The same function must give the same answer
    // on it, or a duration worked out from a key would differ from the project's.
    const Plan::DurationKey key(c.project);
    EXPECT_EQ(Plan::effectiveTransitions(key.videoTracks[0].clips), c.expected) << c.name;
    // The timing queries agree with the layout, whichever flag it is made with.
    EXPECT_EQ(Plan::composedDuration(c.project), Plan::make(c.project, false).duration) << c.name;
    // The flag decides whether cuts are kept between instructions, so it must not affect the
    // length.
    EXPECT_EQ(Plan::composedDuration(c.project), Plan::make(c.project, true).duration) << c.name;
  }
  // The first overlap takes 1500 ms of the middle clip and leaves 500 ms for the second: 6000 −
  // 1500 − 500 = 4000 ms.
  EXPECT_EQ(Plan::composedDuration(withTransitions({2000, 2000, 2000}, 1500)), sec(4));
}

TEST(CompositionPlanTiming, DurationKeysFollowOnlyWhatDecidesTheDuration) {
  auto project = adjacentClips({2000});
  project.tracks.push_back(trackOf(VideoTrack::Kind::audio, {clipAt(sec(0), sec(1))}));
  project.titles.push_back(Title(platform::UUID::random(), "Hi", sec(0), sec(1)));
  auto graded = project;
  // Exposure and title text change the picture but not the length, so the keys must stay equal; a
  // key that included them would change on edits that leave the duration alone.
  graded.tracks[0].clips[0].color().grade.exposureEV = 1;
  graded.titles[0].text = "Other";
  EXPECT_EQ(Plan::DurationKey(project), Plan::DurationKey(graded));
  auto longer = project;
  longer.titles[0].duration = CodableCMTime(sec(5));
  EXPECT_NE(Plan::DurationKey(project), Plan::DurationKey(longer));
  // The longest item wins: the title's 5 s against 2 s of video and 1 s of audio.
  EXPECT_EQ(Plan::composedDuration(longer), sec(5));

  // The last clip of a video track counts even when disabled; a disabled audio clip does not.
  auto disabled = adjacentClips({3000});
  disabled.tracks[0].clips[0].isEnabled = false;
  // The disabled audio clip would reach 8 s, so the expected 3 s can come only from the disabled
  // video clip.
  disabled.tracks.push_back(trackOf(VideoTrack::Kind::audio, {clipAt(sec(0), sec(8))}));
  disabled.tracks[1].clips[0].isEnabled = false;
  EXPECT_EQ(Plan::composedDuration(disabled), sec(3));
}

TEST(CompositionPlanTiming, TheProgressBarNeverSetsTheLength) {
  // 5 s + 5 s with a 0.5 s dissolve: the reel is 9.5 s, while the timeline (and a bar switched on
  // over it) reaches 10 s.
  const auto reel = withTransitions({5000, 5000}, 500);
  // Copies the reel and adds a sticker with the reserved ID. That ID is what marks it as the
  // progress bar; the same kind of sticker with a random ID counts as an ordinary one below.
  const auto barOf = [&](CMTime duration) {
    auto project = reel;
    project.stickers.push_back(Sticker(ProgressOverlay::synthesizedStickerID(), MediaReference(), kCMTimeZero,
                                       duration));
    return project;
  };
  auto twice = barOf(sec(10));
  // Two stickers now share the reserved ID, so both have to be left out, not just the first one
  // found.
  twice.stickers.push_back(twice.stickers[0]);
  struct Case {
    const char* name;
    VideoProject project;
  };
  const std::vector<Case> cases = {
      {"no bar", reel},
      {"a bar over the timeline", barOf(sec(10))},
      {"a bar trimmed inside the reel", barOf(sec(9))},
      {"a bar left long by later edits", barOf(sec(30))},
      {"two bars from a document", twice},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Plan::composedDuration(c.project), ms(9500)) << c.name;
    EXPECT_EQ(Plan::make(c.project, false).duration, ms(9500)) << c.name;
    EXPECT_EQ(Plan::make(c.project, true).duration, ms(9500)) << c.name;
  }
  // The bar must be absent from the key too, so that switching it on does not look like a change
  // of length.
  EXPECT_EQ(Plan::DurationKey(barOf(sec(10))), Plan::DurationKey(reel));
  // Any other sticker still lengthens the reel.
  auto sticker = reel;
  // It runs to 12 s, past the reel's 9.5 s, and so sets the duration.
  sticker.stickers.push_back(Sticker(platform::UUID::random(), MediaReference(), kCMTimeZero, sec(12)));
  EXPECT_EQ(Plan::composedDuration(sticker), sec(12));
  EXPECT_EQ(Plan::make(sticker, false).duration, sec(12));
}

TEST(CompositionPlanTiming, SpansAndRelativeTimesOfClips) {
  auto project = withTransitions({2000, 2000}, 500);
  // Added before the references below are taken, because growing the track list may move its
  // elements and leave earlier references dangling.
  project.tracks.push_back(trackOf(VideoTrack::Kind::audio, {clipAt(sec(1), sec(2))}));
  const auto& second = project.tracks[0].clips[1];
  const auto& audio = project.tracks[1].clips[0];
  // The second clip sits at 2000 ms on the timeline but starts at 2000 − 500 = 1500 ms in the
  // composition, with its full length.
  EXPECT_EQ(Plan::composedSpan(second.id, project), CMTimeRangeMake(ms(1500), sec(2)));
  // The composed span has no answer for a clip on an audio track; the placed span does, and gives
  // its timeline position.
  EXPECT_FALSE(Plan::composedSpan(audio.id, project));
  EXPECT_EQ(Plan::placedSpan(audio, project), CMTimeRangeMake(sec(1), sec(2)));

  // Composed time less composed start: 3500 − 1500 = 2000 ms, exactly the clip's length.
  EXPECT_EQ(Plan::relativeTime(ms(3500), second, project), sec(2));  // the end is accepted
  // One microsecond past the end is already outside, so the comparison must not round to
  // milliseconds.
  EXPECT_FALSE(Plan::relativeTime(CMTimeMake(3'500'001, 1'000'000), second, project));
  EXPECT_FALSE(Plan::relativeTime(platform::kCMTimeInvalid, second, project));
  EXPECT_EQ(Plan::relativeTime(sec(2), second, project), ms(500));

  const auto over = CMTimeRangeMake(sec(1), sec(2));
  // 500 ms lies before the range's start at 1 s, so the result is held at zero instead of going
  // negative.
  EXPECT_EQ(Plan::clampedRelativeTime(ms(500), over, sec(2)), kCMTimeZero);
  // 9 − 1 = 8 s, limited to the 2 s given as the last argument. With an invalid limit, as in the
  // next line, the 8 s pass through even though the range is 2 s long.
  EXPECT_EQ(Plan::clampedRelativeTime(sec(9), over, sec(2)), sec(2));
  EXPECT_EQ(Plan::clampedRelativeTime(sec(9), over, platform::kCMTimeInvalid), sec(8));

  const auto spans = Plan::placedSpans(project.tracks[0]);
  ASSERT_EQ(spans.size(), 2u);
  // Solo is the part outside the overlap from 1500 to 2000 ms, which leaves 1500 ms of either
  // clip.
  EXPECT_EQ(spans[0].solo, CMTimeRangeMake(kCMTimeZero, ms(1500)));
  EXPECT_EQ(spans[1].solo, CMTimeRangeMake(sec(2), ms(1500)));
}

TEST(CompositionPlanTiming, TheSoleVisibleClip) {
  auto project = withTransitions({2000, 2000}, 500);
  // This clip does not abut the second, so no transition forms there, but the earlier overlap
  // still moves it: it runs from 4.5 to 5.5 s in composed time.
  project.tracks[0].clips.push_back(clipAt(sec(5), sec(1)));
  auto overlay = trackOf(VideoTrack::Kind::video, {clipAt(ms(5500), sec(2))}, true);
  project.tracks.push_back(overlay);
  const auto& clips = project.tracks[0].clips;
  struct Case {
    CMTime time;
    std::optional<platform::UUID> expected;
  };
  // Times are composed, not timeline, times. The transition covers 1500 ms up to but not including
  // 2000 ms, and the second clip ends at 3500 ms.
  const std::vector<Case> cases = {
      {ms(100), clips[0].id},
      {ms(1700), std::nullopt},  // in the transition
      {ms(2000), clips[1].id},   // the composed start of the solo part
      {ms(3800), std::nullopt},  // a gap
      {ms(4600), clips[2].id},   // the third clip starts at 5 s − 0.5 s
      {ms(5600), std::nullopt},  // the overlay covers it
  };
  for (const auto& c : cases) EXPECT_EQ(Plan::soleVisibleClip(c.time, project), c.expected) << c.time.seconds();
  project.tracks[1].isHidden = true;
  EXPECT_EQ(Plan::soleVisibleClip(ms(5400), project), clips[2].id);
}

TEST(CompositionPlanTiming, UniqueSortedTimesKeepTheFirstOfEqualTimes) {
  // 4/2 equals the 2 s listed first, so one of them is dropped.
  const auto sorted = Plan::uniqueSortedTimes({sec(2), sec(1), CMTimeMake(4, 2), ms(500)});
  EXPECT_EQ(sorted, (std::vector<CMTime>{ms(500), sec(1), sec(2)}));
  // The two equal times can be told apart only by timescale; a 1 shows that the earlier entry was
  // kept, not the 4/2.
  EXPECT_EQ(sorted[2].timescale, 1);
  EXPECT_TRUE(Plan::uniqueSortedTimes({}).empty());
}

// Volume ramps ---------------------------------------------------------------------------------

KeyframeTrack<double> keys(std::vector<Keyframe<double>> list) { return KeyframeTrack<double>(std::move(list)); }
// Linear by default, so a test names an easing only where a curve matters.
Keyframe<double> key(CMTime time, double value, KeyframeEasing easing = KeyframeEasing::linear) {
  return Keyframe<double>(time, value, easing);
}
Plan::VolumeRamp ramp(float from, float to, CMTime start, CMTime duration) {
  return {from, to, CMTimeRangeMake(start, duration)};
}

TEST(CompositionPlanVolumeRamps, KeyframesBecomeLinearRampsSteppedWhereTheyCurve) {
  // Keyframe times count from the start of the clip, while ramps are placed in the composition. A
  // non-zero start makes a missing offset show.
  const CMTime at = sec(10);
  EXPECT_EQ(Plan::volumeRamps(keys({key(kCMTimeZero, 0.5)}), at, sec(4), false, kCMTimeZero, kCMTimeZero, 12),
            (std::vector<Plan::VolumeRamp>{ramp(0.5f, 0.5f, sec(10), sec(4))}));
  // The last key is at 2 s in a 4 s clip, so its value is held to the end: a falling ramp, then a
  // flat one.
  const auto down = keys({key(kCMTimeZero, 1.0), key(sec(2), 0.0)});
  EXPECT_EQ(Plan::volumeRamps(down, at, sec(4), false, kCMTimeZero, kCMTimeZero, 12),
            (std::vector<Plan::VolumeRamp>{ramp(1, 0, sec(10), sec(2)), ramp(0, 0, sec(12), sec(2))}));

  // An eased first key: twelve pieces of 1/6 s following the curve (to the precision of the
  // times the platform's multiplication gives).
  const auto eased = keys({key(kCMTimeZero, 1.0, KeyframeEasing::easeIn), key(sec(2), 0.0)});
  const auto curved = Plan::volumeRamps(eased, at, sec(4), false, kCMTimeZero, kCMTimeZero, 12);
  // Twelve pieces for the eased segment from 0 to 2 s, plus one flat ramp from 2 to 4 s.
  ASSERT_EQ(curved.size(), 13u);
  for (std::size_t k = 0; k < 12; ++k) {
    EXPECT_NEAR(curved[k].timeRange.duration.seconds(), 1.0 / 6, 1e-4);
    // 2 s in twelve pieces is 1/6 s each, so piece k ends at (k + 1)/6 s, the time at which the
    // curve is sampled for comparison.
    const CMTime end = CMTimeMake(static_cast<std::int64_t>(k + 1), 6);
    EXPECT_NEAR(curved[k].to, *eased.sample(end), 1e-4);
    if (k > 0) {
      // Compared exactly, not within a tolerance: any difference between one piece's end and the
      // next one's start would be a jump in volume.
      EXPECT_EQ(curved[k].from, curved[k - 1].to);
    }
  }
  // Stops before the last piece, because there the curve and the straight line both reach 0 and
  // the values would be equal.
  for (std::size_t k = 1; k < 11; ++k) {
    // Not a straight line: the eased curve bends.
    EXPECT_NE(curved[k].to, static_cast<float>(1.0 - static_cast<double>(k + 1) / 12));
  }

  // A crossfade in: [0, 1 s] stepped from gain 0; [1, 2 s] one ramp.
  const auto crossfaded = Plan::volumeRamps(down, at, sec(4), false, sec(1), kCMTimeZero, 12);
  // Within the first second a rising fade multiplies a falling gain, which is not a straight line,
  // so it takes twelve steps. One ramp then covers 1 to 2 s and one the held 0 up to 4 s.
  ASSERT_EQ(crossfaded.size(), 12u + 1 + 1);
  EXPECT_EQ(crossfaded[0].from, 0.0f);
  EXPECT_EQ(crossfaded[0].timeRange.start, sec(10));
  // The end of the fade cuts the segment at 1 s, where the gain has fallen halfway from 1 to 0,
  // hence the start at 0.5.
  EXPECT_EQ(crossfaded[12], ramp(0.5f, 0.0f, sec(11), sec(1)));

  // Keys outside the clip collapse onto its ends; muted gives silence per segment.
  const auto outside = keys({key(sec(-1), 0.3), key(sec(10), 0.3)});
  // The keys at −1 s and 10 s move to 0 and 4 s. One ramp must result, with no empty pieces at the
  // ends.
  EXPECT_EQ(Plan::volumeRamps(outside, at, sec(4), false, kCMTimeZero, kCMTimeZero, 12).size(), 1u);
  EXPECT_EQ(Plan::volumeRamps(down, at, sec(4), true, kCMTimeZero, kCMTimeZero, 12),
            (std::vector<Plan::VolumeRamp>{ramp(0, 0, sec(10), sec(2)), ramp(0, 0, sec(12), sec(2))}));
  // Negative gains are silence; loud gains pass through.
  EXPECT_EQ(Plan::volumeRamps(keys({key(kCMTimeZero, -2)}), at, sec(1), false, kCMTimeZero, kCMTimeZero, 12)[0].from, 0.0f);
  EXPECT_EQ(Plan::volumeRamps(keys({key(kCMTimeZero, 3)}), at, sec(1), false, kCMTimeZero, kCMTimeZero, 12)[0].to, 3.0f);
  // A clip of no length gives no ramps, and neither does a track without keys, even for a clip of
  // 4 s.
  EXPECT_TRUE(Plan::volumeRamps(down, at, kCMTimeZero, false, kCMTimeZero, kCMTimeZero, 12).empty());
  EXPECT_TRUE(Plan::volumeRamps(keys({}), at, sec(4), false, kCMTimeZero, kCMTimeZero, 12).empty());
}

TEST(CompositionPlanVolumeRamps, FadesAreLimitedToTheClip) {
  struct Case {
    CMTime fadeIn, fadeOut, duration;
    Plan::Fades expected;
  };
  // The sum of the fades is limited, not each one to half the clip: 3 + 3 s in 4 s gives 2 and 2,
  // but 9 s with no fade out may fill all 4 s. A negative fade counts as zero and leaves the other
  // as it was.
  const std::vector<Case> cases = {
      {sec(3), sec(3), sec(4), {sec(2), sec(2)}},
      {sec(3), sec(3), kCMTimeZero, {kCMTimeZero, kCMTimeZero}},
      {sec(-1), sec(1), sec(4), {kCMTimeZero, sec(1)}},
      {sec(9), kCMTimeZero, sec(4), {sec(4), kCMTimeZero}},
  };
  for (const auto& c : cases) EXPECT_EQ(Plan::clampFades(c.fadeIn, c.fadeOut, c.duration), c.expected);
}

}  // namespace
}  // namespace tamrin
