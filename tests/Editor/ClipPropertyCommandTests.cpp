/*
 * Drives the editor state's inspector, local grade, style, canvas, effect and timeline commands
 * through the fixture's state object and judges them by what the project holds afterwards. Tests
 * load a project first and then select, because the inspector setters act on the current
 * selection. Three side signals separate a real edit from a no-op: the project revision, the undo
 * depth and the boolean a setter returns. Status text is checked where a command reports to the
 * user. Calls to advance put time between edits so that neighbouring ones are not counted as a
 * single undo step.
 */
#include <cmath>

#include "Editor/CommandFixture.h"

namespace tamrin::test {
namespace {

using platform::CMTimeMake;
using platform::UUID;
using InspectorCommandTest = CommandFixture;

TEST_F(InspectorCommandTest, OpacityIsClampedAndAnUnchangedValueIsNoUndoStep) {
  ThreeClips f;
  state->setProject(f.project);
  state->selectClipBatch({f.videoA, f.audio}, std::nullopt);
  EXPECT_TRUE(state->setInspectorOpacity(0.5));
  // Separates the 0.5 edit from the next one; the depth read below then already includes it, and
  // the later depth + 1 stands for the 1.7 edit alone.
  advance(1);
  const auto depth = state->undoDepth();
  EXPECT_TRUE(state->setInspectorOpacity(1.7));
  EXPECT_EQ(state->clip(f.videoA)->opacity(), 1.0);
  // The comparison runs on the clamped value: 1.7 becomes 1.0, which the clip already holds, so
  // the call returns false just as a plain 1.0 does further down.
  EXPECT_FALSE(state->setInspectorOpacity(1.7));  // already 1 everywhere: no write
  advance(1);
  EXPECT_FALSE(state->setInspectorOpacity(1.0));
  EXPECT_EQ(state->undoDepth(), depth + 1);
  EXPECT_TRUE(state->setInspectorOpacity(-0.2));
  EXPECT_EQ(state->clip(f.videoA)->opacity(), 0.0);
  EXPECT_EQ(state->clip(f.audio)->opacity(), 1.0);  // audio clips are out of reach
  // Volume has a wider reach than opacity: the same selection changes both the video clip and the
  // audio clip.
  EXPECT_TRUE(state->setInspectorAudioVolume(0.5));
  EXPECT_EQ(state->clip(f.audio)->audioVolume(), 0.5);
  EXPECT_EQ(state->clip(f.videoA)->audioVolume(), 0.5);
}

TEST_F(InspectorCommandTest, FadesLandOnTheProjectFrameGrid) {
  struct Case {
    std::int32_t fps;
    bool ntsc;
    double seconds;
    std::int64_t value;
    std::int32_t timescale;
  };
  // Seconds are rounded to whole frames. At 30 fps, 0.52 s is 15.6 frames, so 16/30. NTSC runs at
  // 30000/1001, which makes it about 15.58 frames, again 16, stored as 16 × 1001 = 16016 over
  // 30000. A negative length ends up as zero.
  const Case cases[] = {
      {30, false, 0.52, 16, 30},
      {30, true, 0.52, 16016, 30000},
      {30, false, -1, 0, 30},
      {30, false, 0, 0, 30},
  };
  for (const auto& c : cases) {
    ThreeClips f;
    f.project.fps = c.fps;
    f.project.ntsc = c.ntsc;
    state->setProject(f.project);
    state->setSelectedClipID(f.audio);
    state->setInspectorFadeIn(c.seconds);
    state->setInspectorFadeOut(c.seconds);
    const auto mix = state->clip(f.audio)->audioMix;
    EXPECT_EQ(mix.fadeIn, CodableCMTime(c.value, c.timescale)) << c.seconds << (c.ntsc ? " ntsc" : "");
    // Value and timescale are pinned separately only for non-zero fades; the zero rows rely on the
    // time comparison above.
    if (c.value != 0) {
      EXPECT_EQ(mix.fadeIn.value, c.value) << c.seconds;
      EXPECT_EQ(mix.fadeIn.timescale, c.timescale) << c.seconds;
    }
    // Both setters got the same seconds, so fade-out must round exactly as fade-in did.
    EXPECT_EQ(mix.fadeOut, mix.fadeIn);
  }
}

TEST_F(InspectorCommandTest, EveryNumericSetterRefusesNonFiniteNumbers) {
  ThreeClips f;
  // The clip is given a look, a local grade, an effect and a transition so that the setters for
  // them have something to edit. Without these, a setter could do nothing for lack of a target and
  // the test would pass without exercising the number check.
  VideoClip& a = f.project.tracks[0].clips[0];
  a.color().look = LUTRef{"01-PortraitNeutral.cube", 0.5};
  a.color().localGrade = ClipLocalGrade{ClipMask::defaultMask(ClipMask::Kind::radial), GlobalAdjustments()};
  const UUID effect = UUID::random();
  a.effects().push_back(ClipEffect{effect, ClipEffectKind::shake, 0.5, std::nullopt});
  a.transitionToNext = CodableCMTime(CMTimeMake(300, 600));
  state->setProject(f.project);
  state->selectClipBatch({f.videoA, f.videoB, f.audio}, f.videoA);
  // Taken after loading and selecting, so that only the setter calls below can move it.
  const auto revision = state->currentProjectRevision();
  using Setter = std::function<void(double)>;
  // Wraps setters of different shapes as one function of a double, so that a single loop can feed
  // them the same bad numbers. Their return values are dropped; the revision is the evidence.
  const std::vector<std::pair<const char*, Setter>> setters = {
      {"opacity", [&](double v) { state->setInspectorOpacity(v); }},
      {"grade", [&](double v) { state->setInspectorGrade(&GlobalAdjustments::exposureEV, v); }},
      {"hsl", [&](double v) { state->setInspectorHSL(&HSLBand::hue, HSLAdjustments::Band::red, v); }},
      {"look amount", [&](double v) { state->setInspectorLookAmount(v); }},
      {"volume", [&](double v) { state->setInspectorAudioVolume(v); }},
      {"fade in", [&](double v) { state->setInspectorFadeIn(v); }},
      {"fade out", [&](double v) { state->setInspectorFadeOut(v); }},
      {"local grade", [&](double v) { state->setLocalGrade(&GlobalAdjustments::contrast, v); }},
      {"local hsl", [&](double v) { state->setLocalGradeHSL(&HSLBand::saturation, HSLAdjustments::Band::blue, v); }},
      {"mask", [&](double v) { state->updateLocalGradeMask([&](ClipMask& m) { m.centerX = v; }); }},
      {"effect amount", [&](double v) { state->setInspectorEffectAmount(effect, v); }},
      {"transition", [&](double v) { state->setInspectorSelectedTransitions(v); }},
  };
  for (const auto& [name, set] : setters) {
    for (double bad : {kNaN, kInf, -kInf}) {
      set(bad);
      // The revision also exposes a write that happens to leave the project looking the same,
      // which the comparison after the loop could not show.
      EXPECT_EQ(state->currentProjectRevision(), revision) << name << " " << bad;
    }
  }
  EXPECT_EQ(state->project(), f.project);
  // A mask edit the document reader would refuse is not stored either.
  EXPECT_FALSE(state->updateLocalGradeMask([](ClipMask& m) { m.softness = 3; }));
  EXPECT_EQ(state->currentProjectRevision(), revision);
}

TEST_F(InspectorCommandTest, ColourBandsAndToneCurvesCollapseToAbsentWhenNeutral) {
  ThreeClips f;
  state->setProject(f.project);
  state->setSelectedClipID(f.videoA);
  state->setInspectorHSL(&HSLBand::hue, HSLAdjustments::Band::green, 0.3);
  EXPECT_TRUE(state->clip(f.videoA)->color().grade.hasStoredHSL());
  state->setInspectorHSL(&HSLBand::hue, HSLAdjustments::Band::green, 0);
  EXPECT_FALSE(state->clip(f.videoA)->color().grade.hasStoredHSL());
  state->setInspectorToneCurve(ToneCurve{{{0, 0}, {1, 1}}});
  EXPECT_FALSE(state->clip(f.videoA)->color().grade.hasStoredToneCurve());
  // Lifting the first point to 0.1 and the middle to 0.6 departs from the straight line, so this
  // curve has to be kept.
  state->setInspectorToneCurve(ToneCurve{{{0, 0.1}, {0.5, 0.6}, {1, 1}}});
  EXPECT_TRUE(state->clip(f.videoA)->color().grade.hasStoredToneCurve());
}

// --- Local grade ----------------------------------------------------------------------------------

TEST_F(InspectorCommandTest, LocalGradeShapesAreCreatedReshapedAndRemoved) {
  ThreeClips f;
  state->setProject(f.project);
  state->selectClipBatch({f.videoA, f.videoB}, f.videoA);
  // Creates a local grade where none existed, with the default mask for the shape and a fresh
  // grade whose sharpen radius is 1.7, not zero.
  state->setLocalGradeShape(ClipMask::Kind::radial);
  auto local = state->selectedClipLocalGrade();
  ASSERT_TRUE(local);
  EXPECT_EQ(local->mask, ClipMask::defaultMask(ClipMask::Kind::radial));
  EXPECT_EQ(local->grade.sharpenRadius, 1.7);

  // Narrows the selection, so the mask and exposure edits that follow go to the first clip alone.
  state->setSelectedClipID(f.videoA);
  state->updateLocalGradeMask([](ClipMask& m) {
    m.angleDegrees = 30;
    m.softness = 0.4;
    m.isInverted = true;
  });
  state->setLocalGrade(&GlobalAdjustments::exposureEV, 1);
  // Changing the kind of an existing mask converts it. The angle of 30, the softness of 0.4 and
  // the inversion carry over, the centre stays at 0.5, 0.5, and the exposure set before is kept.
  state->setLocalGradeShape(ClipMask::Kind::linear);
  local = state->selectedClipLocalGrade();
  EXPECT_EQ(local->mask, ClipMask::linear(0.5, 0.5, 30, 0.4, true));
  EXPECT_EQ(local->grade.exposureEV, 1);

  // Only clips that have a local grade are edited by the value setters.
  state->selectClipBatch({f.videoA, f.videoB}, f.videoA);
  // Clears both clips and then gives only the first a new mask, leaving a mixed selection for the
  // value setter below.
  state->setLocalGradeShape(std::nullopt);
  state->setSelectedClipID(f.videoA);
  state->setLocalGradeShape(ClipMask::Kind::linear);
  state->selectClipBatch({f.videoA, f.videoB}, f.videoA);
  // True means at least one selected clip changed; the second clip must not gain a local grade as
  // a side effect.
  EXPECT_TRUE(state->setLocalGrade(&GlobalAdjustments::exposureEV, 1));
  EXPECT_FALSE(state->clip(f.videoB)->color().localGrade);
  state->setLocalGradeShape(std::nullopt);
  advance(1);
  const auto depth = state->undoDepth();
  // Both clips are already without a local grade, so removing it again returns false and adds
  // nothing to the undo stack.
  EXPECT_FALSE(state->setLocalGradeShape(std::nullopt));
  EXPECT_EQ(state->undoDepth(), depth);
}

// --- Style copy and paste -----------------------------------------------------------------------

TEST_F(InspectorCommandTest, StylePasteChecksItsInputsInOrderAndCountsCoveredClips) {
  ThreeClips f;
  state->setProject(f.project);
  // Two things are wrong here, an empty clipboard and an empty component set. The message about
  // copying shows that the clipboard is checked first.
  state->pasteStyleToLane({});
  EXPECT_EQ(status(), "Copy a clip's style first");
  state->setSelectedClipID(f.audio);
  // A failed copy from an audio clip must leave the clipboard empty, hence canPasteStyle stays
  // false.
  state->copySelectedClipStyle();
  EXPECT_EQ(status(), "Select a video clip to copy its style");
  EXPECT_FALSE(state->canPasteStyle());

  state->setSelectedClipID(f.videoA);
  state->setInspectorOpacity(0.25);
  state->copySelectedClipStyle();
  EXPECT_TRUE(state->canPasteStyle());
  const auto revision = state->currentProjectRevision();
  // With a style on the clipboard, the empty component set is now what stops the paste, before
  // anything is written.
  state->pasteStyleToAllClips({});
  EXPECT_EQ(status(), "Pick at least one style component");
  EXPECT_EQ(state->currentProjectRevision(), revision);

  // Clipboard and components are valid from here on, so the lane check is what remains. No
  // selection and an audio selection give the same message.
  state->clearSelection();
  state->pasteStyleToLane({ClipStyleComponent::opacityBlend});
  EXPECT_EQ(status(), "Select a clip on the target video lane");
  state->setSelectedClipID(f.audio);
  state->pasteStyleToLane({ClipStyleComponent::opacityBlend});
  EXPECT_EQ(status(), "Select a clip on the target video lane");

  state->setSelectedClipID(f.videoB);
  state->pasteStyleToLane({ClipStyleComponent::opacityBlend});
  // The count covers clips on the lane, not clips that changed: the first one is the source of the
  // style and already had opacity 0.25.
  EXPECT_EQ(status(), "Applied style to 2 clips on this lane");
  EXPECT_EQ(state->clip(f.videoB)->opacity(), 0.25);

  // The copied style survives loading another project. Pasting to all clips still means video
  // clips only, so the audio clip keeps opacity 1.0 and the count is one, with the singular
  // wording.
  VideoProject one = projectWith({trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(1))}),
                                  trackOf(VideoTrack::Kind::audio, {clipAt(sec(0), sec(1))})});
  state->setProject(one);
  state->pasteStyleToAllClips({ClipStyleComponent::opacityBlend});
  EXPECT_EQ(status(), "Applied style to 1 clip");
  EXPECT_EQ(state->project().tracks[0].clips[0].opacity(), 0.25);
  EXPECT_EQ(state->project().tracks[1].clips[0].opacity(), 1.0);
  state->setProject(VideoProject());
  const auto before = state->currentProjectRevision();
  state->pasteStyleToAllClips({ClipStyleComponent::effects});
  EXPECT_EQ(status(), "Applied style to 0 clips");
  // A paste that covers no clips still counts as a project write, unlike the refused pastes above.
  EXPECT_EQ(state->currentProjectRevision(), before + 1);
}

// --- Canvas -------------------------------------------------------------------------------------

TEST_F(InspectorCommandTest, ANewCanvasSizeFillsOnlyClipsStillAtOriginal) {
  ThreeClips f;
  // Gives the second clip a fit mode of its own, which a canvas change must respect.
  f.project.tracks[0].clips[1].transform().fitMode = ClipTransform::FitMode::fit;
  state->setProject(f.project);
  EXPECT_EQ(state->currentAspectPreset(), AspectPreset::landscape16x9);

  auto revision = state->currentProjectRevision();
  state->setAspectPreset(AspectPreset::landscape16x9);
  // Choosing the preset already in use still advances the revision, although the project compares
  // equal afterwards.
  EXPECT_EQ(state->currentProjectRevision(), revision + 1);
  EXPECT_EQ(state->project(), f.project);
  EXPECT_EQ(status(), "Canvas 16:9 Landscape");

  state->setAspectPreset(AspectPreset::vertical9x16);
  EXPECT_EQ(state->project().renderWidth(), 1080);
  EXPECT_EQ(state->project().renderHeight(), 1920);
  // Only the first clip was at the original mode, so it alone switches to fill. The audio clip
  // also has mode none but is passed over.
  EXPECT_EQ(state->clip(f.videoA)->transform().fitMode, ClipTransform::FitMode::fill);
  EXPECT_EQ(state->clip(f.videoB)->transform().fitMode, ClipTransform::FitMode::fit);
  EXPECT_EQ(state->clip(f.audio)->transform().fitMode, ClipTransform::FitMode::none);

  state->fitAllClips(ClipTransform::FitMode::none);
  EXPECT_EQ(status(), "Clips set to Original");
  // Unlike a canvas change, this command overwrites a mode chosen earlier: the second clip goes
  // from fit to stretch.
  state->fitAllClips(ClipTransform::FitMode::stretch);
  EXPECT_EQ(status(), "Clips set to Stretch");
  EXPECT_EQ(state->clip(f.videoB)->transform().fitMode, ClipTransform::FitMode::stretch);
  EXPECT_EQ(state->clip(f.audio)->transform().fitMode, ClipTransform::FitMode::none);

  // 1280 × 720 has the 16:9 ratio yet matches no preset, so the ratio alone does not decide which
  // preset is current.
  VideoProject odd;
  odd.setRenderWidth(1280);
  odd.setRenderHeight(720);
  state->setProject(odd);
  EXPECT_FALSE(state->currentAspectPreset());
  state->setAspectPreset(AspectPreset::square1x1);
  EXPECT_EQ(state->currentAspectPreset(), AspectPreset::square1x1);
}

// --- Effects ------------------------------------------------------------------------------------

TEST_F(InspectorCommandTest, OneNewEffectSharesItsIdentifierAcrossTheSelection) {
  VideoProject p = projectWith({trackOf(VideoTrack::Kind::video,
                                        {clipAt(sec(0), sec(1)), clipAt(sec(1), sec(1)), clipAt(sec(2), sec(1))}),
                                trackOf(VideoTrack::Kind::audio, {clipAt(sec(0), sec(3))})});
  state->setProject(p);
  std::vector<UUID> ids;
  for (const auto& c : state->project().tracks[0].clips) ids.push_back(c.id);
  const UUID audio = state->project().tracks[1].clips[0].id;

  state->addInspectorEffect(ClipEffectKind::shake);
  EXPECT_EQ(status(), "Select a clip first");

  // With only an audio clip selected, the command writes nothing and sets no new status.
  state->setSelectedClipID(audio);
  const auto revision = state->currentProjectRevision();
  state->addInspectorEffect(ClipEffectKind::shake);
  EXPECT_EQ(state->currentProjectRevision(), revision);
  EXPECT_EQ(status(), "Select a clip first");  // left as it was

  state->selectClipBatch(ids, ids[0]);
  state->addInspectorEffect(ClipEffectKind::shake);
  EXPECT_EQ(status(), "Added Shake");
  const ClipEffect shake = state->clip(ids[0])->effects().at(0);
  EXPECT_EQ(shake.amount, 0.5);
  // The clips hold equal copies of one effect, identifier included. That shared identifier is what
  // lets the amount and remove commands below address the whole selection at once.
  for (const auto& id : ids) EXPECT_EQ(state->clip(id)->effects(), std::vector<ClipEffect>{shake});

  auto before = state->currentProjectRevision();
  EXPECT_TRUE(state->setInspectorEffectAmount(shake.id, 1.7));
  // Three clips change in one write. The amount is clamped as opacity is: 1.7 becomes 1.0, so
  // asking for 1.0 next changes nothing.
  EXPECT_EQ(state->currentProjectRevision(), before + 1);
  for (const auto& id : ids) EXPECT_EQ(state->clip(id)->effects()[0].amount, 1.0);
  EXPECT_FALSE(state->setInspectorEffectAmount(shake.id, 1.0));
  EXPECT_TRUE(state->setInspectorEffectAmount(shake.id, -0.2));
  EXPECT_EQ(state->clip(ids[2])->effects()[0].amount, 0.0);

  // A second effect of the same kind is appended with its own identifier, so removing the first by
  // id leaves this one in place.
  state->addInspectorEffect(ClipEffectKind::shake);
  ASSERT_EQ(state->clip(ids[1])->effects().size(), 2u);
  EXPECT_NE(state->clip(ids[1])->effects()[1].id, shake.id);
  EXPECT_FALSE(state->removeInspectorEffect(UUID::random()));
  EXPECT_TRUE(state->removeInspectorEffect(shake.id));
  EXPECT_EQ(state->clip(ids[1])->effects().size(), 1u);
}

// --- Timeline commands ----------------------------------------------------------------------------

TEST_F(InspectorCommandTest, SnapToleranceIsPixelsOverZoomAtTheProjectTimescale) {
  state->setProject(VideoProject());
  const auto t = state->snapTolerance(100, 8);
  // 8 px at 100 px per second is 0.08 s, which is 48 units at timescale 600.
  EXPECT_EQ(t.value, 48);
  EXPECT_EQ(t.timescale, 600);
  // A zero or negative zoom gives no usable quotient; the answer is a zero tolerance.
  for (double pps : {0.0, -10.0}) EXPECT_EQ(platform::CMTimeCompare(state->snapTolerance(pps, 8), platform::kCMTimeZero), 0);
}

TEST_F(InspectorCommandTest, TogglesPublishOneChangeEach) {
  int changes = 0;
  auto sub = state->rippleEnabledPublisher().subscribe([&](const bool&) { ++changes; });
  state->toggleRipple();
  EXPECT_TRUE(state->rippleEnabled());
  state->toggleRipple();
  EXPECT_FALSE(state->rippleEnabled());
  // Two toggles give exactly two notifications, so subscribing does not itself deliver the current
  // value.
  EXPECT_EQ(changes, 2);
  state->toggleBlade();
  EXPECT_TRUE(state->bladeMode());
}

TEST_F(InspectorCommandTest, TimelineQueriesAndTransitionLengths) {
  ThreeClips f;
  state->setProject(f.project);
  EXPECT_EQ(state->clipID(sec(3), 0), f.videoB);
  // A track index of -1 or 2 yields no clip, as an unknown id yields no track kind below.
  EXPECT_FALSE(state->clipID(sec(3), -1));
  EXPECT_FALSE(state->clipID(sec(3), 2));
  EXPECT_EQ(state->trackKind(f.audio), VideoTrack::Kind::audio);
  EXPECT_FALSE(state->trackKind(UUID::random()));

  state->setSelectedClipID(f.videoA);
  state->addCrossDissolveToSelected();
  ASSERT_TRUE(state->clip(f.videoA)->transitionToNext);
  // The default dissolve lasts 300/600, half a second.
  EXPECT_EQ(platform::CMTimeCompare(state->clip(f.videoA)->transitionToNext->cmTime(), CMTimeMake(300, 600)), 0);
  state->setInspectorSelectedTransitions(-1);
  // A negative length may leave either no transition or one of zero length; the check accepts both
  // and rules out a positive one.
  EXPECT_FALSE(state->clip(f.videoA)->transitionToNext &&
               platform::CMTimeCompare(state->clip(f.videoA)->transitionToNext->cmTime(), platform::kCMTimeZero) > 0);
}

}  // namespace
}  // namespace tamrin::test
