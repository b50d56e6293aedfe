/*
 * Tests the rules behind the keyframe lanes and their neighbours on plain values: the life of a
 * speed diamond drag, the layout a drag was started on, the lanes a clip has, the audio track a
 * clip belongs to, and the texts and warning about stabilization. contextAt supplies the drag
 * tests with a fixed layout, and keyedClip supplies a clip with known keyframes. A recurring check
 * writes the same instant at two timescales, such as 1/2 and 300/600, and expects equality by time
 * and not by stored numbers.
 */
#include <gtest/gtest.h>

#include "Engine/Document/MediaReference.h"
#include "Engine/Document/VideoProject.h"
#include "UI/Inspector/InspectorAudioTrackTargeting.h"
#include "UI/Inspector/InspectorStabilizationModel.h"
#include "UI/Inspector/KeyframeTopology.h"
#include "UI/Inspector/SpeedDiamondGestureSession.h"

using namespace tamrin;
using platform::CMTimeMake;

namespace {

// Describes a 4 s clip, selected alone, with points at 0, 0.5 and 1 s. The final 7 just has to
// equal the last argument given to matches.
SpeedDiamondGestureContext contextAt(const platform::UUID& clip, CodableCMTime point) {
  return {clip, {clip}, CodableCMTime(4, 1), {CodableCMTime(0, 1), CodableCMTime(1, 2), CodableCMTime(1, 1)}, point, 7};
}

TEST(SpeedDiamondGestureSession, FirstBeginDecidesAndInvalidationTombstones) {
  const auto clip = platform::UUID::random();
  const SpeedDiamondGestureStartEligibility can(true, false);
  const SpeedDiamondGestureStartEligibility cannot(true, true);

  SpeedDiamondGestureSession session;
  session.begin(can, contextAt(clip, CodableCMTime(1, 2)));
  session.begin(can, contextAt(clip, CodableCMTime(1, 1)));  // a later change of the same drag
  // Even a start that is not allowed leaves the running drag alone, because the first begin has
  // already decided.
  session.begin(cannot, std::nullopt);
  // 300/600 is the captured point 1/2 written differently, so it is allowed, while the point from
  // the ignored second begin is not.
  EXPECT_TRUE(session.allowsUpdate(CodableCMTime(300, 600)));
  EXPECT_FALSE(session.allowsUpdate(CodableCMTime(1, 1)));
  EXPECT_EQ(session, SpeedDiamondGestureSession{SpeedDiamondGestureSession::Phase::active(contextAt(clip, CodableCMTime(300, 600)))});

  // Invalidating a running drag does not return it to idle. It stays dead, so further moves of the
  // same drag cannot start it again, until finish yields nothing and clears it.
  session.invalidate();
  EXPECT_TRUE(session.isTombstoned());
  session.begin(can, contextAt(clip, CodableCMTime(1, 2)));
  EXPECT_FALSE(session.allowsUpdate(CodableCMTime(1, 2)));
  EXPECT_EQ(session.finish(), std::nullopt);
  EXPECT_TRUE(session.isIdle());

  session.invalidate();  // between drags: the next drag is not affected
  EXPECT_TRUE(session.isIdle());
  // An allowed start without a context cannot be checked later, so the drag is dead from its
  // beginning.
  session.begin(can, std::nullopt);
  EXPECT_TRUE(session.isTombstoned());
  session.cancelInterruptedGesture();
  session.begin(cannot, contextAt(clip, CodableCMTime(1, 2)));
  EXPECT_TRUE(session.isTombstoned());
  // Clears a dead drag without a release, for the case where none will arrive.
  session.resetOnDisappear();
  EXPECT_TRUE(session.isIdle());

  EXPECT_FALSE(SpeedDiamondGestureStartEligibility(false, false).allowsCompletion(true, false));
  EXPECT_TRUE(cannot.isVisiblyDisabled());
}

TEST(SpeedDiamondGestureContext, MatchesOnlyTheLayoutItCaptured) {
  const auto clip = platform::UUID::random();
  const auto other = platform::UUID::random();
  const auto c = contextAt(clip, CodableCMTime(1, 2));
  // The captured points 0, 1/2 and 1 at timescale 600, so the match below has to compare instants.
  const std::vector<CodableCMTime> same{CodableCMTime(0, 600), CodableCMTime(300, 600), CodableCMTime(600, 600)};
  EXPECT_TRUE(c.matches(clip, {clip}, CodableCMTime(2400, 600), same, 7));
  EXPECT_FALSE(c.matches(std::nullopt, {clip}, CodableCMTime(4, 1), same, 7));
  EXPECT_FALSE(c.matches(clip, {clip, other}, CodableCMTime(4, 1), same, 7));
  // One tick more than 4 s, which is 2400/600, is already another layout.
  EXPECT_FALSE(c.matches(clip, {clip}, CodableCMTime(2401, 600), same, 7));
  // The same three times in another order do not match, since points are compared position by
  // position.
  EXPECT_FALSE(c.matches(clip, {clip}, CodableCMTime(4, 1), {same[1], same[0], same[2]}, 7));
  EXPECT_FALSE(c.matches(clip, {clip}, CodableCMTime(4, 1), same, 8));
  // A capture with no points matches nothing, not even an equally empty list.
  auto captureEmpty = c;
  captureEmpty.pointTimes.clear();
  EXPECT_FALSE(captureEmpty.matches(clip, {clip}, CodableCMTime(4, 1), {}, 7));
}

// Has keys for speed, volume and the amount of the second effect. The blur has none, so the clip
// has two effects but one effect lane.
VideoClip keyedClip() {
  VideoClip clip(platform::UUID::random(), MediaReference::make("/nonexistent/a.mp4"), platform::kCMTimeZero,
                 CMTimeMake(4, 1), platform::kCMTimeZero);
  clip.volumeKeyframes() = KeyframeTrack<double>({Keyframe<double>(CMTimeMake(1, 2), 0.5, KeyframeEasing::linear)});
  auto blur = ClipEffect::make(ClipEffectKind::gaussianBlur);
  auto grain = ClipEffect::make(ClipEffectKind::grain);
  grain.amountKeyframes = KeyframeTrack<double>({Keyframe<double>(CMTimeMake(1, 1), 0.2, KeyframeEasing::easeIn)});
  clip.effects() = {blur, grain};
  clip.speed = SpeedSpec(1, KeyframeTrack<double>({Keyframe<double>(CMTimeMake(0, 1), 1.0, KeyframeEasing::linear),
                                                   Keyframe<double>(CMTimeMake(4, 1), 2.0, KeyframeEasing::linear)}));
  return clip;
}

TEST(KeyframeTopology, LanesInOrderAndLayoutEqualityByInstant) {
  const auto clip = keyedClip();
  const auto channels = activeKeyframeChannels(clip);
  ASSERT_EQ(channels.size(), 3u);
  EXPECT_EQ(channels[0], KeyframeChannel::speed());
  EXPECT_EQ(channels[1], KeyframeChannel::volume());
  // The lane is tied to the effect's id and not to its place in the list, where the blur without
  // keys comes first.
  EXPECT_EQ(channels[2], KeyframeChannel::effectAmount(clip.effects()[1].id));
  EXPECT_EQ(channels[2].laneID(), "effect." + clip.effects()[1].id.uuidString());
  EXPECT_EQ(channels[2].displayName(clip.effects()), "Film Grain");
  // When the effect cannot be found in the list, the lane falls back to a general name.
  EXPECT_EQ(channels[2].displayName({}), "Amount");
  EXPECT_TRUE(activeKeyframeChannels(std::nullopt).empty());

  const auto before = KeyframeTopology::of(clip.id, clip);
  auto rewritten = clip;  // the same instants, stored at another timescale, and a new value
  rewritten.volumeKeyframes() = KeyframeTrack<double>({Keyframe<double>(CMTimeMake(300, 600), 0.9, KeyframeEasing::easeOut)});
  EXPECT_EQ(KeyframeTopology::of(clip.id, rewritten), before);
  // Moving the key by one tick, from 300 to 301 of 600, changes the layout, whereas the new value
  // and easing above did not.
  auto moved = clip;
  moved.volumeKeyframes() = KeyframeTrack<double>({Keyframe<double>(CMTimeMake(301, 600), 0.5, KeyframeEasing::linear)});
  EXPECT_NE(KeyframeTopology::of(clip.id, moved), before);
  // The keys stay where they are, but the clip is one tick shorter than its 2400, and the duration
  // is part of the layout.
  auto trimmed = clip;
  trimmed.duration = CodableCMTime(2399, 600);
  EXPECT_NE(KeyframeTopology::of(clip.id, trimmed), before);
  EXPECT_NE(KeyframeTopology::of(std::nullopt, clip), before);
  EXPECT_EQ(KeyframeTopology::of(std::nullopt, std::nullopt).duration, CodableCMTime(0, 600));

  EXPECT_EQ((KFSel{KeyframeChannel::speed(), CodableCMTime(1, 2)}), (KFSel{KeyframeChannel::speed(), CodableCMTime(300, 600)}));
  // TimeID compares the stored numbers, unlike KFSel above, so the same instant at two timescales
  // gives two different ids.
  EXPECT_NE((TimeID{1, 2}), (TimeID{300, 600}));
}

TEST(InspectorAudioTrackTargeting, CountsEveryTrackAndFollowsTheSelection) {
  VideoProject project;
  const auto clip = keyedClip();
  for (auto kind : {VideoTrack::Kind::video, VideoTrack::Kind::video, VideoTrack::Kind::audio, VideoTrack::Kind::audio}) {
    VideoTrack track;
    track.id = platform::UUID::random();
    track.kind = kind;
    project.tracks.push_back(track);
  }
  project.tracks[3].clips = {clip};
  // The index counts video and audio tracks together: the second audio track is 3, not 1.
  EXPECT_EQ(InspectorAudioTrackTargeting::trackIndex(project, clip.id, clip.id), 3);
  // The clip is on an audio track, but the id passed as the selection is another one, so no track
  // is offered.
  EXPECT_EQ(InspectorAudioTrackTargeting::trackIndex(project, platform::UUID::random(), clip.id), std::nullopt);
  EXPECT_EQ(InspectorAudioTrackTargeting::trackIndex(project, std::nullopt, clip.id), std::nullopt);
  project.tracks[3].clips.clear();
  project.tracks[0].clips = {clip};  // on a video track only
  EXPECT_EQ(InspectorAudioTrackTargeting::trackIndex(project, clip.id, clip.id), std::nullopt);
}

TEST(InspectorStabilizationModel, CoverageWarningCropLineAndProgress) {
  VideoClip clip(platform::UUID::random(), MediaReference::make("/nonexistent/a.mp4"), CMTimeMake(2, 1),
                 CMTimeMake(4, 1), platform::kCMTimeZero);
  EXPECT_FALSE(InspectorStabilizationModel::coverageExceeded(clip));
  ClipStabilization stabilization;
  // The analysis covers 4 s from 2 s on, which is tick 1200 to tick 3600 of 600.
  stabilization.analyzedSourceRange = CodableCMTimeRange(CodableCMTime(2, 1), CodableCMTime(4, 1));
  clip.stabilization() = stabilization;
  struct Case {
    std::int64_t startTicks;  // of 600
    std::int64_t durationTicks;
    bool exceeded;
  };
  // One tick of overhang is tolerated at either end. A start at 1199 passes and 1198 does not; an
  // end at 1200 + 2401 = 3601 passes and 3602 does not.
  const Case cases[] = {
      {1200, 2400, false}, {1199, 2401, false}, {1198, 2402, true},
      {1200, 2401, false}, {1200, 2402, true},  {1500, 1000, false},
  };
  for (const auto& c : cases) {
    clip.sourceStart = CodableCMTime(c.startTicks, 600);
    clip.duration = CodableCMTime(c.durationTicks, 600);
    EXPECT_EQ(InspectorStabilizationModel::coverageExceeded(clip), c.exceeded) << c.startTicks << "+" << c.durationTicks;
  }
  // Back well inside the analysed range, so the warning below comes from the speed alone.
  clip.sourceStart = CodableCMTime(1200, 600);
  clip.duration = CodableCMTime(600, 600);
  clip.speed = SpeedSpec(2);  // retimed without a source duration: unmappable
  EXPECT_TRUE(InspectorStabilizationModel::coverageExceeded(clip));

  // A zoom of 1.25 leaves 1/1.25 = 0.8 of the picture's width, hence the crop of about 20%.
  stabilization.correction = KeyframeTrack<StabilizationSample>({Keyframe<StabilizationSample>(
      CMTimeMake(0, 1), StabilizationSample{0, 0, 1.25}, KeyframeEasing::linear)});
  EXPECT_EQ(InspectorStabilizationModel::cropSummary(stabilization), "Auto-Zoom 1.25× · ~20% Crop");
  stabilization.correction = KeyframeTrack<StabilizationSample>({Keyframe<StabilizationSample>(
      CMTimeMake(0, 1), StabilizationSample{0, 0, 1.0}, KeyframeEasing::linear)});
  // A zoom of 1 crops nothing, and a correction without samples has no zoom to report; both give
  // no line.
  EXPECT_EQ(InspectorStabilizationModel::cropSummary(stabilization), std::nullopt);
  EXPECT_EQ(InspectorStabilizationModel::cropSummary(ClipStabilization{}), std::nullopt);
  // 42.7% is cut down to 42% and not rounded up.
  EXPECT_EQ(InspectorStabilizationModel::progressText(0.427), "Analyzing… 42%");
}

}  // namespace
