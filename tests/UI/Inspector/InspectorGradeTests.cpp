/*
 * Tests the colour grading controls at three levels: the tone curve canvas's static geometry on
 * bare numbers, the whole inspector over an open project, and a curve section and a mask panel
 * built alone. The project tests select clips first, then show the inspector, drive its real
 * widgets and read the outcome back from the editor state. There, slider and canvas changes are
 * followed by settle() before the state is read. The standalone tests supply their own callbacks,
 * so no project is involved.
 */
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "UI/DesignSystem/Chrome.h"
#include "UI/Inspector/InspectorClipMaskControls.h"
#include "UI/Inspector/InspectorFixture.h"
#include "UI/Inspector/InspectorGradeSection.h"
#include "UI/Inspector/InspectorHSLSection.h"
#include "UI/Inspector/InspectorSlider.h"
#include "UI/Inspector/InspectorToneCurveCanvas.h"
#include "UI/Inspector/InspectorToneCurveSection.h"

namespace tamrin::test {
namespace {

using InspectorGrade = InspectorFixture;

// Assigns the points as given, with no sorting or spacing check here, so a test can build curves
// that addPoint would refuse, such as knots 0.005 apart.
ToneCurve curveOf(std::vector<ToneCurvePoint> points) {
  ToneCurve curve;
  curve.points = std::move(points);
  return curve;
}

TEST(ToneCurveCanvasRules, ClicksDragsAndRemovals) {
  // Locations on a 100 × 100 canvas.
  EXPECT_EQ(ToneCurveCanvas::toModel(50, 25, 100, 100), (ToneCurvePoint{0.5, 0.75}));
  // Out-of-range locations clamp to the unit square: x -5 becomes 0, and a y far below the canvas
  // becomes 0 because model y grows upwards.
  EXPECT_EQ(ToneCurveCanvas::toModel(-5, 1e9, 100, 100), (ToneCurvePoint{0, 0}));
  // A NaN location or a canvas without size must still give a finite point, since dividing by the
  // size would otherwise put NaN or infinity into the curve.
  EXPECT_EQ(ToneCurveCanvas::toModel(std::nan(""), 50, 0, 0), (ToneCurvePoint{0, 0}));

  const auto identity = curveOf(ToneCurve::identityPoints());
  // Height 20 of 100 maps to 1 - 0.2 = 0.8. The new knot is expected at the back, after the end
  // knot at x 1, so addPoint's result is not in x order.
  auto added = ToneCurveCanvas::addPoint(identity, 50, 20, 100, 100);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->points.back(), (ToneCurvePoint{0.5, 0.8}));
  EXPECT_FALSE(ToneCurveCanvas::addPoint(identity, 1.9, 50, 100, 100));  // within 0.02 of x 0
  EXPECT_TRUE(ToneCurveCanvas::addPoint(identity, 2, 50, 100, 100));     // exactly 0.02 away
  // Sixteen knots are the limit. The click at x 0.03 is more than 0.02 from both neighbours, 0 and
  // 1/15, so only the count can refuse it.
  std::vector<ToneCurvePoint> full;
  for (int i = 0; i < 16; ++i) full.push_back({i / 15.0, i / 15.0});
  EXPECT_FALSE(ToneCurveCanvas::addPoint(curveOf(full), 3, 50, 100, 100));

  // The first knot keeps x 0; neighbours 0.015 apart hold a knot at the left one + 0.01.
  const auto three = curveOf({{0, 0}, {0.5, 0.5}, {1, 1}});
  EXPECT_EQ(ToneCurveCanvas::dragKnot(three, 0, 40, 100, 100, 100)->points[0].x, 0);
  // Knot 2 sits between 0.5 and 0.515. Keeping 0.01 from each side would need x of at least 0.51
  // and at most 0.505, which no value meets, so the left limit wins.
  const auto tight = curveOf({{0, 0}, {0.5, 0.5}, {0.51, 0.6}, {0.515, 0.7}, {1, 1}});
  EXPECT_DOUBLE_EQ(ToneCurveCanvas::dragKnot(tight, 2, 90, 40, 100, 100)->points[2].x, 0.51);
  EXPECT_DOUBLE_EQ(ToneCurveCanvas::dragKnot(three, 1, 99, 50, 100, 100)->points[1].x, 0.99);
  // Index 3 is one past the last of three knots: the result is empty rather than an out-of-bounds
  // access.
  EXPECT_FALSE(ToneCurveCanvas::dragKnot(three, 3, 50, 50, 100, 100));

  // The two end knots can't be removed; taking out the middle one leaves exactly the identity
  // points.
  EXPECT_FALSE(ToneCurveCanvas::removeKnot(three, 0));
  EXPECT_FALSE(ToneCurveCanvas::removeKnot(three, 2));
  EXPECT_EQ(ToneCurveCanvas::removeKnot(three, 1)->points, ToneCurve::identityPoints());
  EXPECT_EQ(ToneCurveCanvas::knotValue({0.25, 0.4}), "0.25 → 0.40");
}

TEST_F(InspectorGrade, TheShapePickerCreatesRetargetsAndRemovesTheLocalGrade) {
  const auto clips = openProject();
  state->setSelectedClipID(clips.videoB);
  state->addClipToSelection(clips.audio);
  state->addClipToSelection(clips.videoA);
  show();
  auto& grade = view->gradeSection();
  EXPECT_EQ(grade.localBlock(), nullptr);

  click(*grade.shapePicker().button(1));  // Linear
  // Looks the clip up again on each call, so every check sees the state after the latest click.
  const auto local = [&](const platform::UUID& id) { return state->clip(id)->color().localGrade; };
  ASSERT_TRUE(local(clips.videoA) && local(clips.videoB));
  // The audio clip is part of the selection but gets no local grade; the edit reaches the video
  // clips alone.
  EXPECT_FALSE(local(clips.audio));
  EXPECT_EQ(local(clips.videoA)->mask, ClipMask::defaultMask(ClipMask::Kind::linear));
  EXPECT_EQ(local(clips.videoA)->mask.softness, 0.25);
  ASSERT_NE(grade.maskControls(), nullptr);
  EXPECT_EQ(grade.maskControls()->shownRows(),
            (QStringList{"Pos X", "Pos Y", "Angle", "Softness", "Invert"}));
  // A new local mixer opens on red.
  EXPECT_EQ(grade.localGrade().mixer->editingLine().text(), QStringLiteral("Editing: Red"));

  click(*grade.shapePicker().button(2));  // Radial
  EXPECT_EQ(local(clips.videoA)->mask.radialRadiusX(), 0.35);
  EXPECT_EQ(local(clips.videoA)->mask.radialRadiusY(), 0.35);
  EXPECT_EQ(grade.maskControls()->shownRows().size(), 7);

  // Picking the current shape again must not add an undo step, or undo would appear to do nothing.
  const auto depth = state->undoDepth();
  click(*grade.shapePicker().button(2));  // the shape it has: nothing
  EXPECT_EQ(state->undoDepth(), depth);

  click(*grade.shapePicker().button(0));  // None
  EXPECT_FALSE(local(clips.videoA));
  EXPECT_FALSE(local(clips.videoB));
  EXPECT_EQ(grade.localBlock(), nullptr);
}

TEST_F(InspectorGrade, AMixerBandAndTheCurveWriteEverySelectedVideoClip) {
  const auto clips = openProject();
  state->setSelectedClipID(clips.videoB);
  state->addClipToSelection(clips.videoA);
  show();
  auto& rows = view->gradeSection().clipGrade();
  EXPECT_EQ(rows.sliders[0]->slider().lower(), -2);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&rows.sliders[0]->slider())->text(QAccessible::Value),
            QStringLiteral("0.00 stops"));

  // The mixer starts folded, so its disclosure is clicked before a swatch is used.
  EXPECT_FALSE(rows.mixer->isExpanded());
  click(rows.mixer->disclosure());
  click(rows.mixer->swatch(HSLAdjustments::Band::blue));
  EXPECT_EQ(rows.mixer->editingLine().text(), QStringLiteral("Editing: Blue"));
  EXPECT_TRUE(rows.mixer->swatch(HSLAdjustments::Band::blue).isChecked());
  EXPECT_FALSE(rows.mixer->swatch(HSLAdjustments::Band::red).isChecked());
  // The selected band wears the white ring; the others show their own colour there.
  const QImage selected = rows.mixer->swatch(HSLAdjustments::Band::blue).grab().toImage();
  const QImage other = rows.mixer->swatch(HSLAdjustments::Band::red).grab().toImage();
  // Green tells the two apart: a white ring has a high green value, the red swatch's own colour a
  // low one.
  EXPECT_GT(selected.pixelColor(9, 2).green(), 180);
  EXPECT_LT(other.pixelColor(9, 2).green(), 120);
  rows.mixer->slider(0).slider().setValue(InspectorSpokenSlider::kSteps);
  settle();
  EXPECT_EQ(state->clip(clips.videoA)->color().grade.hsl()[HSLAdjustments::Band::blue].hue, 1.0);
  EXPECT_EQ(state->clip(clips.videoB)->color().grade.hsl()[HSLAdjustments::Band::blue].hue, 1.0);
  // The middle step is neutral. The adjustment is then dropped altogether instead of being stored
  // as zeros, which keeps an untouched grade and a reset one alike.
  rows.mixer->slider(0).slider().setValue(InspectorSpokenSlider::kSteps / 2);
  settle();
  EXPECT_FALSE(state->clip(clips.videoA)->color().grade.hasStoredHSL());

  // A click on the canvas adds a knot at the clicked height; reset goes back to none stored.
  auto& curve = *rows.curve;
  EXPECT_FALSE(curve.resetButton().isEnabled());
  auto& canvas = curve.canvas();
  // On the 180-point square, (90, 45) is x 0.5 and y 1 - 45/180 = 0.75. The stored curve has the
  // new knot at index 1, between the ends.
  QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(90, 45));
  settle();
  const auto stored = state->clip(clips.videoA)->color().grade;
  ASSERT_TRUE(stored.hasStoredToneCurve());
  ASSERT_EQ(stored.toneCurve().points.size(), 3u);
  EXPECT_NEAR(stored.toneCurve().points[1].y, 0.75, 0.01);
  EXPECT_TRUE(curve.resetButton().isEnabled());
  ASSERT_NE(canvas.handle(1), nullptr);
  auto* knot = QAccessible::queryAccessibleInterface(canvas.handle(1));
  EXPECT_EQ(knot->text(QAccessible::Name), QStringLiteral("Tone Curve"));
  EXPECT_EQ(knot->text(QAccessible::Value), QString::fromStdString(ToneCurveCanvas::knotValue(stored.toneCurve().points[1])));
  // Each knot is one accessible child of the canvas: two ends plus the added one.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&canvas)->childCount(), 3);

  click(curve.resetButton());
  EXPECT_FALSE(state->clip(clips.videoA)->color().grade.hasStoredToneCurve());
  EXPECT_FALSE(curve.resetButton().isEnabled());
}

TEST_F(InspectorGrade, TheCanvasDrawsItsBackgroundAndHairlinesByContrast) {
  // Widgets need a QApplication, so this comes before the section is built.
  timelineApplication();
  InspectorToneCurveSection section([](const ToneCurve&) {});
  QPalette grey = section.palette();
  grey.setColor(QPalette::Window, QColor(100, 100, 100));
  section.setPalette(grey);
  section.setAutoFillBackground(true);
  section.resize(276, 260);
  section.show();
  settle();
  // Black at 0.25 over the panel: three quarters of its grey. The first grid line lies at a
  // quarter of the 180-point square.
  const QImage plain = section.canvas().grab().toImage();
  const QColor window = section.canvas().palette().window().color();
  EXPECT_NEAR(plain.pixelColor(20, 20).red(), window.red() * 0.75, 3);
  // Takes the brightest of x 43 to 46 around the line at 180/4 = 45, so a pixel of rounding
  // doesn't matter. Row 100 keeps clear of the horizontal lines at 90 and 135.
  const auto gridBrightness = [&] {
    const QImage image = section.canvas().grab().toImage();
    int brightest = 0;
    for (int x = 43; x <= 46; ++x) brightest = std::max(brightest, image.pixelColor(x, 100).red());
    return brightest;
  };
  std::vector<int> grid;
  const auto before = ChromeEnvironment::shared().settings();
  for (const bool contrast : {false, true}) {
    auto settings = before;
    settings.increasedContrast = contrast;
    ChromeEnvironment::shared().setSettings(settings);
    settle();
    grid.push_back(gridBrightness());
  }
  // The chrome settings are shared by the whole process; left changed, they would leak into later
  // tests.
  ChromeEnvironment::shared().setSettings(before);
  EXPECT_GT(grid[0], plain.pixelColor(20, 20).red());
  EXPECT_GT(grid[1], grid[0] + 20);
  section.refresh(curveOf(ToneCurve::identityPoints()), true);
  EXPECT_EQ(section.heading(), QStringLiteral("Additional Tone Curve"));
  EXPECT_EQ(section.resetButton().text(), QStringLiteral("Reset additional curve"));
  EXPECT_FALSE(section.note().isHidden());
}

TEST(InspectorMaskControls, EachRowWritesTheWholeMaskKeepingTheOtherFields) {
  timelineApplication();
  ClipMask stored = ClipMask::radial(0.2, 0.3, 0.4, 0.5, 10, 0.6, false);
  // Both callbacks capture `stored` by reference, so it is declared first and outlives the
  // controls.
  InspectorClipMaskControls controls({[&] { return stored; }, [&](const ClipMask& m) { stored = m; }});
  controls.row(0).slider().setValue(InspectorSpokenSlider::kSteps);
  EXPECT_EQ(stored, ClipMask::radial(1, 0.3, 0.4, 0.5, 10, 0.6, false));
  // The lowest step of a radius is 0.01, not 0, so the ellipse never collapses.
  controls.row(2).slider().setValue(0);
  EXPECT_EQ(stored.radialRadiusX(), 0.01);
  controls.invert().setChecked(true);
  // All three edits have added up: each write started from the mask the previous one stored.
  EXPECT_EQ(stored, ClipMask::radial(1, 0.3, 0.01, 0.5, 10, 0.6, true));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&controls.row(5).slider())->text(QAccessible::Value),
            QStringLiteral("60 percent"));
}

}  // namespace
}  // namespace tamrin::test
