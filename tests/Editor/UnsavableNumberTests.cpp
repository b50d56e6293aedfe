/*
 * Feeds numbers near the ends of the double range to the editor's numeric commands and checks that
 * the project can still be saved afterwards. The constructor builds a project holding a target for
 * each kind of command: a graded clip with an effect, transitions, music, a sticker and a title.
 * The first test applies a table of commands, with several values in a row for each, and saves
 * after every step. The second shows that an edit whose result would overflow is refused as a
 * whole. Commands act on the selected clip and the playhead, so both have to be set before them.
 */
#include "Editor/GeometryFixture.h"
#include "Support/BackgroundWork.h"

namespace tamrin::test {
namespace {

using Field = ClipTransform::ReframeField;
using Edge = ClipTransform::CropEdge;
using Lane = ViziState::ScalarKeyframeLane;

// Edits at the ends of the double range, and their sums and products, never leave the document
// holding a number it cannot write.
class UnsavableNumberTest : public GeometryFixture {
 public:
  // The order matters: the project is installed before its first clip is selected and the playhead
  // is placed at 1 s, where the commands add their keyframes. Look, local grade, effect and music
  // are added because a command without its target would have nothing to change, and the test
  // would pass without checking anything.
  UnsavableNumberTest() {
    state->setProject(clips.project);
    state->setSelectedClipID(clips.first);
    playheadAt(sec(1));
    state->modifyProject([&](VideoProject& p) {
      VideoClip& c = p.tracks[0].clips[0];
      c.color().look = LUTRef{"look.cube", 1.0};
      c.color().localGrade = ClipLocalGrade();
      c.effects().push_back(ClipEffect::make(ClipEffectKind::gaussianBlur));
      p.music = MusicBed();
      p.stickers.push_back(Sticker(platform::UUID::random(), MediaReference(std::nullopt, "/sticker.png"), sec(0), sec(1)));
    });
    state->addTitle();
    // Selects the clip once more after the title was added, since the clip commands work on the
    // selection.
    state->setSelectedClipID(clips.first);
  }
  // The ids are looked up in the current project each time, so the commands need no stored copies.
  platform::UUID effect() const { return clipOf(clips.first).effects()[0].id; }
  platform::UUID title() const { return state->project().titles.at(0).id; }
  platform::UUID sticker() const { return state->project().stickers.at(0).id; }

  TransitionedClips clips;
};

// A double ends at about 1.797e308, so a single value here still fits but sums and products of two
// may become infinite. A command may clamp, refuse or store the number; the test only asks that
// the document can be saved.
TEST_F(UnsavableNumberTest, EveryNumericCommandLeavesADocumentThatSaves) {
  using Apply = std::function<void(UnsavableNumberTest&, ViziState&, double)>;
  struct Command {
    const char* name;
    Apply apply;
  };
  // Builds a command that edits one geometry field, with a motion preset applied before or after
  // it. The inner lambda captures by value, because the parameters are gone by the time it is
  // called.
  const auto geometry = [](Field field, KenBurnsPreset before, KenBurnsPreset after) -> Apply {
    return [=](UnsavableNumberTest&, ViziState& s, double v) {
      // The motion is set only while the clip has no end transform. Later values then add to the
      // numbers already in the motion instead of starting from a fresh preset.
      if (before != KenBurnsPreset::none && !s.selectedClip()->transformEnd()) s.setInspectorClipMotion(before);
      s.setInspectorClipGeometry(field, v);
      if (after != KenBurnsPreset::none) s.setInspectorClipMotion(after);
    };
  };
  const auto none = KenBurnsPreset::none;
  const std::vector<Command> commands{
      {"offset X after Pan Left", geometry(Field::offsetX, KenBurnsPreset::panLeft, none)},
      {"offset Y after Pan Right", geometry(Field::offsetY, KenBurnsPreset::panRight, none)},
      {"rotation after Zoom In", geometry(Field::rotationDegrees, KenBurnsPreset::zoomIn, none)},
      {"scale then Zoom In", geometry(Field::scale, none, KenBurnsPreset::zoomIn)},
      {"scale then Zoom Out", geometry(Field::scale, none, KenBurnsPreset::zoomOut)},
      {"scale after Pan Left", geometry(Field::scale, KenBurnsPreset::panLeft, none)},
      {"scale clamped", [](auto&, ViziState& s, double v) { s.setInspectorClipScale(v); }},
      {"keyframed offset",
       [](auto&, ViziState& s, double v) {
         // Adds the keyframe only once, so the following values go to the keyframes that are
         // already there.
         if (!s.selectedClip()->transformKeyframes()) s.addTransformKeyframeAtPlayhead();
         s.setInspectorClipGeometry(Field::offsetX, v);
       }},
      {"crop left", [](auto&, ViziState& s, double v) { s.setInspectorClipCrop(Edge::left, v); }},
      {"crop bottom", [](auto&, ViziState& s, double v) { s.setInspectorClipCrop(Edge::bottom, v); }},
      {"transform keyframe time",
       [](auto&, ViziState& s, double v) {
         if (!s.selectedClip()->transformKeyframes()) s.addTransformKeyframeAtPlayhead();
         s.moveTransformKeyframe(0, v);
       }},
      {"volume keyframe time",
       [](auto&, ViziState& s, double v) {
         if (!s.selectedClipVolumeKeyframes()) s.addVolumeKeyframeAtPlayhead();
         s.moveVolumeKeyframe(0, v);
       }},
      {"opacity keyframe time",
       [](auto&, ViziState& s, double v) {
         if (!s.selectedClipOpacityKeyframes()) s.addOpacityKeyframeAtPlayhead();
         s.moveOpacityKeyframe(0, v);
       }},
      {"effect keyframe time",
       [](auto& t, ViziState& s, double v) {
         s.addScalarKeyframeAtPlayhead(Lane::effectAmount(t.effect()));
         s.moveScalarKeyframe(Lane::effectAmount(t.effect()), 0, v);
       }},
      {"opacity", [](auto&, ViziState& s, double v) { s.setInspectorOpacity(v); }},
      {"exposure", [](auto&, ViziState& s, double v) { s.setInspectorGrade(&GlobalAdjustments::exposureEV, v); }},
      {"HSL hue",
       [](auto&, ViziState& s, double v) { s.setInspectorHSL(&HSLBand::hue, HSLAdjustments::Band::red, v); }},
      {"look amount", [](auto&, ViziState& s, double v) { s.setInspectorLookAmount(v); }},
      {"volume", [](auto&, ViziState& s, double v) { s.setInspectorAudioVolume(v); }},
      {"fade in", [](auto&, ViziState& s, double v) { s.setInspectorFadeIn(v); }},
      {"fade out", [](auto&, ViziState& s, double v) { s.setInspectorFadeOut(v); }},
      {"local contrast", [](auto&, ViziState& s, double v) { s.setLocalGrade(&GlobalAdjustments::contrast, v); }},
      {"local HSL",
       [](auto&, ViziState& s, double v) {
         s.setLocalGradeHSL(&HSLBand::luminance, HSLAdjustments::Band::blue, v);
       }},
      {"effect amount", [](auto& t, ViziState& s, double v) { s.setInspectorEffectAmount(t.effect(), v); }},
      {"speed", [](auto&, ViziState& s, double v) { s.setInspectorSpeed(v); }},
      {"speed point", [](auto&, ViziState& s, double v) { s.addOrUpdateInspectorSpeedPointAtPlayhead(v); }},
      {"speed point rate", [](auto&, ViziState& s, double v) { s.setInspectorSpeedPointRate(sec(0), v); }},
      {"transition length", [](auto&, ViziState& s, double v) { s.setInspectorSelectedTransitions(v); }},
      {"title start", [](auto& t, ViziState& s, double v) { s.setTitleStart(t.title(), v); }},
      {"title duration", [](auto& t, ViziState& s, double v) { s.setTitleDuration(t.title(), v); }},
      {"sticker start", [](auto& t, ViziState& s, double v) { s.setStickerStart(t.sticker(), v); }},
      {"sticker duration", [](auto& t, ViziState& s, double v) { s.setStickerDuration(t.sticker(), v); }},
      {"music gain", [](auto&, ViziState& s, double v) { s.setMusicGain(v); }},
      {"music duck amount", [](auto&, ViziState& s, double v) { s.setMusicDuckAmount(v); }},
      {"blade cut", [](auto&, ViziState& s, double v) { s.bladeCut(v, 0); }},
  };
  TempDir dir;
  // Each value alone, then added to what the one before left.
  const double values[] = {1.7e308, -1.7e308, 1.7e308, 1.5e308, -1.7e308, -1.5e308};
  for (const auto& command : commands) {
    SCOPED_TRACE(command.name);
    const VideoProject before = state->project();
    // The project is not reset between values, because the overflow comes from the steps: going
    // from 1.7e308 to -1.7e308 is a change of -3.4e308, and 1.7e308 + 1.5e308 is 3.2e308, both
    // beyond the range.
    for (const double value : values) {
      SCOPED_TRACE(value);
      command.apply(*this, *state, value);
      // Lets work that the command started in the background finish first, so that the saved
      // document includes what it wrote.
      settleBackgroundWork(actor);
      EXPECT_NO_THROW(state->project().save(dir / "film.velka"));
    }
    // Gives the next command the same starting project, free of the huge values left by this one.
    state->setProject(before);
    // The selection is put back separately, so the next command finds the same clip to work on.
    state->setSelectedClipID(clips.first);
  }
}

TEST_F(UnsavableNumberTest, AnEditThatWouldOverflowIsRefusedAndTheLastGoodValueStays) {
  state->setInspectorClipMotion(KenBurnsPreset::panLeft);
  // Accepted, because moving a normal offset to 1.7e308 stays within the range for both ends of
  // the motion.
  state->setInspectorClipGeometry(Field::offsetX, 1.7e308);
  const auto kept = clipOf(clips.first);
  state->setInspectorClipGeometry(Field::offsetX, -1.7e308);  // the end would move by -3.4e308
  // Compares the whole clip, since moving the start but not the end would also be wrong. The new
  // start, -1.7e308, would fit by itself; the end is what makes the edit impossible.
  EXPECT_EQ(clipOf(clips.first), kept);
  // A command that answers whether it wrote says no.
  state->setInspectorClipGeometry(Field::scale, 1.5e308);
  // 1.5e308 times 10 is infinite. The function changes the clip it is given, yet that change must
  // not reach the project, and the false result tells the caller that nothing was written.
  EXPECT_FALSE(state->mutateInspectorSelectedClips(InspectorBatchDomain::videoOnly, std::nullopt,
                                                   [](VideoClip& c) { c.transform().scale *= 10; }));
  EXPECT_EQ(clipOf(clips.first).transform().scale, 1.5e308);
}

}  // namespace
}  // namespace tamrin::test
