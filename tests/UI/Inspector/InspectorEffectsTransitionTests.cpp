/*
 * Drives the inspector's effects, framing and transition sections and checks both what the widgets
 * show and what lands in the editor state. The panel tests open the fixture's three-clip project,
 * set a selection, act through menus, sliders and synthetic clicks, then let the event loop settle
 * before reading back. Clips are looked up in the state afresh for each check, because an edit
 * goes from widget to state and returns to the widget as a refresh. The layout and colour checks
 * work on widget geometry and on pixels grabbed from the offscreen view.
 */
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "UI/Inspector/InspectorClipCard.h"
#include "UI/Inspector/InspectorEffectsSection.h"
#include "UI/Inspector/InspectorFixture.h"
#include "UI/Inspector/InspectorFramingSection.h"
#include "UI/Inspector/InspectorSlider.h"
#include "UI/Inspector/InspectorTransitionGlyph.h"
#include "UI/Inspector/InspectorTransitionSection.h"

namespace tamrin::test {
namespace {

using InspectorSections = InspectorFixture;

// Triggers the menu's action directly, without popping the menu up, and settles so that the
// section has refreshed before the caller looks at it. A text that matches no action triggers
// nothing, so a wrong item name shows up as a failed expectation in the caller.
void choose(QToolButton& menuButton, const QString& item) {
  for (auto* action : menuButton.menu()->actions())
    if (action->text() == item) action->trigger();
  InspectorFixture::settle();
}

TEST_F(InspectorSections, EffectsAddedTogetherShareAnIdAndKeyframesGoToThePrimaryOnly) {
  const auto clips = openProject();
  show();
  // Nothing selected: the menu only reports.
  state->setSelectedTitleID(std::nullopt);
  auto& effects = view->effectsSection();
  choose(effects.addMenuButton(), QStringLiteral("Blur"));
  EXPECT_EQ(state->statusMessage(), std::optional<std::string>("Select a clip first"));

  state->setSelectedClipID(clips.videoB);
  // The clip added last acts as the primary one: the keyframe further down lands on videoA
  // although videoB was selected first.
  state->addClipToSelection(clips.videoA);
  settle();
  EXPECT_FALSE(effects.emptyText().isHidden());
  choose(effects.addMenuButton(), QStringLiteral("Glitch"));
  const auto a = state->clip(clips.videoA)->effects(), b = state->clip(clips.videoB)->effects();
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  // The shared id is what ties the two copies together, so that one row can edit and remove the
  // effect on both clips.
  EXPECT_EQ(a[0].id, b[0].id);
  ASSERT_EQ(effects.rows().size(), 1u);
  auto& row = effects.rows().front();
  // Read through the accessibility interface before the slider is touched, so this also pins the
  // starting amount at one half.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(row.amount)->text(QAccessible::Value), QStringLiteral("50 percent"));

  // A quarter of the slider's steps has to arrive as an amount of 0.25. It is checked on videoB,
  // which is not the primary clip, to show that the slider writes to the whole selection.
  row.amount->setValue(InspectorSpokenSlider::kSteps / 4);
  settle();
  EXPECT_EQ(state->clip(clips.videoB)->effects()[0].amount, 0.25);

  // Half a second in lies within videoA, which covers 0 to 2 s of the track.
  state->playback().seek(platform::CMTimeMake(1, 2));
  settle();
  // The row is fetched again from rows() from here on instead of through the reference taken
  // above, so the test does not depend on that reference surviving a refresh.
  click(*static_cast<QPushButton*>(effects.rows().front().addKeyframe));
  EXPECT_TRUE(state->clip(clips.videoA)->effects()[0].amountKeyframes.has_value());
  EXPECT_FALSE(state->clip(clips.videoB)->effects()[0].amountKeyframes.has_value());
  EXPECT_EQ(effects.rows().front().envelope->text(),
            QStringLiteral("Amount envelope: 1 keyframe (supersedes the slider)."));
  EXPECT_FALSE(effects.rows().front().clear->isHidden());

  // Unlike the keyframe, removal reaches both clips.
  click(*effects.rows().front().remove);
  settle();
  EXPECT_TRUE(state->clip(clips.videoA)->effects().empty());
  EXPECT_TRUE(state->clip(clips.videoB)->effects().empty());
  EXPECT_FALSE(effects.emptyText().isHidden());
}

// Rows are reused from clip to clip: each must name and act on the effect it shows now.
TEST_F(InspectorSections, EffectRowsShownForAnotherClipActOnThatClipsEffects) {
  const auto clips = openProject();
  show();
  auto& effects = view->effectsSection();
  state->setSelectedClipID(clips.videoA);
  settle();
  choose(effects.addMenuButton(), QStringLiteral("Blur"));
  choose(effects.addMenuButton(), QStringLiteral("Glitch"));
  // Moving from a clip with two effects to one with none makes the row list shrink, grow by one
  // and later grow back to two, which exercises the reuse of rows.
  state->setSelectedClipID(clips.videoB);
  settle();
  choose(effects.addMenuButton(), QStringLiteral("Pixellate"));
  ASSERT_EQ(effects.rows().size(), 1u);
  EXPECT_EQ(effects.rows().front().amount->accessibleName(), QStringLiteral("Pixellate"));

  click(*effects.rows().front().remove);
  settle();
  EXPECT_TRUE(state->clip(clips.videoB)->effects().empty());
  // A row still bound to the clip shown before would have taken an effect from videoA instead.
  EXPECT_EQ(state->clip(clips.videoA)->effects().size(), 2u);

  state->setSelectedClipID(clips.videoA);
  settle();
  ASSERT_EQ(effects.rows().size(), 2u);
  EXPECT_EQ(effects.rows()[1].amount->accessibleName(), QStringLiteral("Glitch"));
  // The second row must write to the effect at index 1. The check that index 0 does not hold 0.25
  // catches a row that kept the position it had earlier.
  effects.rows()[1].amount->setValue(InspectorSpokenSlider::kSteps / 4);
  settle();
  EXPECT_EQ(state->clip(clips.videoA)->effects()[1].amount, 0.25);
  EXPECT_NE(state->clip(clips.videoA)->effects()[0].amount, 0.25);
}

TEST_F(InspectorSections, FramingWithoutAClipShowsTheNeutralChoices) {
  openProject();
  show();
  state->setSelectedClipID(std::nullopt);
  // The clip card is not on screen without a clip; its framing still reads the neutral values.
  auto& framing = view->clipCard().framing();
  // Refreshed by hand, so the result does not depend on whether a card that is off screen updates
  // itself.
  framing.refresh(true);
  EXPECT_EQ(framing.backdropPicker().currentText(), QStringLiteral("Black bars"));
  EXPECT_EQ(framing.fitPicker().checkedButton()->text(), QStringLiteral("Original"));
}

TEST_F(InspectorSections, TheBackdropReachesEverySelectedVideoClipOnce) {
  const auto clips = openProject();
  state->setSelectedClipID(clips.videoA);
  // The audio clip sits between the two video clips in the selection, so the edit has to pass over
  // it and still reach videoB.
  state->addClipToSelection(clips.audio);
  state->addClipToSelection(clips.videoB);
  show();
  auto& backdrop = view->clipCard().framing().backdropPicker();
  // setCurrentIndex() alone does not emit activated(), which Qt reserves for a choice made by the
  // user, so the signal is emitted by hand.
  backdrop.setCurrentIndex(1);
  Q_EMIT backdrop.activated(1);
  settle();
  using Fill = ClipCompositorInstructions::FrameFill;
  EXPECT_EQ(state->clip(clips.videoA)->frameFill(), Fill::blurredSource);
  EXPECT_EQ(state->clip(clips.videoB)->frameFill(), Fill::blurredSource);
  EXPECT_EQ(state->clip(clips.audio)->frameFill(), Fill::black);
  const auto depth = state->undoDepth();
  // The clock moves on first, as click() does before each press, so the two activations do not
  // share an instant. Choosing the backdrop that is already set must then add no undo step.
  advance(1);
  Q_EMIT backdrop.activated(1);
  EXPECT_EQ(state->undoDepth(), depth);
}

TEST(InspectorTransitionGlyphs, OnePerKind) {
  EXPECT_EQ(inspectorGlyph(TransitionKind::dissolve), "circle.lefthalf.filled");
  EXPECT_EQ(inspectorGlyph(TransitionKind::whipPanRight), "chevron.right.2");
  EXPECT_EQ(inspectorGlyph(TransitionKind::shapeWipe), "circle.dashed");
}

TEST_F(InspectorSections, TheTransitionRowsFollowTheKindOfTheCut) {
  const auto clips = openProject();
  state->setClipTab(ClipTab::transition);
  show();
  auto& section = view->transitionSection();
  // With no clip selected no kind is active, the duration reads 0 and the controls are locked.
  section.refresh();
  for (const auto kind : allTransitionKinds()) EXPECT_FALSE(section.isCellActive(kind));
  EXPECT_EQ(section.duration().value(), 0);
  EXPECT_FALSE(section.duration().isEnabled());
  EXPECT_FALSE(section.applyToAllButton().isEnabled());

  state->setSelectedClipID(clips.videoA);
  settle();
  // One kind of transition and which of the optional row groups must be showing once it is picked.
  struct Case {
    TransitionKind kind;
    bool softness, direction, mask, punch;
  };
  const Case cases[] = {{TransitionKind::irisPunch, true, false, false, true},
                        {TransitionKind::lumaCut, true, true, false, false},
                        {TransitionKind::shapeWipe, false, false, true, false},
                        {TransitionKind::zoomPunch, false, false, false, true},
                        {TransitionKind::dissolve, false, false, false, false}};
  // All cases run on the same clip and section, so rows must also disappear again: softness is
  // shown for irisPunch and lumaCut and has to be gone at shapeWipe.
  for (const auto& c : cases) {
    click(section.cell(c.kind));
    ASSERT_TRUE(state->clip(clips.videoA)->transitionToNext.has_value()) << displayName(c.kind);
    EXPECT_TRUE(section.isCellActive(c.kind));
    // isHidden() looks at the widget's own hidden flag and not at its ancestors, so the result
    // does not depend on the rest of the panel being on screen.
    EXPECT_EQ(!section.softness().isHidden(), c.softness) << displayName(c.kind);
    EXPECT_EQ(!section.directionRow().isHidden(), c.direction) << displayName(c.kind);
    EXPECT_EQ(!section.maskRows().isHidden(), c.mask) << displayName(c.kind);
    EXPECT_EQ(!section.punchRows().isHidden(), c.punch) << displayName(c.kind);
    if (c.kind == TransitionKind::lumaCut) {
      // These are the values a luma cut starts with when nothing has been set by hand.
      EXPECT_EQ(section.softness().valueText(), QStringLiteral("0.25"));
      EXPECT_EQ(section.directionPicker().checkedButton()->text(), QStringLiteral("Lights first"));
    }
    if (c.kind == TransitionKind::shapeWipe) {
      click(*section.maskShapePicker().button(0));
      ASSERT_TRUE(state->clip(clips.videoA)->transitionMask.has_value());
      EXPECT_EQ(state->clip(clips.videoA)->transitionMask->kind(), ClipMask::Kind::linear);
      // Button 1 leaves the optional empty instead of storing a mask kind, so code reading
      // transitionMask has to expect no value here.
      click(*section.maskShapePicker().button(1));
      EXPECT_FALSE(state->clip(clips.videoA)->transitionMask.has_value());
    }
  }

  // The active cell's chip is lit; an inactive one is not.
  const auto brightness = [](QWidget& cell) {
    const QImage image = cell.grab().toImage();
    // Samples a spot close to the lower left corner, where the chip's background shows and neither
    // glyph nor name is expected.
    return image.pixelColor(3, image.height() - 4).lightness();
  };
  // Dissolve is the last case of the table and therefore still the active kind. The margin of 15,
  // on a lightness scale of 0 to 255, keeps a marginal difference from passing.
  EXPECT_GT(brightness(section.cell(TransitionKind::dissolve)), brightness(section.cell(TransitionKind::spin)) + 15);
  // Its name is drawn dark on the lit chip, an inactive one's light on the dark chip.
  const auto inkAgainstChip = [](QWidget& cell) {
    const QImage image = cell.grab().toImage();
    const int chip = image.pixelColor(3, image.height() - 4).lightness();
    // Both start at the opposite end of the scale, so the first pixel scanned replaces them.
    int darkest = 255, lightest = 0;
    // Scans the lower half of the cell, where the name is drawn, and leaves out a few pixels at
    // the sides and bottom so that the border does not count as ink.
    for (int y = image.height() / 2; y < image.height() - 6; ++y)
      for (int x = 4; x < image.width() - 4; ++x) {
        darkest = std::min(darkest, image.pixelColor(x, y).lightness());
        lightest = std::max(lightest, image.pixelColor(x, y).lightness());
      }
    // The first number says how far the darkest pixel lies below the chip, the second how far the
    // lightest lies above it. A chip of 200 with ink of 40 gives 160 as the first.
    return std::make_pair(chip - darkest, lightest - chip);
  };
  EXPECT_GT(inkAgainstChip(section.cell(TransitionKind::dissolve)).first, 100);
  EXPECT_GT(inkAgainstChip(section.cell(TransitionKind::spin)).second, 100);

  // Picking a punch target pauses playback and ends a pin-target choice.
  click(section.cell(TransitionKind::zoomPunch));
  EXPECT_EQ(section.punchPickButton().text(), QStringLiteral("Set punch target"));
  // There is nothing to reset while no target has been set.
  EXPECT_FALSE(section.punchResetButton().isEnabled());
  click(section.punchPickButton());
  EXPECT_TRUE(state->punchPick.isLivePicking(state->selectedClip()));
  EXPECT_FALSE(state->playback().isPlaying.value());
  EXPECT_EQ(section.punchPickButton().text(), QStringLiteral("Cancel punch target"));
  // The same button starts and cancels the choice, and its text tells which of the two a click
  // will do.
  click(section.punchPickButton());
  EXPECT_FALSE(state->punchPick.isLivePicking(state->selectedClip()));
}

// The kinds fill as many columns of at least 58 points as the inspector is wide, and re-flow
// when it is resized; the rows below start under the last row of kinds.
TEST_F(InspectorSections, TheKindGridTakesAsManyColumnsAsItsWidthHolds) {
  const auto clips = openProject();
  state->setClipTab(ClipTab::transition);
  // Opened wide first, so that the later resize to 300 has to take columns away.
  show(720);
  state->setSelectedClipID(clips.videoA);
  settle();
  auto& section = view->transitionSection();
  ASSERT_TRUE(section.isVisible());
  const auto checkGrid = [&](const char* when) {
    QWidget& first = section.cell(TransitionKind::dissolve);
    const int gridWidth = section.width();
    // A number n of columns needs n * 58 + (n - 1) * 5 points, which gives n = (width + 5) / 63
    // rounded down. A width of 300 holds 305 / 63 = 4 columns, one of 720 holds 11.
    const int columns = std::max(1, (gridWidth + 5) / (58 + 5));
    int inFirstRow = 0;
    int lowest = 0;
    for (const auto kind : allTransitionKinds()) {
      const QRect cell = section.cell(kind).geometry();
      // Cells belong to the first row when they share the top edge of the dissolve cell.
      if (cell.top() == first.geometry().top()) ++inFirstRow;
      EXPECT_GE(cell.width(), 58) << when << " " << displayName(kind);
      EXPECT_TRUE(section.rect().contains(cell)) << when << " " << displayName(kind);
      lowest = std::max(lowest, cell.bottom());
    }
    // A section wide enough for more columns than there are kinds has one row holding all of them.
    EXPECT_EQ(inFirstRow, std::min<int>(columns, transitionKindCount)) << when;
    EXPECT_GT(section.duration().geometry().top(), lowest) << when;
    return inFirstRow;
  };
  // Ten columns take 10 * 58 + 9 * 5 = 625 points, so the bound leaves room for margins around the
  // section within the 720.
  EXPECT_GE(checkGrid("wide"), 10);

  view->resize(300, 900);
  settle();
  // A fifth column would need 310 points, more than the whole view has.
  EXPECT_LE(checkGrid("narrow"), 4);
  view->resize(720, 900);
  settle();
  checkGrid("wide again");
}

// The luma-cut direction picker shows its label before the choices; only the mask shape picker
// hides its label.
TEST_F(InspectorSections, TheDirectionPickerShowsItsLabel) {
  const auto clips = openProject();
  state->setClipTab(ClipTab::transition);
  show();
  auto& section = view->transitionSection();
  state->setSelectedClipID(clips.videoA);
  settle();
  click(section.cell(TransitionKind::lumaCut));
  ASSERT_TRUE(section.directionRow().isVisible());
  QLabel* label = nullptr;
  for (auto* found : section.directionRow().findChildren<QLabel*>())
    if (found->text() == QStringLiteral("Direction") && found->isVisibleTo(view.get())) label = found;
  // Stops the test here, as the label is dereferenced in the next check.
  ASSERT_NE(label, nullptr) << "no Direction label shown";
  EXPECT_LT(label->geometry().right(), section.directionPicker().button(0)->geometry().left());
  // Its text is drawn: light ink on the dark column.
  const QImage image = section.directionRow().grab(label->geometry()).toImage();
  int lightest = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) lightest = std::max(lightest, image.pixelColor(x, y).lightness());
  // A label that takes up space but is painted dark on dark, or not at all, stays below this.
  EXPECT_GT(lightest, 120);

  click(section.cell(TransitionKind::shapeWipe));
  // Must hold before the loop below means anything: with the rows hidden, no label in them would
  // count as visible either.
  ASSERT_TRUE(section.maskRows().isVisible());
  for (auto* found : section.maskRows().findChildren<QLabel*>())
    EXPECT_FALSE(found->text() == QStringLiteral("Shape") && found->isVisibleTo(view.get()));
}

}  // namespace
}  // namespace tamrin::test
