/*
 * Runs the rules behind the inspector's speed controls on plain values, with no widgets. A
 * clip-relative time is rounded to a frame, a playhead position is turned into an action on the
 * speed ramp, a slider release is accepted or refused, and rates and durations are worked out or
 * printed. Rounding and slider release are tables of cases run through a loop. The ramp action and
 * summary tests start from OneClip and change copies of its clip, so the clip in the project stays
 * unretimed.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Engine/Document/MediaReference.h"
#include "Engine/Document/VideoProject.h"
#include "UI/Inspector/InspectorSpeedModel.h"
#include "UI/Inspector/InspectorSpeedPointAction.h"
#include "UI/Inspector/InspectorSpeedPointTime.h"
#include "UI/Inspector/SpeedSliderEditSession.h"

using namespace tamrin;
using platform::CMTime;
using platform::CMTimeMake;

namespace {

// At timescale 600 a 30 fps frame is 20 ticks, so times such as 10.5 s (6300/600) are held
// exactly.
CMTime seconds(double s) { return platform::CMTimeMakeWithSeconds(s, 600); }

TEST(InspectorSpeedPointTime, RoundsToAFrameAndClampsIntoTheClip) {
  const CMTime frame = CMTimeMake(1, 30);
  const CMTime four = CMTimeMake(2400, 600);
  struct Case {
    CMTime time;
    CMTime duration;
    CMTime frame;
    std::optional<CMTime> expected;  // compared field by field
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // At 30 fps, 1/60 s is half a frame and rounds up to 1/30. -1/100 s is -0.3 of a frame and
  // rounds to 0/30, keeping the frame's timescale, while -1/10 s rounds to -3 frames and is
  // clamped to a plain 0/1. 5 s becomes the duration itself. A zero-length frame leaves 51/100
  // unrounded. With 1001/30000 frames, 0.7 s is about 20.98 frames and gives 21.
  const Case cases[] = {
      {CMTimeMake(1, 2), four, frame, CMTimeMake(15, 30)},
      {CMTimeMake(1, 60), four, frame, CMTimeMake(1, 30)},
      {CMTimeMake(-1, 100), four, frame, CMTimeMake(0, 30)},
      {CMTimeMake(-1, 10), four, frame, CMTimeMake(0, 1)},
      {CMTimeMake(5, 1), four, frame, four},
      {CMTimeMake(51, 100), four, CMTimeMake(0, 30), CMTimeMake(51, 100)},
      {CMTimeMake(1, 2), CMTimeMake(-1, 1), frame, std::nullopt},
      {platform::CMTimeMakeWithSeconds(nan, 600), four, frame, std::nullopt},
      {platform::kCMTimePositiveInfinity, four, frame, std::nullopt},
      {CMTimeMake(1, 2), platform::kCMTimeInvalid, frame, std::nullopt},
      {CMTimeMake(7, 10), four, CMTimeMake(1001, 30000), CMTimeMake(21 * 1001, 30000)},
  };
  for (const auto& c : cases) {
    const auto got = InspectorSpeedPointTime::frameRounded(c.time, c.duration, c.frame);
    // Stops here if just one side has a value, because the comparison below dereferences both.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << platform::CMTimeDescription(c.time);
    if (!got) continue;
    // Compares value and timescale as stored, so 15/30 would not pass for 300/600 although both
    // are half a second.
    EXPECT_TRUE(platform::CMTimeIsIdentical(*got, *c.expected))
        << platform::CMTimeDescription(c.time) << " gave " << platform::CMTimeDescription(*got);
  }
}

// A 4 s clip starting at 10 s on the only video track of a 30 fps project.
struct OneClip {
  VideoProject project;
  VideoClip clip{platform::UUID::random(), MediaReference::make("/nonexistent/clip.mp4"), platform::kCMTimeZero,
                 CMTimeMake(4, 1), CMTimeMake(10, 1)};
  // The track gets a copy of the clip with the same id, so a test can hand over the clip alone or
  // look it up through the project.
  OneClip() {
    VideoTrack track;
    track.id = platform::UUID::random();
    track.kind = VideoTrack::Kind::video;
    track.clips = {clip};
    project.tracks = {track};
  }
};

// Builds keys one tick of 600 apart, all at rate 1. The first key is added before the loop, so the
// result has at least one key even for a count of 0.
KeyframeTrack<double> rampWith(std::size_t count, CMTime first = CMTimeMake(0, 600)) {
  std::vector<Keyframe<double>> keys;
  keys.emplace_back(first, 1.0, KeyframeEasing::linear);
  for (std::size_t i = 1; i < count; ++i) keys.emplace_back(CMTimeMake(static_cast<std::int64_t>(i), 600), 1.0, KeyframeEasing::linear);
  return KeyframeTrack<double>(keys);
}

TEST(InspectorSpeedPointAction, ResolvesThePlayheadAgainstTheRamp) {
  OneClip f;
  const CMTime frame = f.project.frameDuration();
  using A = InspectorSpeedPointAction;
  // A point stored as 300/600 is the one under a playhead that rounds to 15/30.
  KeyframeTrack<double> half({Keyframe<double>(CMTimeMake(0, 600), 1.0, KeyframeEasing::linear),
                              Keyframe<double>(CMTimeMake(300, 600), 2.0, KeyframeEasing::linear)});
  // 10.5 s on the timeline less the clip's start at 10 s is 0.5 s, or 15/30 after rounding to a
  // frame.
  EXPECT_EQ(A::resolve(half, f.clip, seconds(10.5), frame, f.project), A::update(CodableCMTime(15, 30)));
  // 256 points at 0..255 ticks of 600: a playhead at 1 s is on none of them.
  EXPECT_EQ(A::resolve(rampWith(256), f.clip, seconds(11), frame, f.project).kind, A::Kind::full);
  // The playhead is at clip time 0, where the ramp already has a point, so even a full ramp can
  // still be updated there.
  EXPECT_EQ(A::resolve(rampWith(256), f.clip, seconds(10), frame, f.project).kind, A::Kind::update);
  // With 255 points there is room for one more, placed at 1 s, which is frame 30 of 30.
  EXPECT_EQ(A::resolve(rampWith(255), f.clip, seconds(11), frame, f.project), A::add(CodableCMTime(30, 30)));
  EXPECT_EQ(A::resolve(std::nullopt, f.clip, seconds(11), frame, f.project).kind, A::Kind::add);
  // 9 s is one second before the clip starts.
  EXPECT_EQ(A::resolve(half, f.clip, seconds(9), frame, f.project), A::outsideClip());
  EXPECT_EQ(A::resolve(half, std::nullopt, seconds(11), frame, f.project), A::outsideClip());
  EXPECT_TRUE(A::add(CodableCMTime(1, 2)).canCommit());
  EXPECT_FALSE(A::full(CodableCMTime(1, 2)).canCommit());
  EXPECT_FALSE(A::outsideClip().pointTime().has_value());
}

TEST(SpeedSliderEditSession, CommitsOnlyAnUnchangedUnbusyCompatibleRelease) {
  const auto a = platform::UUID::random();
  const auto b = platform::UUID::random();
  const SpeedSliderEditContext captured{a, {a}, SpeedSliderEditContext::Target::point(CodableCMTime(1, 2))};
  auto with = [&](SpeedSliderEditContext c) { return std::optional(c); };
  struct Case {
    const char* what;
    bool begun;
    std::optional<SpeedSliderEditContext> current;
    bool busy;
    bool compatible;
    bool commits;
  };
  // The first row changes just the way the point's time is written and still commits. Each later
  // row spoils one condition and must not commit.
  const Case cases[] = {
      {"same point written as 300/600", true,
       with({a, {a}, SpeedSliderEditContext::Target::point(CodableCMTime(300, 600))}), false, true, true},
      {"no begin", false, captured, false, true, false},
      {"busy", true, captured, true, true, false},
      {"incompatible", true, captured, false, false, false},
      {"selection gained a clip", true, with({a, {a, b}, captured.target}), false, true, false},
      {"another point", true, with({a, {a}, SpeedSliderEditContext::Target::point(CodableCMTime(2, 3))}), false, true,
       false},
      {"constant instead of a point", true, with({a, {a}, SpeedSliderEditContext::Target::constant()}), false, true,
       false},
      {"no current context", true, std::nullopt, false, true, false},
  };
  for (const auto& c : cases) {
    SpeedSliderEditSession session;
    if (c.begun) session.begin(captured);
    EXPECT_EQ(session.consumeRelease(c.current, c.busy, c.compatible), c.commits) << c.what;
    // The release ends the session whether or not it commits, so a second release has nothing left
    // to send.
    EXPECT_FALSE(session.isActive()) << c.what;
  }
}

TEST(InspectorSpeedModel, EffectiveSpeedPointRateAndSummary) {
  OneClip f;
  EXPECT_EQ(InspectorSpeedModel::effectiveSpeed(std::nullopt), 1);
  EXPECT_EQ(InspectorSpeedModel::effectiveSpeed(f.clip), 1);
  VideoClip ramped = f.clip;
  ramped.speed = SpeedSpec(1, KeyframeTrack<double>({Keyframe<double>(CMTimeMake(0, 1), 1.0, KeyframeEasing::linear),
                                                     Keyframe<double>(CMTimeMake(4, 1), 3.0, KeyframeEasing::linear)}));
  const auto at = InspectorSpeedPointAction::add(CodableCMTime(2, 1));
  // Halfway along a linear ramp from 1 to 3 over 4 s, the suggested rate is 1 + 2 × 2/4 = 2, so
  // adding the point leaves the curve as it was.
  EXPECT_DOUBLE_EQ(InspectorSpeedModel::suggestedRampPointRate(ramped, at), 2.0);
  EXPECT_DOUBLE_EQ(InspectorSpeedModel::suggestedRampPointRate(ramped, InspectorSpeedPointAction::update(CodableCMTime(2400, 600))), 3.0);
  // Outside the clip there is no point time to evaluate, and the rate falls back to 1.
  EXPECT_EQ(InspectorSpeedModel::suggestedRampPointRate(ramped, InspectorSpeedPointAction::outsideClip()), 1.0);
  EXPECT_EQ(InspectorSpeedModel::summary(f.clip),
            "Timeline duration: 4.000 s · Source used: 4.000 s · Source out: 4.000 s");
  // A retimed clip whose map cannot be built prints not-a-number for both source values.
  VideoClip broken = f.clip;
  // A constant speed of 2 without a source duration still reports its rate, but source used and
  // source out cannot be worked out.
  broken.speed = SpeedSpec(2);
  EXPECT_EQ(InspectorSpeedModel::effectiveSpeed(broken), 2);
  EXPECT_NE(InspectorSpeedModel::summary(broken).find("Source used: nan s · Source out: nan s"), std::string::npos)
      << InspectorSpeedModel::summary(broken);
  VideoClip doubled = f.clip;
  doubled.speed = SpeedSpec(2);
  // 8 s of source over 4 s of timeline agrees with the constant speed of 2.
  doubled.sourceDurationOverride = CodableCMTime(8, 1);
  EXPECT_DOUBLE_EQ(InspectorSpeedModel::effectiveSpeed(doubled), 2);
  const char* labels[] = {"0.25×", "0.5×", "1×", "2×", "4×"};
  // Labels are matched to presets by index, so the array needs an entry for every preset, in the
  // same order.
  for (std::size_t i = 0; i < InspectorSpeedModel::kPresets.size(); ++i)
    EXPECT_EQ(InspectorSpeedModel::presetLabel(InspectorSpeedModel::kPresets[i]), labels[i]);
}

}  // namespace
