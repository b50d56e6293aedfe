/*
 * Checks the compositing and stabilization sections, each hosted on its own over a real editor
 * state, and the selection snapshot that panels compare between refreshes. A test builds clips,
 * opens a project from them, selects, hosts one section, then works its controls and reads the
 * result back from the project. Undo depth serves as the measure of how many writes an action
 * made. One test runs the stabilization analysis for real, while the text tests set its results or
 * progress by hand.
 */
#include "UI/Inspector/InspectorSectionFixture.h"

#include <QCheckBox>
#include <QPushButton>

#include "Editor/ProjectLookup.h"
#include "Engine/Analysis/ShakyClip.h"
#include "Localization/L10n.h"
#include "Localization/Localizer.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Inspector/InspectorCompositingSection.h"
#include "UI/Inspector/InspectorSectionControls.h"
#include "UI/Inspector/InspectorStabilizationSection.h"

namespace tamrin::test {
namespace {

using platform::CMTimeMake;

class FrameSections : public InspectorSectionFixture {
 protected:
  // Looks the clip up in the current project at each call, so a check sees the latest edit. The
  // lookup is dereferenced unchecked: the id must belong to the open project.
  const VideoClip& clipOf(const platform::UUID& id) { return *ProjectLookup::clip(state->project(), id); }
};

TEST_F(FrameSections, OpacityReachesEveryVideoClipAndTheEnvelopeOnlyThePrimary) {
  const auto file = madeClip("1920x1080");
  auto a = clipOn(file, CMTimeMake(0, 1), CMTimeMake(2, 1));
  auto b = clipOn(file, CMTimeMake(2, 1), CMTimeMake(2, 1));
  auto sound = clipOn(file, CMTimeMake(0, 1), CMTimeMake(4, 1));
  open(projectWith({trackOf(VideoTrack::Kind::video, {a, b}), trackOf(VideoTrack::Kind::audio, {sound})}));
  // Clip a is named as the primary, so it alone should receive keyframes, while plain values go to
  // both video clips.
  state->selectClipBatch({a.id, b.id, sound.id}, a.id);
  auto& section = host<InspectorCompositingSection>();
  EXPECT_EQ(text(section.opacityText()), "100%");
  EXPECT_FALSE(shown(section.clearButton()));
  EXPECT_FALSE(shown(section.envelopeLine()));

  // A keyboard step on the slider is one batch write.
  section.opacitySlider().setFocus();
  // Gives the slider a known starting point. One press of the left key then takes off 0.01, from
  // 0.41 to 0.40, and the undo depth of 1 further down shows that this seeding adds no entry of
  // its own.
  section.opacitySlider().setBoundValue(0.41);
  QTest::keyClick(&section.opacitySlider(), Qt::Key_Left);
  settle();
  const double written = clipOf(a.id).opacity();
  EXPECT_NEAR(written, 0.40, 1e-9);
  // Compared exactly, since both clips must be given the very same number. Only the distance from
  // the decimal 0.40 needs a tolerance.
  EXPECT_EQ(clipOf(b.id).opacity(), written);
  EXPECT_EQ(clipOf(sound.id).opacity(), 1.0);
  EXPECT_EQ(text(section.opacityText()), "40%");
  EXPECT_EQ(state->undoDepth(), 1u);

  // Half a second lies inside clip a, which covers 0 to 2 s.
  playheadAt(CMTimeMake(1, 2));
  click(buttonNamed(section, "Add Opacity Keyframe"));
  EXPECT_EQ(clipOf(a.id).opacityKeyframes()->count(), 1u);
  EXPECT_FALSE(clipOf(b.id).opacityKeyframes());
  EXPECT_EQ(text(section.envelopeLine()), "Opacity envelope: 1 keyframe (supersedes the slider).");
  click(section.clearButton());
  EXPECT_FALSE(clipOf(a.id).opacityKeyframes());

  const auto depth = state->undoDepth();
  choose(section.blendMenu(), 0);  // already Normal: nothing written
  EXPECT_EQ(state->undoDepth(), depth);
  // Checked on the clip that is not primary and on the audio clip: the blend mode reaches the
  // first and skips the second.
  choose(section.blendMenu(), 7);
  EXPECT_EQ(clipOf(b.id).blendMode(), BlendMode::softLight);
  EXPECT_EQ(clipOf(sound.id).blendMode(), BlendMode::normal);
}

TEST_F(FrameSections, StabilizationRunsTheRealAnalysisAndShowsItsCost) {
  const auto& source = shaky().clip;
  auto clip = measured(clipOn(source, CMTimeMake(0, 1), CMTimeMake(2, 1)), 1280, 720);
  open(projectWith({trackOf(VideoTrack::Kind::video, {clip})}));
  state->setSelectedClipID(clip.id);
  auto& section = host<InspectorStabilizationSection>();
  EXPECT_EQ(section.analyzeButton().text(), "Stabilize Clip");
  EXPECT_TRUE(shown(section.explanation()));
  // Choosing a mode without a stored correction only picks it for the next run.
  click(section.tripodButton());
  EXPECT_TRUE(section.tripodButton().isOn());
  EXPECT_FALSE(state->isStabilizing());

  click(section.analyzeButton());
  EXPECT_TRUE(shown(section.cancelButton()));
  // isEnabledTo() takes the ancestors up to the window into account, so the button counts as
  // locked also when the row around it is what has been disabled.
  EXPECT_FALSE(section.smoothButton().isEnabledTo(window.get()));
  // The analysis works through actual video, hence the generous limit. The actor has to be run
  // here for the result to come back to the state.
  ASSERT_TRUE(actor.runUntil([&] { return !state->isStabilizing(); }, std::chrono::seconds(120)));
  settle();
  const auto& stored = clipOf(clip.id).stabilization();
  ASSERT_TRUE(stored) << state->statusMessage().value_or("");
  EXPECT_TRUE(stored->tripod);
  EXPECT_EQ(section.analyzeButton().text(), "Re-analyze");
  EXPECT_TRUE(shown(section.removeButton()));
  // Whether the real footage needs any zoom is left open: the crop line must show exactly when the
  // first key of the correction covers more than 1.
  EXPECT_EQ(shown(section.cropLine()), !stored->correction.isEmpty() && stored->correction.keyframes()[0].value.cover > 1);
  EXPECT_FALSE(shown(section.coverageWarning()));

  // Trimming the clip to read source the analysis never saw shows the warning.
  state->modifyProject([&](VideoProject& p) {
    const auto at = *ProjectLookup::locate(p, clip.id);
    // With the 2 s length kept, a source start of 1 s makes the clip read up to second 3, one
    // second beyond where it ended before.
    p.tracks[static_cast<std::size_t>(at.trackIndex)].clips[at.clipIndex].sourceStart =
        CodableCMTime(1, 1);
  });
  settle();
  EXPECT_TRUE(shown(section.coverageWarning()));

  const auto strength = section.strengthSlider().value();
  section.strengthSlider().slider().setFocus();
  QTest::keyClick(&section.strengthSlider().slider(), Qt::Key_Left);
  settle();
  // The new strength is in the clip after a single settle, with no second analysis run.
  EXPECT_LT(clipOf(clip.id).stabilization()->strength, strength);
  click(section.removeButton());
  EXPECT_FALSE(clipOf(clip.id).stabilization());
  EXPECT_EQ(section.analyzeButton().text(), "Stabilize Clip");
}

TEST_F(FrameSections, ProgressAndCropLineTexts) {
  auto clip = measured(clipOn(madeClip("1920x1080"), CMTimeMake(0, 1), CMTimeMake(2, 1)), 1920, 1080);
  ClipStabilization stabilization;
  // One key is enough for the crop line, whose zoom comes from the cover value of 1.25.
  stabilization.correction = KeyframeTrack<StabilizationSample>(
      {Keyframe<StabilizationSample>(CMTimeMake(0, 1), StabilizationSample{0, 0, 1.25}, KeyframeEasing::linear)});
  stabilization.analyzedSourceRange = CodableCMTimeRange(CodableCMTime(0, 1), CodableCMTime(2, 1));
  clip.stabilization() = stabilization;
  open(projectWith({trackOf(VideoTrack::Kind::video, {clip})}));
  state->setSelectedClipID(clip.id);
  auto& section = host<InspectorStabilizationSection>();
  // A zoom of 1.25 leaves 1 / 1.25 = 0.8 of each side in view, hence a crop of 20 %.
  EXPECT_EQ(text(section.cropLine()), "Auto-Zoom 1.25× · ~20% Crop");
  // Poses as a running analysis by setting the published values directly, so the progress text can
  // be checked at a chosen fraction.
  state->stabilization.isStabilizing.set(true);
  state->stabilization.stabilizationProgress.set(0.427);
  state->stabilization.objectWillChange.send();
  section.refreshNow();
  // The percentage is cut off, not rounded: 0.427 is 42.7 % and shows as 42 %.
  EXPECT_EQ(text(section.progressText()), "Analyzing… 42%");
  EXPECT_FALSE(shown(section.analyzeButton()));
  // Put back so that the state does not end the test claiming a run that was not started.
  state->stabilization.isStabilizing.set(false);
}

// What the stabilization controls say of the analysis, in English and once more in German (its own
// ctest entry).
using StabilizationExplanation = FrameSections;

TEST_F(StabilizationExplanation, SaysTheClipIsAnalyzedOnThisComputer) {
  auto clip = measured(clipOn(madeClip("1920x1080"), CMTimeMake(0, 1), CMTimeMake(2, 1)), 1920, 1080);
  open(projectWith({trackOf(VideoTrack::Kind::video, {clip})}));
  state->setSelectedClipID(clip.id);
  auto& section = host<InspectorStabilizationSection>();
  // Any localization other than German is held to the English text.
  const bool german = L10n::shared().currentLocalization() == std::optional<std::string>("de");
  EXPECT_EQ(text(section.explanation()),
            german ? "Verschiebungsstabilisierung (auf diesem Computer analysiert): ein Analysedurchlauf, angewendet "
                     "als eine einzige affine Transformation. Die Stärke wirkt sofort; Stativ analysiert erneut."
                   : "Translational stabilization (analyzed on this computer): one offline pass, applied as a "
                     "single affine. Strength is live; Tripod re-analyzes.");
}

// Refreshes share the selection they saw while it holds, and see every change of it, even one
// back to the same clips.
TEST_F(FrameSections, SelectionSnapshotsShareTheIdsUntilTheSelectionChanges) {
  // The paths lead to no media. The test needs just the two clip ids.
  auto a = clipOn("/nonexistent/a.mov", CMTimeMake(0, 1), CMTimeMake(2, 1));
  auto b = clipOn("/nonexistent/b.mov", CMTimeMake(2, 1), CMTimeMake(2, 1));
  open(projectWith({trackOf(VideoTrack::Kind::video, {a, b})}), false);
  state->selectClipBatch({a.id, b.id}, a.id);
  const auto first = PanelSelectionSnapshot::of(*state, nullptr);
  EXPECT_EQ(*first, (std::set<platform::UUID>{a.id, b.id}));
  // Handing in the previous snapshot lets an unchanged selection reuse its set, which is why ids
  // itself is compared and not the contents.
  const auto held = PanelSelectionSnapshot::of(*state, &first);
  EXPECT_EQ(held.ids, first.ids);

  state->setSelectedClipID(a.id);
  const auto one = PanelSelectionSnapshot::of(*state, &held);
  EXPECT_EQ(*one, std::set<platform::UUID>{a.id});
  EXPECT_FALSE(one == held);

  state->selectClipBatch({a.id, b.id}, a.id);
  const auto again = PanelSelectionSnapshot::of(*state, &one);
  // The selection went from two clips to one and back, so the revision has moved on although the
  // contents are the same. Equality goes by the contents and ignores the revision.
  EXPECT_NE(again.revision, first.revision);
  EXPECT_TRUE(again == first);
}

}  // namespace
}  // namespace tamrin::test
