/*
 * Checks the inspector's geometry commands: motion presets, fit mode, scale, offset and keys at
 * the playhead. A clip's geometry has a static transform, an optional end transform it moves
 * towards and an optional keyframe track, and which of these are present decides what a command
 * writes. The tests put a selected clip into one of these forms with edit(), run a command and
 * fetch the clip again with clipOf(), because a copy taken earlier does not follow the document.
 */
#include <cmath>

#include "Editor/GeometryFixture.h"

namespace tamrin::test {
namespace {

using platform::CMTimeMake;
using platform::UUID;
using Field = ClipTransform::ReframeField;
using FitMode = ClipTransform::FitMode;
using ClipGeometryTest = GeometryFixture;
using Pairs = std::vector<std::pair<double, double>>;

TEST_F(ClipGeometryTest, MotionPresetsFitModeAndTheirClassification) {
  TransitionedClips f;
  state->setProject(f.project);
  // Before a clip is selected both queries give a neutral answer instead of failing.
  EXPECT_EQ(state->selectedClipMotion(), KenBurnsPreset::none);
  EXPECT_EQ(state->currentEditTransform(), ClipTransform::identity());

  state->setSelectedClipID(f.first);
  // A scale below 1 is raised to 1 when the preset is applied, so the zoom runs from 1.0 to 1.25
  // and not from 0.5.
  edit(f.first, [](VideoClip& c) { c.transform().scale = 0.5; });
  state->setInspectorClipMotion(KenBurnsPreset::zoomIn);
  auto c = clipOf(f.first);
  EXPECT_EQ(c.transform().fitMode, FitMode::fill);  // was none
  EXPECT_EQ(c.transform().scale, 1.0);
  EXPECT_EQ(c.transformEnd()->scale, 1.25);
  EXPECT_EQ(state->selectedClipMotion(), KenBurnsPreset::zoomIn);

  // A scale above 1 is kept as the base: zooming out starts at 2 * 1.25 = 2.5 and ends at 2.
  edit(f.first, [](VideoClip& c) { c.transform().scale = 2; });
  state->setInspectorClipMotion(KenBurnsPreset::zoomOut);
  c = clipOf(f.first);
  EXPECT_EQ(c.transform().scale, 2.5);
  EXPECT_EQ(c.transformEnd()->scale, 2.0);
  EXPECT_EQ(state->selectedClipMotion(), KenBurnsPreset::zoomOut);

  state->setInspectorClipMotion(KenBurnsPreset::panLeft);
  c = clipOf(f.first);
  EXPECT_EQ(c.transform().offsetX, 0.12);
  EXPECT_EQ(c.transformEnd()->offsetX, -0.12);
  // The pan brings its own scale and does not build on the 2.5 and 2.0 left by the zoom before it.
  EXPECT_EQ(c.transformEnd()->scale, 1.35);
  EXPECT_EQ(state->selectedClipMotion(), KenBurnsPreset::panLeft);
  state->setInspectorClipMotion(KenBurnsPreset::panRight);
  EXPECT_EQ(state->selectedClipMotion(), KenBurnsPreset::panRight);

  // An end that differs only vertically is no preset.
  edit(f.first, [](VideoClip& c) {
    c.transformEnd() = c.transform();
    c.transformEnd()->offsetY = 0.3;
  });
  // Only the transforms were edited since panRight was applied, yet the answer changed: the preset
  // is worked out from the two ends and not remembered.
  EXPECT_EQ(state->selectedClipMotion(), KenBurnsPreset::none);

  state->setInspectorClipFitMode(FitMode::fit);
  EXPECT_EQ(clipOf(f.first).transformEnd()->fitMode, FitMode::fit);
  // Taking the fit mode away drops the end transform too, which ends the motion.
  state->setInspectorClipFitMode(FitMode::none);
  EXPECT_FALSE(clipOf(f.first).transformEnd());

  EXPECT_EQ(displayName(KenBurnsPreset::panLeft), "Pan \u2190");
  EXPECT_EQ(displayName(KenBurnsPreset::panRight), "Pan \u2192");
  EXPECT_EQ(kenBurnsPresetFromRaw("zoomOut"), KenBurnsPreset::zoomOut);
  EXPECT_EQ(kenBurnsPresetFromRaw("spin"), std::nullopt);
}

TEST_F(ClipGeometryTest, ScaleClampsReframeMovesBothEndsAndKeyframedSecondariesStay) {
  TransitionedClips f;
  state->setProject(f.project);
  state->selectClipBatch({f.first, f.second}, f.first);
  ASSERT_EQ(state->selectedClipID(), f.first);
  // With a keyframe track this clip is left alone by the batch edits, although it is selected too;
  // the comparison with secondBefore covers the whole clip.
  edit(f.second, [](VideoClip& c) { c.transformKeyframes() = KeyframeTrack<ClipTransform>({key(sec(0), 1.5)}); });
  const auto secondBefore = clipOf(f.second);

  struct Case {
    double requested, stored;
    bool clamped;
  };
  // The scale command keeps its value within 0.25 to 4 and turns NaN into 4. The general geometry
  // command stores 10 as given, so the range belongs to the scale command and not to the field.
  for (const auto& k : {Case{10, 4, true}, Case{0.1, 0.25, true}, Case{kNaN, 4, true}, Case{10, 10, false}}) {
    if (k.clamped) {
      state->setInspectorClipScale(k.requested);
    } else {
      state->setInspectorClipGeometry(Field::scale, k.requested);
    }
    EXPECT_EQ(clipOf(f.first).transform().scale, k.stored) << k.requested;
  }
  EXPECT_EQ(clipOf(f.second), secondBefore);

  // A non-finite number never reaches the document.
  const auto depth = state->undoDepth();
  const auto before = state->project();
  for (double bad : {kNaN, kInf, -kInf}) state->setInspectorClipGeometry(Field::offsetX, bad);
  EXPECT_EQ(state->project(), before);
  // A refused number must not leave an undo step behind either, or the next undo would appear to
  // do nothing.
  EXPECT_EQ(state->undoDepth(), depth);

  state->setInspectorClipMotion(KenBurnsPreset::panLeft);
  // The start moves from 0.12 to 0.22, and the end moves by the same 0.10, from -0.12 to -0.02, so
  // the path keeps its length.
  state->setInspectorClipGeometry(Field::offsetX, 0.22);
  const auto c = clipOf(f.first);
  EXPECT_DOUBLE_EQ(c.transform().offsetX, 0.22);
  EXPECT_DOUBLE_EQ(c.transformEnd()->offsetX, -0.02);
}

TEST_F(ClipGeometryTest, KeyframedPrimaryIsEditedByAKeyAtThePlayhead) {
  TransitionedClips f;
  state->setProject(f.project);
  state->setSelectedClipID(f.second);  // composed span 4…9 s
  edit(f.second, [](VideoClip& c) {
    c.transformKeyframes() =
        KeyframeTrack<ClipTransform>({key(sec(0), 1.0), key(sec(2), 2.0, KeyframeEasing::easeIn), key(sec(4), 3.0)});
  });
  struct Case {
    platform::CMTime playhead;
    Pairs expected;
    KeyframeEasing easingAt2;
  };
  const Case cases[] = {
      // on the key at 2 s (timeline 6 s): replaced, easing kept
      {sec(6), {{0, 1}, {2, 0.5}, {4, 3}}, KeyframeEasing::easeIn},
      // between keys at 3 s: a new linear key
      {sec(7), {{0, 1}, {2, 2}, {3, 0.5}, {4, 3}}, KeyframeEasing::easeIn},
      // before the clip: at 0; after it: at its duration
      {sec(1), {{0, 0.5}, {2, 2}, {4, 3}}, KeyframeEasing::easeIn},
      {sec(20), {{0, 1}, {2, 2}, {4, 3}, {5, 0.5}}, KeyframeEasing::easeIn},
  };
  const auto original = clipOf(f.second).transformKeyframes();
  for (const auto& k : cases) {
    // Each command leaves its key in the track, so the three original keys are put back before
    // every case.
    edit(f.second, [&](VideoClip& c) { c.transformKeyframes() = original; });
    playheadAt(k.playhead);
    state->setInspectorClipScale(0.5);
    const auto c = clipOf(f.second);
    EXPECT_EQ(timesAndScales(c), k.expected) << k.playhead.seconds();
    EXPECT_EQ(c.transform().scale, 1.0);  // the static transform stays
    // A key at 2 s exists in every case, but one at 3 s only in the second, where the command has
    // just made it.
    for (const auto& key : c.transformKeyframes()->keyframes()) {
      if (key.time == CodableCMTime(sec(2))) {
        EXPECT_EQ(key.easing, k.easingAt2);
      } else if (key.time == CodableCMTime(sec(3))) {
        EXPECT_EQ(key.easing, KeyframeEasing::linear);
      }
    }
  }
  // Edited geometry reads the keys at the pulled-in playhead.
  edit(f.second, [&](VideoClip& c) { c.transformKeyframes() = original; });
  playheadAt(sec(100));
  // The clip ends 5 s into its own time, past the last key at 4 s, and the value of that key holds
  // from there on.
  EXPECT_EQ(state->currentEditTransform().scale, 3.0);
}

TEST_F(ClipGeometryTest, TrackAddingKeyframeRenderedGeometryAndSourceSize) {
  // The clip has an end transform but no track. Its first key therefore comes with seeds at both
  // ends, scale 1 at 0 s and 2 at 4 s, and takes the value the motion has at 1 s: 1 + 1/4 = 1.25.
  // The motion looks the same as before.
  auto motion = clipAt(sec(0), sec(4));
  motion.transform().scale = 1;
  motion.transformEnd() = motion.transform();
  motion.transformEnd()->scale = 2;
  const auto span = platform::CMTimeRangeMake(sec(0), sec(4));
  EXPECT_EQ(timesAndScales([&] {
              auto c = motion;
              c.transformKeyframes() = ViziState::trackAddingKeyframe(motion, sec(1), span);
              return c;
            }()),
            (Pairs{{0, 1}, {1, 1.25}, {4, 2}}));
  // A present but empty track gets no seeds.
  auto empty = motion;
  empty.transformKeyframes() = KeyframeTrack<ClipTransform>();
  EXPECT_EQ(ViziState::trackAddingKeyframe(empty, sec(1), span).count(), 1u);
  auto still = clipAt(sec(0), sec(4));
  // Without an end transform there is one seed besides the new key, not two.
  EXPECT_EQ(ViziState::trackAddingKeyframe(still, sec(3), span).count(), 2u);

  TransitionedClips f;
  f.project.tracks[0].clips[1] = [&] {
    auto c = f.project.tracks[0].clips[1];
    c.transformEnd() = c.transform();
    c.transformEnd()->rotationDegrees = 10;
    return c;
  }();
  state->setProject(f.project);
  // 6.5 s is 2.5 s into a span of 5 s, so half of the 10 degrees is reached.
  playheadAt(CMTimeMake(65, 10));  // halfway through the composed span 4…9 s
  EXPECT_DOUBLE_EQ(state->renderedGeometry(clipOf(f.second)).rotationDegrees, 5);

  auto turned = clipAt(sec(0), sec(1));
  EXPECT_EQ(state->clipSourceSize(turned), std::nullopt);
  turned.sourceNaturalSize = CodableCGSize(1920, 1080);
  // A quarter turn: (x, y) goes to (1080 - y, x), so a stored frame of 1920 x 1080 is shown as
  // 1080 x 1920.
  turned.sourceTransform = CodableCGAffineTransform(platform::CGAffineTransform{0, 1, -1, 0, 1080, 0});
  const auto size = state->clipSourceSize(turned);
  ASSERT_TRUE(size);
  EXPECT_DOUBLE_EQ(size->width, 1080);
  EXPECT_DOUBLE_EQ(size->height, 1920);
}

}  // namespace
}  // namespace tamrin::test
