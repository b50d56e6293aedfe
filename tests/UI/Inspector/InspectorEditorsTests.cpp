/*
 * Exercises the inspector's title and sticker editors, its slider row and its timing text. The
 * editor tests put an overlay into the project, show the view, operate the widgets and read the
 * project back from the state, since that is where an edit must arrive. Widgets refresh only when
 * events run, so settle comes before checks on what is displayed, and one test leaves it out on
 * purpose to act on an outdated editor. The last test runs only in German.
 */
#include <QColorDialog>
#include <QComboBox>
#include <QCheckBox>
#include <QFile>
#include <QToolButton>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "Localization/L10n.h"
#include "Localization/Localizer.h"
#include "UI/Inspector/InspectorFixture.h"
#include "UI/Inspector/InspectorOverlayHeader.h"
#include "UI/Inspector/InspectorSlider.h"
#include "UI/Inspector/InspectorStickerEditor.h"
#include "UI/Inspector/InspectorTimingText.h"
#include "UI/Inspector/InspectorTitleEditor.h"
#include "UI/Inspector/InspectorTitleOffsetSection.h"

namespace tamrin::test {
namespace {

using InspectorEditors = InspectorFixture;

// Drags a row's slider handle from one end towards the other in small steps, a tenth of a
// second apart on the manual clock.
void dragAcross(InspectorFixture& fixture, InspectorSpokenSlider& slider, int steps,
                const std::function<void(double)>& advance) {
  // Starts 4 pixels from the left edge, where the handle sits once the value is 0, so the press
  // takes hold of the handle.
  const QPoint from(4, slider.height() / 2);
  slider.setValue(0);
  QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, from);
  // Multiplying before dividing keeps the integer steps even and makes the last move end at width
  // - 4, the point of release. With 30 steps the clock advances 3 seconds.
  for (int i = 1; i <= steps; ++i) {
    advance(0.1);
    QTest::mouseMove(&slider, QPoint(4 + i * (slider.width() - 8) / steps, slider.height() / 2));
  }
  QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier,
                      QPoint(slider.width() - 4, slider.height() / 2));
  (void)fixture;
}

TEST(InspectorTimingText, OneDecimalPerNumberInTheLocale) {
  // The second number is a duration, not an end: 1.5 + 3 gives the 4.5 after the arrow.
  EXPECT_EQ(timingText(1.5, 3, "en"), "1.5s → 4.5s  (3.0s)");
  EXPECT_EQ(timingText(1.5, 3, "de"), "1,5s → 4,5s  (3,0s)");
}

TEST_F(InspectorEditors, TheSliderRowPrintsTwoDecimalsAndSpeaksItsUnit) {
  timelineApplication();
  double stored = 0;
  InspectorSlider row(QStringLiteral("Softness"), {0, 1}, InspectorSliderA11y::Unit::percent,
                      [&](double v) { stored = v; });
  row.resize(276, 40);
  row.setValue(0.35);
  EXPECT_EQ(row.valueText(), QStringLiteral("0.35"));
  auto* slider = QAccessible::queryAccessibleInterface(&row.slider());
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->text(QAccessible::Name), QStringLiteral("Softness"));
  // The same 0.35 is printed as a plain number but spoken as a percentage.
  EXPECT_EQ(slider->text(QAccessible::Value), QStringLiteral("35 percent"));
  // Both ends are exact, and a value outside the range is printed as it is.
  row.slider().setValue(InspectorSpokenSlider::kSteps);
  // Compared without tolerance: the last step must give the upper bound itself.
  EXPECT_EQ(stored, 1.0);
  row.setValue(1.7);
  EXPECT_EQ(row.valueText(), QStringLiteral("1.70"));
  // Only the handle is held at the end of its range; the printed 1.70 keeps the real value
  // visible.
  EXPECT_EQ(row.slider().value(), InspectorSpokenSlider::kSteps);
}

TEST_F(InspectorEditors, TheTitleEditorWritesEachFieldAndALongDragIsOneUndoStep) {
  openProject();
  state->addTitle();
  // Adding the title is forgotten here, so the undo depth checked below counts the drag alone.
  state->clearUndoHistory();
  show();
  ASSERT_EQ(view->content(), InspectorView::Content::title);
  auto& editor = view->titleEditor();
  const auto id = state->project().titles.front().id;
  // Fetches the title again on each call, so a check sees the latest edit and not an old copy.
  const auto title = [&] { return *state->title(id); };
  EXPECT_EQ(editor.header().subtitle(), QString::fromStdString(timingText(0, title().duration.cmTime().seconds())));

  // Size: a continuous drag of several seconds is one undo step.
  dragAcross(*this, editor.sizeSlider().slider(), 30, [this](double s) { advance(s); });
  settle();
  EXPECT_DOUBLE_EQ(title().fontScale, 0.2);
  EXPECT_EQ(state->undoDepth(), 1u);

  // Typing keeps the cursor where it is while the refresh runs.
  editor.textField().setFocus();
  editor.textField().moveCursor(QTextCursor::End);
  // The tags are typed as ordinary characters and must be stored as such, not read as formatting.
  QTest::keyClicks(&editor.textField(), QStringLiteral(" <b>x</b>"));
  settle();
  EXPECT_EQ(title().text, "Title <b>x</b>");
  // Setting the text of the field again would send the cursor back to the start, so a cursor at
  // the end shows that the refresh left the field alone.
  EXPECT_EQ(editor.textField().textCursor().position(), editor.textField().toPlainText().size());

  // A family stores its name as listed; "System" stores none.
  ASSERT_GT(editor.fontPicker().count(), 1);
  editor.fontPicker().setCurrentIndex(1);
  // Setting the index in code does not emit activated, which Qt reserves for a choice by the user,
  // so the signal is sent by hand. Entry 0 is "System", hence entry 1 is the first family.
  Q_EMIT editor.fontPicker().activated(1);
  EXPECT_EQ(title().fontName, InspectorTitleEditor::fontFamilies().front().toStdString());
  editor.fontPicker().setCurrentIndex(0);
  Q_EMIT editor.fontPicker().activated(0);
  EXPECT_EQ(title().fontName, std::nullopt);

  // The colour well's dialog, answered with a half-transparent colour, stores it opaque.
  click(editor.colorWell());
  // The click returns while the dialog is still open, which lets the test find it and answer it.
  ASSERT_NE(editor.colorDialog(), nullptr);
  EXPECT_TRUE(editor.colorDialog()->testOption(QColorDialog::ShowAlphaChannel));
  editor.colorDialog()->setCurrentColor(QColor::fromRgbF(1, 0, 0, 0.5f));
  editor.colorDialog()->accept();
  settle();
  // The stored colour has only red, green and blue, so the alpha of 0.5 is dropped.
  EXPECT_EQ(title().textColor, (RGBColor{1, 0, 0}));

  // Offset X 25 stores (0.25, 0) and shows Reset; Reset removes it in one write.
  editor.offsetSection().offsetX().slider().setValue(editor.offsetSection().offsetX().slider().positionOf(25));
  settle();
  ASSERT_TRUE(title().offset().has_value());
  // The row works in hundredths of what is stored: 25 becomes 0.25. The untouched axis is written
  // as 0.
  EXPECT_DOUBLE_EQ(title().offset()->x(), 0.25);
  EXPECT_DOUBLE_EQ(title().offset()->y(), 0);
  EXPECT_FALSE(editor.offsetSection().resetButton().isHidden());
  click(editor.offsetSection().resetButton());
  // Reset leaves no offset at all, which differs from a stored offset of (0, 0).
  EXPECT_FALSE(title().offset().has_value());
  EXPECT_TRUE(editor.offsetSection().resetButton().isHidden());
}

TEST_F(InspectorEditors, AFontAddedAfterFirstUseIsNotListedUntilTheNextStart) {
  timelineApplication();
  const QStringList before = InspectorTitleEditor::fontFamilies();
  // The order is that of the UTF-8 bytes and not of a language, so capitals come before small
  // letters.
  EXPECT_TRUE(std::is_sorted(before.begin(), before.end(),
                             [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); }));
  // A family of a name of its own: an installed font renamed in its name table, same length.
  QFile source(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  QByteArray font = source.readAll();
  // A font's name table can hold a name in one byte per character and in big-endian UTF-16, so
  // both forms are replaced. The two names have 11 characters each; a different length would shift
  // the data behind them and break the offsets in the file.
  const auto rename = [&](const QString& from, const QString& to) {
    font.replace(from.toLatin1(), to.toLatin1());
    QByteArray wideFrom, wideTo;
    for (const QChar c : from) wideFrom.append('\0').append(static_cast<char>(c.unicode()));
    for (const QChar c : to) wideTo.append('\0').append(static_cast<char>(c.unicode()));
    font.replace(wideFrom, wideTo);
  };
  rename(QStringLiteral("DejaVu Sans"), QStringLiteral("Tamrin Test"));
  ASSERT_GE(QFontDatabase::addApplicationFontFromData(font), 0);
  // Qt itself must know the new family first. Otherwise its absence from the editor's list would
  // prove nothing.
  ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("Tamrin Test")));
  EXPECT_EQ(InspectorTitleEditor::fontFamilies(), before);
  EXPECT_FALSE(InspectorTitleEditor::fontFamilies().contains(QStringLiteral("Tamrin Test")));
}

TEST_F(InspectorEditors, ATitleRemovedUnderItsEditorMakesItsSettersNoOps) {
  openProject();
  state->addTitle();
  show();
  auto& editor = view->titleEditor();
  const auto id = state->project().titles.front().id;
  // An agent removes the title between two events; the control still reports a change.
  state->modifyProject([&](VideoProject& p) { p.titles.clear(); });
  // Taken after the removal, so any write by the outdated controls would show up as a difference.
  const auto before = state->project();
  // No events have run since the title went away, so the editor is still up and its controls still
  // report changes for an id that no longer exists.
  editor.boldToggle().setChecked(true);
  editor.sizeSlider().slider().setValue(5000);
  EXPECT_EQ(state->project(), before);
  // Once events run, the view notices that the title is gone and shows the empty content.
  settle();
  EXPECT_EQ(view->content(), InspectorView::Content::empty);
  EXPECT_FALSE(state->title(id).has_value());
}

TEST_F(InspectorEditors, TheStickerEditorNamesAnUnnamedSourceAndRemovesTheSticker) {
  openProject();
  Sticker sticker(platform::UUID::random(), MediaReference(), sec(1), sec(2));
  state->modifyProject([&](VideoProject& p) { p.stickers.push_back(sticker); });
  // A sticker put straight into the project is not selected, and the view needs the selection to
  // show its editor.
  state->setSelectedStickerID(sticker.id);
  show();
  ASSERT_EQ(view->content(), InspectorView::Content::sticker);
  auto& editor = view->stickerEditor();
  EXPECT_EQ(editor.fileName().accessibleName(), QStringLiteral("Sticker"));
  // Plain text keeps a file name that contains tags from being rendered as markup.
  EXPECT_EQ(editor.fileName().textFormat(), Qt::PlainText);
  // Starts at 1 s and lasts 2 s, so the end shown is 3.0.
  EXPECT_EQ(editor.header().subtitle(), QStringLiteral("1.0s → 3.0s  (2.0s)"));

  auto& rotate = editor.slider(3);
  // Position 0 is the left end of the row, which for rotation means -180 degrees.
  rotate.slider().setValue(0);
  settle();
  EXPECT_DOUBLE_EQ(state->sticker(sticker.id)->rotationDegrees, -180);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&rotate.slider())->text(QAccessible::Value),
            QStringLiteral("-180.00 degrees"));

  // The progress fill is not offered: no row is marked for it.
  state->updateSticker(sticker.id, [](Sticker& s) { s.animation = TitleAnimation::progressFill; });
  settle();
  // The animation is stored although the picker has no entry for it, so no entry is selected,
  // instead of a wrong one being shown as current.
  EXPECT_EQ(editor.animationPicker().currentIndex(), -1);
  EXPECT_EQ(editor.animationPicker().count(), 8);

  click(editor.removeButton());
  EXPECT_TRUE(state->project().stickers.empty());
  EXPECT_EQ(view->content(), InspectorView::Content::empty);
}

}  // namespace
}  // namespace tamrin::test

namespace tamrin::test {
namespace {

// Run with the German language (the ctest entry sets it); skipped in other languages.
TEST(InspectorGerman, RowsPrintWithAPointAndSpeakWithTheLocalesComma) {
  // The language belongs to the process and is not switched here, so in any other language the
  // test ends at this line as skipped.
  if (L10n::shared().currentLocalization() != std::optional<std::string>("de")) GTEST_SKIP() << "needs LANGUAGE=de";
  timelineApplication();
  InspectorSlider row(QStringLiteral("Kontrast"), {-1, 1}, InspectorSliderA11y::Unit::decimal, [](double) {});
  row.setValue(0.5);
  // The printed number keeps its point even in German; only the spoken value takes the comma.
  EXPECT_EQ(row.valueText(), QStringLiteral("0.50"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&row.slider())->text(QAccessible::Value), QStringLiteral("0,50"));
  // No locale is passed, so the text follows the current language and matches what an explicit
  // "de" gives.
  EXPECT_EQ(timingText(1.5, 3), "1,5s → 4,5s  (3,0s)");
}

}  // namespace
}  // namespace tamrin::test
