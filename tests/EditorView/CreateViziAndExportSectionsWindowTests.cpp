// The create-vizi sheet and the export popover's summary and audio lines as the window shows
// them: opened from the project bar's pills, read from the accessibility tree and the widgets.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "EditorWindowFixture.h"
#include "UI/EditorView/EditorChromeButton.h"
#include "UI/EditorView/ProjectBar.h"
#include "UI/Panels/CreateViziSheet.h"
#include "UI/Panels/ExportAudioStatusView.h"
#include "UI/Panels/ExportPreflightSection.h"
#include "UI/Popovers/ExportPopover.h"

namespace tamrin {
namespace {

using test::EditorWindowTest;
using Flag = EditorView::Flag;

class CreateViziWindowTest : public EditorWindowTest {
 protected:
  // Looked up on every call and dereferenced unchecked, so makeView() has to run before the first
  // use.
  ProjectBar& bar() { return *view->findChild<ProjectBar*>(); }
};

TEST_F(CreateViziWindowTest, TheProjectBarOpensTheSheetAndItsCloseClearsTheFlag) {
  EditorView::Slots places;
  // The sheet's maker must be in the slots before makeView() takes them by move.
  places.createVizi = CreateViziSheet::maker(*state);
  makeView(std::move(places));
  openBarsProject();
  QTest::mouseClick(&bar().createViziPill(), Qt::LeftButton);
  settle();
  ASSERT_TRUE(view->flag(Flag::showCreateVizi));
  // qobject_cast gives null for a missing sheet and for a widget of another type, so the assertion
  // below covers both.
  auto* sheet = qobject_cast<CreateViziSheet*>(view->sheet(Flag::showCreateVizi));
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->orderedSelection().size(), 1u) << "the base track's clip, chosen on first display";
  EXPECT_NE(test::findAccessible(sheet, QStringLiteral("First cut")), nullptr);
  EXPECT_NE(test::findAccessible(sheet, QStringLiteral("Build First Cut")), nullptr);
  EXPECT_NE(test::findAccessible(sheet, QStringLiteral("bars.mp4")), nullptr) << "the clip's checkbox";

  QTest::keyClick(sheet, Qt::Key_Escape);
  settle();
  EXPECT_FALSE(view->flag(Flag::showCreateVizi));
  // The flag is checked straight after settling, but the widget may take longer to go, so its
  // absence is polled for.
  EXPECT_TRUE(waitUntil([&] { return view->sheet(Flag::showCreateVizi) == nullptr; }));

  // Opened again it starts afresh; a manual first cut closes it.
  QTest::mouseClick(&bar().createViziPill(), Qt::LeftButton);
  settle();
  // Fetched again because the earlier pointer belonged to the sheet that Escape closed.
  sheet = qobject_cast<CreateViziSheet*>(view->sheet(Flag::showCreateVizi));
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->firstCutMode(), CreateViziSheet::FirstCutMode::manual);
  // A QPointer turns null when its widget is deleted, so the wait below can keep reading it after
  // the click; a raw pointer could dangle. Deleted or merely hidden both count as gone.
  QPointer<CreateViziSheet> shown = sheet;
  QTest::mouseClick(&sheet->primaryButton(), Qt::LeftButton);
  settle();
  EXPECT_FALSE(view->flag(Flag::showCreateVizi));
  EXPECT_TRUE(waitUntil([&] { return !shown || !shown->isVisible(); })) << "the sheet itself goes, not only its flag";
}

TEST_F(CreateViziWindowTest, TheExportPopoverShowsTheSummaryAndTheAudioLine) {
  makeView();
  openBarsProject();
  QTest::mouseClick(&bar().exportPill(), Qt::LeftButton);
  settle();
  QWidget* popover = bar().popover(Flag::showExport);
  ASSERT_NE(popover, nullptr);
  auto* summary = popover->findChild<ExportPreflightSection*>();
  ASSERT_NE(summary, nullptr);
  // Index 4 is the fifth row: a row inserted above it would make this line compare another row's
  // text.
  EXPECT_EQ(summary->rows()[4].second->text(), QStringLiteral("1080 × 1920"));
  EXPECT_NE(test::findAccessible(popover, QStringLiteral("EXPORT SUMMARY")), nullptr);
  // The section is searched for on each pass and null counts as not yet, so it may appear, or get
  // its text, after the popover opens.
  ASSERT_TRUE(waitUntil([&] {
    auto* audio = popover->findChild<ExportAudioStatusSection*>();
    return audio && audio->firstLine().text() == QStringLiteral("Audio: no music bed — the export carries clip audio only.");
  }));
}

}  // namespace
}  // namespace tamrin
