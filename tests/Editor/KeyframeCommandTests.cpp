/*
 * Checks the commands that add, move, ease, remove and clear keyframes on the selected clip, both
 * for its transform and for the scalar lanes of volume, opacity and effect amount. The playhead is
 * a time on the timeline, while key times count from the clip's own start: the second clip spans 4
 * to 9 s, so a playhead at 6 s makes a key at 2 s. Indexes follow the keys' time order, so a move
 * can change which key an index means. Refusals show in the status message or in tracks that stay
 * as they were.
 */
#include "Editor/GeometryFixture.h"

namespace tamrin::test {
namespace {

using platform::CMTimeMake;
using Lane = ViziState::ScalarKeyframeLane;
using Pairs = std::vector<std::pair<double, double>>;
using KeyframeCommandTest = GeometryFixture;

// An absent track and an empty one both come out as an empty list, so cases that must tell them
// apart test the optional itself.
Pairs timesAndValues(const std::optional<KeyframeTrack<double>>& track) {
  Pairs out;
  if (track) {
    for (const auto& k : track->keyframes()) out.emplace_back(k.time.cmTime().seconds(), k.value);
  }
  return out;
}

TEST_F(KeyframeCommandTest, AddingAtThePlayheadSeedsFromWhatTheClipShows) {
  TransitionedClips f;
  state->setProject(f.project);
  state->addTransformKeyframeAtPlayhead();
  EXPECT_EQ(status(), "Select a clip first");

  state->setSelectedClipID(f.second);  // composed span 4…9 s
  const auto frame = CMTimeMake(1, 30);
  // One frame past the end is already outside the clip.
  playheadAt(sec(9) + frame);
  state->addTransformKeyframeAtPlayhead();
  EXPECT_EQ(status(), "Move the playhead over the selected clip");
  EXPECT_FALSE(clipOf(f.second).transformKeyframes());

  // Exactly at the end is inside; an identity clip switches to fill before seeding.
  playheadAt(sec(9));
  state->addTransformKeyframeAtPlayhead();
  EXPECT_EQ(status(), "Added keyframe at playhead");
  auto c = clipOf(f.second);
  // The playhead is 5 s into the clip, where the end key goes anyway, so seeding gives two keys
  // and not three.
  EXPECT_EQ(timesAndScales(c), (Pairs{{0, 1}, {5, 1}}));
  EXPECT_EQ(c.transformKeyframes()->keyframes()[0].value.fitMode, ClipTransform::FitMode::fill);

  // A zoom-in clip: start 1, end 1.25 over its 5 s span, playhead 2 s into it.
  edit(f.second, [](VideoClip& c) {
    c.transformKeyframes().reset();
    c.transform().fitMode = ClipTransform::FitMode::fill;
    c.transform().scale = 1;
    c.transformEnd() = c.transform();
    c.transformEnd()->scale = 1.25;
  });
  playheadAt(sec(6));
  state->addTransformKeyframeAtPlayhead();
  c = clipOf(f.second);
  ASSERT_EQ(c.transformKeyframes()->count(), 3u);
  const auto& keys = c.transformKeyframes()->keyframes();
  EXPECT_EQ(keys[0].time, CodableCMTime(sec(0)));
  EXPECT_DOUBLE_EQ(keys[0].value.scale, 1.0);
  EXPECT_EQ(keys[1].time, CodableCMTime(sec(2)));
  // Two of the five seconds into the zoom the clip shows 1 + 0.25 × 2/5 = 1.1. The new key takes
  // that value, so adding it does not change the picture at the playhead.
  EXPECT_DOUBLE_EQ(keys[1].value.scale, 1.1);
  EXPECT_EQ(keys[2].time, CodableCMTime(sec(5)));
  EXPECT_DOUBLE_EQ(keys[2].value.scale, 1.25);
  for (const auto& k : keys) EXPECT_EQ(k.easing, KeyframeEasing::linear);
  // The end transform has become the last key and is taken away, so the motion is described in one
  // place.
  EXPECT_FALSE(c.transformEnd());

  // A clip with a crop keeps fit mode none.
  edit(f.first, [](VideoClip& c) { c.transform().cropLeft = 0.1; });
  state->setSelectedClipID(f.first);
  playheadAt(sec(1));
  state->addTransformKeyframeAtPlayhead();
  EXPECT_EQ(clipOf(f.first).transformKeyframes()->keyframes()[0].value.fitMode, ClipTransform::FitMode::none);
}

TEST_F(KeyframeCommandTest, PromoteRemoveEaseMoveClearAndSeek) {
  TransitionedClips f;
  state->setProject(f.project);
  state->setSelectedClipID(f.second);
  state->promoteKenBurnsToKeyframes();
  EXPECT_EQ(timesAndScales(clipOf(f.second)), (Pairs{{0, 1}, {5, 1}}));
  state->promoteKenBurnsToKeyframes();  // has a track: nothing
  EXPECT_EQ(clipOf(f.second).transformKeyframes()->count(), 2u);

  edit(f.second, [](VideoClip& c) {
    // Each key has its own scale, which tells them apart below when moves reorder or replace them.
    c.transformKeyframes() = KeyframeTrack<ClipTransform>({key(sec(0), 1), key(sec(2), 2), key(sec(4), 3)});
  });
  const auto before = clipOf(f.second);
  // With three keys the valid indexes are 0 to 2, so 7, -1 and 3 must all leave the track alone.
  state->setKeyframeEasing(7, KeyframeEasing::easeIn);
  state->setKeyframeEasing(-1, KeyframeEasing::easeIn);
  state->moveTransformKeyframe(3, 1);
  EXPECT_EQ(clipOf(f.second).transformKeyframes(), before.transformKeyframes());
  state->setKeyframeEasing(1, KeyframeEasing::easeOut);
  EXPECT_EQ(clipOf(f.second).transformKeyframes()->keyframes()[1].easing, KeyframeEasing::easeOut);

  // Moves clamp into 0…duration; NaN goes to the duration; landing on a key replaces it.
  state->moveTransformKeyframe(1, -3);
  // The key of scale 2 is held at 0 s and replaces the key of scale 1 that was there.
  EXPECT_EQ(timesAndScales(clipOf(f.second)), (Pairs{{0, 2}, {4, 3}}));
  state->moveTransformKeyframe(0, 100);
  // The same key, now at index 0, is held at the clip's 5 s duration and so sorts behind the key
  // at 4 s.
  EXPECT_EQ(timesAndScales(clipOf(f.second)), (Pairs{{4, 3}, {5, 2}}));
  state->moveTransformKeyframe(0, kNaN);
  // Index 0 now means the key of scale 3; it lands at 5 s on the key of scale 2 and takes its
  // place.
  EXPECT_EQ(timesAndScales(clipOf(f.second)), (Pairs{{5, 3}}));
  // One key is left, so index 5 is out of range and the track must survive.
  state->removeTransformKeyframe(5);
  EXPECT_TRUE(clipOf(f.second).transformKeyframes());
  state->removeTransformKeyframe(0);
  EXPECT_FALSE(clipOf(f.second).transformKeyframes());  // the last key gone: no track
  edit(f.second, [](VideoClip& c) { c.transformKeyframes() = KeyframeTrack<ClipTransform>({key(sec(1), 2)}); });
  state->clearTransformKeyframes();
  EXPECT_FALSE(clipOf(f.second).transformKeyframes());

  // The seeks are read back from playback, so it is given the project first.
  state->playback().apply(state->project(), false);
  struct Case {
    double rel, seconds;
  };
  // The offset is added to the clip's start at 4 s, so 1.5 gives 5.5 s. Anything outside the clip
  // stops at its ends, 4 and 9 s, and NaN goes to the end as it does for moves.
  for (const auto& k : {Case{1.5, 5.5}, Case{-2, 4}, Case{100, 9}, Case{kNaN, 9}}) {
    state->seekToSelectedClipRel(k.rel);
    EXPECT_EQ(state->playback().currentTime.value().seconds(), k.seconds) << k.rel;
  }
}

TEST_F(KeyframeCommandTest, ScalarLanesHoldTheBaseValueAndLeaveDeletedEffectsAlone) {
  TransitionedClips f;
  auto& second = f.project.tracks[0].clips[1];
  auto effect = ClipEffect::make(ClipEffectKind::grain, 0.7);
  // The base volume of 1.5 is kept by a new key, while the base opacity of 1.2 is above what a key
  // may hold.
  f.project.tracks[0].clips[1] = [&] {
    auto c = second;
    c.audioVolume() = 1.5;
    c.opacity() = 1.2;
    c.effects().push_back(effect);
    // An envelope that reads 0.2 at the playhead does not change what a new key holds.
    c.volumeKeyframes() = KeyframeTrack<double>({Keyframe<double>(sec(0), 0.2, KeyframeEasing::linear)});
    return c;
  }();
  state->setProject(f.project);
  state->addVolumeKeyframeAtPlayhead();
  EXPECT_EQ(status(), "Select a clip first");
  state->setSelectedClipID(f.second);
  EXPECT_FALSE(state->selectedClipHasOpacityEnvelope());
  EXPECT_TRUE(state->selectedClipHasVolumeEnvelope());

  playheadAt(sec(6));
  state->addVolumeKeyframeAtPlayhead();
  EXPECT_EQ(status(), "Added volume keyframe");
  // The new key at 2 s holds the base volume of 1.5, although the envelope reads 0.2 there.
  EXPECT_EQ(timesAndValues(state->selectedClipVolumeKeyframes()), (Pairs{{0, 0.2}, {2, 1.5}}));
  state->addOpacityKeyframeAtPlayhead();
  EXPECT_EQ(status(), "Added opacity keyframe");
  // The opacity is held to 1.0. A scalar lane gets just the key at the playhead, without the start
  // and end keys that a first transform key brings.
  EXPECT_EQ(timesAndValues(state->selectedClipOpacityKeyframes()), (Pairs{{2, 1.0}}));
  state->addScalarKeyframeAtPlayhead(Lane::effectAmount(effect.id));
  EXPECT_EQ(status(), "Added amount keyframe");

  // A base volume below zero is held to 0 in the key it gives, seen at 1 s below.
  edit(f.second, [](VideoClip& c) { c.audioVolume() = -1; });
  playheadAt(sec(5));
  state->addVolumeKeyframeAtPlayhead();
  EXPECT_EQ(timesAndValues(state->selectedClipVolumeKeyframes()), (Pairs{{0, 0.2}, {1, 0}, {2, 1.5}}));

  // Even 1/600 s past the end, far less than a frame, is outside.
  playheadAt(sec(9) + CMTimeMake(1, 600));
  state->addOpacityKeyframeAtPlayhead();
  EXPECT_EQ(status(), "Move the playhead over the selected clip");

  // A lane whose effect is gone changes nothing and says nothing.
  const Lane gone = Lane::effectAmount(platform::UUID::random());
  const auto project = state->project();
  state->addScalarKeyframeAtPlayhead(gone);
  state->removeScalarKeyframe(gone, 0);
  state->clearScalarKeyframes(gone);
  state->moveScalarKeyframe(gone, 0, 1);
  state->setScalarKeyframeEasing(gone, 0, KeyframeEasing::easeIn);
  EXPECT_EQ(state->project(), project);
  // The message is the one from the refusal above, still standing because the five calls set none.
  EXPECT_EQ(status(), "Move the playhead over the selected clip");

  state->moveVolumeKeyframe(0, 100);  // 0 s → 5 s
  EXPECT_EQ(timesAndValues(state->selectedClipVolumeKeyframes()), (Pairs{{1, 0}, {2, 1.5}, {5, 0.2}}));
  state->moveVolumeKeyframe(2, 2);  // onto the key at 2 s: one fewer
  // Index 2 was the key of 0.2 at 5 s; it replaces the key of 1.5 and keeps its own value.
  EXPECT_EQ(timesAndValues(state->selectedClipVolumeKeyframes()), (Pairs{{1, 0}, {2, 0.2}}));
  state->setScalarKeyframeEasing(Lane::volume(), 1, KeyframeEasing::easeInOut);
  EXPECT_EQ(state->selectedClipVolumeKeyframes()->keyframes()[1].easing, KeyframeEasing::easeInOut);
  // With two keys left, -1 and 2 lie just outside the valid indexes on either side.
  state->removeVolumeKeyframe(-1);
  state->removeVolumeKeyframe(2);
  EXPECT_EQ(state->selectedClipVolumeKeyframes()->count(), 2u);
  state->clearVolumeKeyframes();
  state->clearOpacityKeyframes();
  EXPECT_FALSE(state->selectedClipVolumeKeyframes());
  // An empty track turns absent on remove.
  edit(f.second, [](VideoClip& c) { c.opacityKeyframes() = KeyframeTrack<double>(); });
  state->removeOpacityKeyframe(0);
  EXPECT_FALSE(state->selectedClipOpacityKeyframes());

  // Any keyframes: empty tracks are none; one speed point is some.
  edit(f.second, [](VideoClip& c) {
    c.effects().clear();
    c.transformKeyframes() = KeyframeTrack<ClipTransform>();
    c.volumeKeyframes() = KeyframeTrack<double>();
    c.opacityKeyframes() = KeyframeTrack<double>();
  });
  EXPECT_FALSE(state->selectedClipHasAnyKeyframes());
  // The other tracks are still empty, so the answer can only come from the speed track.
  edit(f.second, [](VideoClip& c) {
    c.speed.keyframes = KeyframeTrack<double>({Keyframe<double>(sec(0), 1.0, KeyframeEasing::linear)});
  });
  EXPECT_TRUE(state->selectedClipHasAnyKeyframes());
  // Without a selection there is no clip to ask, and the answer is no even though the clip still
  // has its speed point.
  state->setSelectedClipID(std::nullopt);
  EXPECT_FALSE(state->selectedClipHasAnyKeyframes());
}

}  // namespace
}  // namespace tamrin::test
