/*
 * Checks moving a clip's start or end, at constant speed and with speed ramps. Trimming the start
 * keeps the end in place and moves the source start by the amount of source the speed map assigns
 * to the change, while trimming the end leaves the source start alone. Targets are rounded to
 * frames or, with a beat grid, to beats, then limited so that at least one frame remains. Refused
 * or ineffective trims return an equal project.
 */
#include <gtest/gtest.h>

#include "Engine/Timeline/TimelineOps.h"
#include "TimelineFixtures.h"

namespace tamrin {
namespace {

using namespace test;
using platform::CMTime;

VideoProject single(CMTime start, CMTime duration, CMTime sourceStart) {
  return projectWith({trackOf(VideoTrack::Kind::video, {clipAt(start, duration, sourceStart)})});
}

// Returns a reference into its argument, so tests that pass a temporary result copy the clip into
// a value, while those that bind a reference keep the project in a variable first.
const VideoClip& first(const VideoProject& p) { return p.tracks[0].clips[0]; }

TEST(TrimStartTest, HeldByTheSourceStartAndByTheLastFrame) {
  const VideoProject project = single(sec(10), sec(4), sec(2));
  const auto id = first(project).id;
  const auto trim = [&](CMTime to) { return TimelineOps::trimStart(id, to, project, 0, false, std::nullopt); };

  // The clip has 2 s of source before its start, so a request for 5 s stops at 10 - 2 = 8 s, and
  // the duration grows from 4 s to 6 s.
  const VideoClip early = first(trim(sec(5)));
  EXPECT_EQ(early.timelineStart.cmTime(), sec(8));
  EXPECT_EQ(early.sourceStart.cmTime(), sec(0));
  EXPECT_EQ(early.duration.cmTime(), sec(6));

  // A target past the end leaves the last frame: it starts at 14 s - 1/30 s and shows the source
  // from 2 + 4 - 1/30 s.
  const VideoClip late = first(trim(sec(20)));
  EXPECT_EQ(late.timelineStart.cmTime(), sec(14) - platform::CMTimeMake(1, 30));
  EXPECT_EQ(late.duration.cmTime(), platform::CMTimeMake(1, 30));
  EXPECT_EQ(late.sourceStart.cmTime(), sec(6) - platform::CMTimeMake(1, 30));

  // 10.01 s is 300.3 frames, which rounds to 300 and so to 10 s.
  EXPECT_EQ(trim(ms(10010)), project);  // rounds to the old start
  EXPECT_EQ(TimelineOps::trimStart(id, sec(11), project, 1, false, std::nullopt), project);
  EXPECT_EQ(TimelineOps::trimStart(platform::UUID::random(), sec(11), project, 0, false, std::nullopt), project);
  // At 120 beats per minute there is a beat each half second, and 11.2 s lies closer to 11 s than
  // to 11.5 s.
  EXPECT_EQ(first(TimelineOps::trimStart(id, ms(11200), project, 0, false, grid(120))).timelineStart.cmTime(), sec(11));
}

TEST(TrimStartTest, RetimedClipsTrimThroughTheirSpeedMap) {
  VideoProject half = single(sec(10), sec(4), sec(1));
  half.tracks[0].clips[0].speed = SpeedSpec(0.5);
  half.tracks[0].clips[0].sourceDurationOverride = CodableCMTime(sec(2));
  const auto extended = TimelineOps::trimStart(first(half).id, sec(0), half, 0, false, std::nullopt);
  EXPECT_EQ(first(extended).timelineStart.cmTime(), sec(8));  // 1 s of source at half speed
  EXPECT_EQ(first(extended).sourceStart.cmTime(), sec(0));
  // The clip now lasts from 8 s to 14 s, and 6 s at half speed use 3 s of source. The override has
  // to follow the duration, or the speed map would no longer fit the clip.
  EXPECT_EQ(first(extended).sourceDurationOverride->cmTime(), sec(3));

  VideoProject fast = single(sec(0), sec(4), sec(0));
  fast.tracks[0].clips[0].speed = SpeedSpec(2.0);
  fast.tracks[0].clips[0].sourceDurationOverride = CodableCMTime(sec(8));
  // Cutting 1 s of timeline at double speed skips 2 s of source, which leaves 8 - 2 = 6 s for the
  // remaining 3 s.
  const auto shortened = TimelineOps::trimStart(first(fast).id, sec(1), fast, 0, false, std::nullopt);
  EXPECT_EQ(first(shortened).sourceStart.cmTime(), sec(2));
  EXPECT_EQ(first(shortened).sourceDurationOverride->cmTime(), sec(6));
  EXPECT_EQ(first(shortened).duration.cmTime(), sec(3));
}

TEST(TrimStartTest, RampExtensionSearchesTheEarliestStartWithSource) {
  VideoProject project = single(sec(10), sec(4), sec(1));
  VideoClip& clip = project.tracks[0].clips[0];
  setRamp(clip, 2.0, 2.0);
  const auto result = TimelineOps::trimStart(clip.id, sec(0), project, 0, false, std::nullopt);
  const VideoClip& trimmed = first(result);
  EXPECT_LT(trimmed.timelineStart.cmTime(), sec(10));
  EXPECT_GE(trimmed.sourceStart.cmTime(), sec(0));
  // At 2× one second of source is half a second of timeline: about 9.5 s, on the frame grid.
  EXPECT_NEAR(trimmed.timelineStart.cmTime().seconds(), 9.5, 1.0 / 30);
  EXPECT_EQ(trimmed.speed.keyframes->count(), 2u);
  // Keys shifted so that they stay on the same picture, none dropped.
  EXPECT_EQ(platform::CMTimeAdd(trimmed.timelineStart.cmTime(), trimmed.speed.keyframes->keyframes()[0].time.cmTime()),
            sec(10));
  EXPECT_EQ(platform::CMTimeAdd(trimmed.timelineStart.cmTime(), trimmed.duration.cmTime()), sec(14));
}

// A clip near the timeline's start with source before its in point: extending the start stops at
// zero, as moves do, and ripple moves nothing else since the end stays.
TEST(TrimStartTest, NeverPlacesAClipBeforeTheTimelinesStart) {
  struct Case {
    double rampRate;  // 0: constant speed 1
    CMTime clipStart, sourceStart, to;
    CMTime expectedStart;
  };
  // In these cases there is more source before the clip than timeline before it, so zero on the
  // timeline is the limit that applies. With the ramp, 8 s of source at 2× would allow 4 s, but
  // the clip can move by 1 s.
  const Case cases[] = {
      {0, sec(0), sec(2), sec(-5), sec(0)},
      {0, sec(1), sec(4), sec(-5), sec(0)},
      {2.0, sec(1), sec(8), sec(-5), sec(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rampRate);
    VideoProject project = projectWith({trackOf(VideoTrack::Kind::video, {clipAt(c.clipStart, sec(4), c.sourceStart),
                                                                           clipAt(sec(6), sec(2))})});
    VideoClip& clip = project.tracks[0].clips[0];
    if (c.rampRate > 0) setRamp(clip, c.rampRate, c.rampRate);
    for (const bool ripple : {false, true}) {
      const auto result = TimelineOps::trimStart(clip.id, c.to, project, 0, ripple, std::nullopt);
      const VideoClip& trimmed = first(result);
      EXPECT_EQ(trimmed.timelineStart.cmTime(), c.expectedStart);
      EXPECT_EQ(platform::CMTimeAdd(trimmed.timelineStart.cmTime(), trimmed.duration.cmTime()),
                platform::CMTimeAdd(c.clipStart, sec(4)));
      EXPECT_GE(trimmed.sourceStart.cmTime(), sec(0));
      EXPECT_EQ(result.tracks[0].clips[1].timelineStart.cmTime(), sec(6)) << "ripple: the end did not move";
    }
  }
}

TEST(TrimEndTest, KeepsOneFrameAndExtendsThroughTheSpeedMap) {
  const VideoProject project = single(sec(0), sec(4), sec(0));
  const auto trim = [&](const VideoProject& p, CMTime to, bool ripple = false) {
    return TimelineOps::trimEnd(first(p).id, to, p, 0, ripple, std::nullopt);
  };
  // A target before the clip's start cannot give a negative or empty duration; one frame is kept.
  EXPECT_EQ(first(trim(project, ms(-500))).duration.cmTime(), platform::CMTimeMake(1, 30));
  EXPECT_EQ(trim(project, ms(4010)), project);
  const VideoClip longer = first(trim(project, sec(6)));
  EXPECT_EQ(longer.duration.cmTime(), sec(6));
  EXPECT_FALSE(longer.sourceDurationOverride);

  VideoProject fast = project;
  fast.tracks[0].clips[0].speed = SpeedSpec(2.0);
  fast.tracks[0].clips[0].sourceDurationOverride = CodableCMTime(sec(8));
  // The override is the new duration times the speed: 5 s × 2 = 10 s when extended and 3 s × 2 = 6
  // s when shortened.
  EXPECT_EQ(first(trim(fast, sec(5))).sourceDurationOverride->cmTime(), sec(10));
  EXPECT_EQ(first(trim(fast, sec(3))).sourceDurationOverride->cmTime(), sec(6));
  EXPECT_EQ(first(trim(fast, sec(5))).sourceStart, first(fast).sourceStart);

  // Ripple moves what started at the old end, not what overlapped it.
  VideoProject track = projectWith(
      {trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(4)), clipAt(sec(4), sec(1)), clipAt(sec(3), sec(2))})});
  // Sorting gives starts of 0, 3 and 4 s, and the checks below compare starts by position. Moving
  // the end from 4 s to 6 s shifts the clip at 4 s by 2 s, while the one at 3 s stays.
  track.tracks[0].clips = TimelineOps::sorted(track.tracks[0].clips);
  const auto firstID = track.tracks[0].clips[0].id;
  const auto rippled = TimelineOps::trimEnd(firstID, sec(6), track, 0, true, std::nullopt);
  EXPECT_EQ(starts(rippled.tracks[0]), times({0, 3000, 6000}));
  const auto still = TimelineOps::trimEnd(firstID, sec(6), track, 0, false, std::nullopt);
  EXPECT_EQ(starts(still.tracks[0]), times({0, 3000, 4000}));
}

TEST(TrimEndTest, ShorteningARampKeepsItsKeys) {
  VideoProject project = single(sec(0), sec(4), sec(0));
  VideoClip& clip = project.tracks[0].clips[0];
  setRamp(clip, 1.0, 3.0);
  const auto result = TimelineOps::trimEnd(clip.id, sec(2), project, 0, false, std::nullopt);
  const VideoClip& trimmed = first(result);
  EXPECT_EQ(trimmed.speed, clip.speed);
  EXPECT_EQ(trimmed.duration.cmTime(), sec(2));
  // With different rates at the two keys, half the duration is not half the source, so the
  // expected value comes from splitting the original map at 2 s.
  EXPECT_EQ(trimmed.sourceDurationOverride->cmTime(), clip.validatedSpeedMap().partitioned(sec(2))->first);
}

}  // namespace
}  // namespace tamrin
