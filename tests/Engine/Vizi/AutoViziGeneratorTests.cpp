/*
 * Checks how a style, a list of source clips and a tempo become a cut on the project's base video
 * lane. The tests build a style with styleOf, run makeProject over baseProject and read the clips
 * back through baseTrack. Slot length is beats per clip times 60 / bpm, so 2 beats at 120 bpm give
 * 1 s, and most expected numbers follow from that. The counting and window helpers are also called
 * directly, because their limits and refusals are hard to see in a finished project. Input that
 * cannot be used must give back the project that was passed in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/Timeline/TimelineFixtures.h"
#include "Engine/Vizi/AutoViziGenerator.h"
#include "Engine/Vizi/ViziFixtures.h"

namespace tamrin::test {
namespace {

using platform::CMTime;
namespace AVG = AutoViziGenerator;

// A style of `beats` per clip with the given transition length and kinds.
ViziStyle styleOf(int beats, double transitionSeconds, std::vector<TransitionKind> kinds = {TransitionKind::dissolve}) {
  // The vertical preset and the fill mode are fixed here; the reuse test finds them again as 1080
  // × 1920 and FitMode::fill in the result.
  return ViziStyle("Test", beats, std::move(kinds), secs(transitionSeconds), GlobalAdjustments(),
                   ClipTransform::FitMode::fill, AspectPreset::vertical9x16);
}

// The lane already holds a 4 s clip, so a refused build, which returns the base, can be told from
// one that merely produced an empty lane.
VideoProject baseProject() { return projectWith({trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(4))})}); }

// Returns a reference into the argument, so the project must be a named variable that outlives it,
// as each caller here ensures.
const VideoTrack& baseTrack(const VideoProject& p) { return p.tracks[0]; }

// With slot length s and transition t, n slots cover n × s − (n − 1) × t, since each transition
// overlaps two neighbours. In the first row 12 slots would reach only 9.25 s, so a 13th is needed.
// When t equals s the sum stays at one slot however many are added, and the cap of 400 ends the
// growth.
TEST(AutoViziGenerator, SlotCountGrowsUntilTheOverlappedSlotsCoverTheTarget) {
  struct Case {
    // Zero and negative beats are both treated as one beat: 0.5 s at 120 bpm, so 3 s needs 6
    // slots.
    int beats;
    double bpm, transition, target;
    std::size_t slots;
  } cases[] = {
      {2, 120, 0.25, 10, 13},   // 13 × 1 − 12 × 0.25 = 10
      {2, 120, 1.0, 10, 400},   // a transition as long as a slot never adds coverage
      {1, 120, 0, 600, 400},    // 1,200 half-second slots are capped
      {0, 120, 0, 3, 6},        // 0 beats per clip cuts on every beat
      {-3, 120, 0, 3, 6},
  };
  for (const auto& c : cases) {
    // One 30 s source has to fill every slot, so even the rows with 400 slots depend on sources
    // being used again.
    const VideoProject result = AVG::makeProject(styleOf(c.beats, c.transition), clipsOf({30}), c.bpm,
                                                 platform::kCMTimeZero, secs(c.target), std::nullopt, baseProject());
    EXPECT_EQ(baseTrack(result).clips.size(), c.slots) << c.beats << " " << c.transition << " " << c.target;
  }
}

// Each further use of a source starts one slot length later and wraps when no whole slot is left.
// 3.5 s holds three whole 1 s slots, so uses 0 to 4 start at 0, 1, 2, 0 and 1.
TEST(AutoViziGenerator, LongSourcesAreReusedFurtherInAndShortOnesLeftOut) {
  // 3.5 s and 0.5 s with 1 s slots: only the first is long enough.
  std::vector<VideoClip> sources = clipsOf({3.5, 0.5});
  const ViziStyle style =
      styleOf(2, 0.25, {TransitionKind::whipPanLeft, TransitionKind::pushLeft, TransitionKind::zoomIn});
  const VideoProject result = AVG::makeProject(style, sources, 120, platform::kCMTimeZero, secs(4), std::nullopt,
                                               baseProject());
  const auto& clips = baseTrack(result).clips;
  ASSERT_EQ(clips.size(), 5u);  // 5 × 1 − 4 × 0.25 = 4
  const double starts[] = {0, 1, 2, 0, 1};
  for (std::size_t i = 0; i < clips.size(); ++i) {
    // The 0.5 s source must not turn up in any slot as long as another source can fill a whole
    // one.
    EXPECT_EQ(clips[i].source, sources[0].source);
    EXPECT_DOUBLE_EQ(clips[i].sourceStart.cmTime().seconds(), starts[i]) << i;
  }
  // The windows handed to the fill run to the source's end; those are checked directly.
  const double durations[] = {3.5, 2.5, 1.5, 3.5, 2.5};
  for (int use = 0; use < 5; ++use) {
    // The window for use 4 of 3 segments: 4 mod 3 = 1, so it starts at 1 s and keeps the remaining
    // 3.5 − 1 = 2.5 s, more than the slot itself needs.
    const auto window = AVG::reusedSourceWindow(platform::kCMTimeZero, secs(3.5), 1.0, 600, use, 3);
    ASSERT_TRUE(window);
    EXPECT_DOUBLE_EQ(window->duration.seconds(), durations[use]) << use;
  }
  // Three kinds over five slots: first, second, third, first, and none on the last.
  const std::optional<TransitionKind> kinds[] = {TransitionKind::whipPanLeft, TransitionKind::pushLeft,
                                                 TransitionKind::zoomIn, TransitionKind::whipPanLeft, std::nullopt};
  for (std::size_t i = 0; i < clips.size(); ++i) {
    EXPECT_EQ(clips[i].transitionToNext.has_value(), kinds[i].has_value()) << i;
    // The last clip has no following clip and so no transition; its kind is left unchecked.
    if (kinds[i]) {
      EXPECT_EQ(clips[i].transitionKind, *kinds[i]) << i;
    }
  }
  // The beat grid comes from the arguments; the phase does not move the cuts.
  EXPECT_EQ(result.beatGrid, BeatGrid(120, CMTime(platform::kCMTimeZero), 4));
  EXPECT_EQ(result.renderWidth(), 1080);
  EXPECT_EQ(result.renderHeight(), 1920);
  EXPECT_EQ(clips[0].transform().fitMode, ClipTransform::FitMode::fill);
}

// Slots are 1 s here and neither source reaches that. Instead of giving nothing, the generator
// falls back to all sources at their full length, so the clips last 0.4 s and 0.6 s rather than a
// slot.
TEST(AutoViziGenerator, WithoutALongEnoughSourceEverySourceIsUsedWhole) {
  const std::vector<VideoClip> sources = clipsOf({0.4, 0.6});
  const VideoProject result =
      AVG::makeProject(styleOf(2, 0), sources, 120, platform::kCMTimeZero, secs(2), std::nullopt, baseProject());
  const auto& clips = baseTrack(result).clips;
  // Both clips are indexed below, so the test has to stop here if fewer came back.
  ASSERT_GE(clips.size(), 2u);
  EXPECT_EQ(clips[0].source, sources[0].source);
  EXPECT_DOUBLE_EQ(clips[0].duration.cmTime().seconds(), 0.4);
  EXPECT_DOUBLE_EQ(clips[1].duration.cmTime().seconds(), 0.6);
}

// 8 beats at 120 bpm make a 4 s slot, which the fast clip fills only when its retiming is undone:
// 2 s on the timeline at double speed stand for 4 s of footage.
TEST(AutoViziGenerator, RetimedSourcesArePreparedAtNormalSpeedOrDropped) {
  VideoClip fast = clipOf(2);
  fast.speed = SpeedSpec(2.0);
  // The override holds the footage length before retiming, 2 s × 2.0 = 4 s, and becomes the clip's
  // duration once the speed is reset.
  fast.sourceDurationOverride = CodableCMTime(secs(4));
  VideoClip broken = clipOf(2);
  broken.speed = SpeedSpec(2.0);  // no override: not usable footage
  const VideoProject result = AVG::makeProject(styleOf(8, 0), {broken, fast}, 120, platform::kCMTimeZero, secs(4),
                                               std::nullopt, baseProject());
  const auto& clips = baseTrack(result).clips;
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].source, fast.source);
  EXPECT_EQ(clips[0].speed, SpeedSpec());
  EXPECT_FALSE(clips[0].sourceDurationOverride);
  EXPECT_DOUBLE_EQ(clips[0].duration.cmTime().seconds(), 4.0);

  // The total is all or nothing: one clip without a usable length, or an empty list, gives no
  // total instead of a partial sum.
  EXPECT_EQ(AVG::validatedSourceDurationTotal(clipsOf({2, 3})), secs(5));
  EXPECT_EQ(AVG::validatedSourceDurationTotal({clipOf(2), broken}), std::nullopt);
  EXPECT_EQ(AVG::validatedSourceDurationTotal({}), std::nullopt);
}

// Each row spoils one input and leaves the others valid, so a failure points to the check that let
// it through.
TEST(AutoViziGenerator, WhatCannotBeBuiltLeavesTheBaseProject) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const VideoProject base = baseProject();
  const VideoProject audioOnly = projectWith({trackOf(VideoTrack::Kind::audio, {clipAt(sec(0), sec(4))})});
  VideoProject noTimescale = base;
  noTimescale.timescale = 0;
  struct Case {
    const char* what;
    std::vector<VideoClip> sources;
    double bpm;
    CMTime target;
    ViziStyle style;
    VideoProject project;
  } cases[] = {
      {"no sources", {}, 120, secs(10), styleOf(2, 0), base},
      {"bpm 0", clipsOf({4}), 0, secs(10), styleOf(2, 0), base},
      {"NaN bpm", clipsOf({4}), nan, secs(10), styleOf(2, 0), base},
      {"no base lane", clipsOf({4}), 120, secs(10), styleOf(2, 0), audioOnly},
      {"zero target", clipsOf({4}), 120, secs(0), styleOf(2, 0), base},
      {"invalid target", clipsOf({4}), 120, platform::kCMTimeInvalid, styleOf(2, 0), base},
      {"negative transition", clipsOf({4}), 120, secs(10), styleOf(2, -0.5), base},
      {"timescale 0", clipsOf({4}), 120, secs(10), styleOf(2, 0), noTimescale},
  };
  for (const auto& c : cases) {
    // The expected value is the row's own project, so the audio-only and zero-timescale projects
    // must also come back unaltered, not repaired.
    EXPECT_EQ(AVG::makeProject(c.style, c.sources, c.bpm, platform::kCMTimeZero, c.target, std::nullopt, c.project),
              c.project)
        << c.what;
  }
}

// Counts round up and stop at 400, so 10.2 s in 1 s slots needs 11. The quotient 1e300 / 1e-300 is
// too large for a double and still yields the cap, while an infinite target is refused outright.
TEST(AutoViziGenerator, BoundedCountsAndWindowsRefuseWhatTheyCannotCount) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(AVG::boundedSlotCount(10, 1), 10);
  EXPECT_EQ(AVG::boundedSlotCount(10.2, 1), 11);
  EXPECT_EQ(AVG::boundedSlotCount(1e300, 1e-300), 400);
  EXPECT_EQ(AVG::boundedSlotCount(0, 1), std::nullopt);
  EXPECT_EQ(AVG::boundedSlotCount(inf, 1), std::nullopt);
  EXPECT_EQ(AVG::boundedSlotCount(10, 1, 0), std::nullopt);
  // Available segments round down, because a partial one cannot fill a slot, but never below one:
  // 0.5 s still counts as 1.
  EXPECT_EQ(AVG::boundedAvailableSegmentCount(3.5, 1), 3);
  EXPECT_EQ(AVG::boundedAvailableSegmentCount(0.5, 1), 1);
  // A negative start, a negative use and 401 segments, one above the slot cap, are each refused.
  EXPECT_EQ(AVG::reusedSourceWindow(secs(-1), secs(3), 1, 600, 0, 3), std::nullopt);
  EXPECT_EQ(AVG::reusedSourceWindow(secs(0), secs(3), 1, 600, -1, 3), std::nullopt);
  EXPECT_EQ(AVG::reusedSourceWindow(secs(0), secs(3), 1, 600, 0, 401), std::nullopt);
  // With a single segment every use wraps to the source's start, so use 1 begins at 0 again.
  EXPECT_EQ(AVG::reusedSourceWindow(secs(0), secs(3), 3, 600, 1, 1)->start, secs(0));
}

// An absent song means "keep the bed", not "remove it". The beat grid is taken from the tempo and
// phase arguments, here 128 bpm and 0.25 s.
TEST(AutoViziGenerator, AGivenSongReplacesTheBedAndNoSongKeepsIt) {
  VideoProject base = baseProject();
  MusicBed old;
  old.source = MediaReference(std::nullopt, "/music/old.m4a");
  base.music = old;
  MusicBed song;
  song.source = MediaReference(std::nullopt, "/music/new.m4a");
  EXPECT_EQ(AVG::makeProject(styleOf(2, 0), clipsOf({4}), 128, secs(0.25), secs(4), std::nullopt, base).music, old);
  const VideoProject withSong = AVG::makeProject(styleOf(2, 0), clipsOf({4}), 128, secs(0.25), secs(4), song, base);
  EXPECT_EQ(withSong.music, song);
  EXPECT_EQ(withSong.beatGrid, BeatGrid(128, secs(0.25), 4));
}

}  // namespace
}  // namespace tamrin::test
