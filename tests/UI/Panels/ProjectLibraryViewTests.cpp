// The start screen over projects the real writer saved from ffmpeg clips, then moved away,
// damaged or replaced by a FIFO: its empty state, its cards' probes, posters and spoken
// descriptions, and where each way of opening leaves the sheet.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <sys/stat.h>

#include "Localization/L10n.h"
#include "Localization/Localizer.h"
#include "UI/Panels/PanelsFixture.h"
#include "UI/Panels/ProjectLibraryA11y.h"
#include "UI/Panels/ProjectLibraryView.h"
#include "UI/Panels/RecentRow.h"
#include "UI/ShortcutHelp/ShortcutHelpController.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;
using Reach = EntryReachability::Kind;

// Fills the editor state's recents with saved, moved, damaged or merely recorded projects and
// checks the cards the start screen makes of them. After show the probes and posters load on
// worker threads, and settle or waitUntil brings their results back to the main actor. The tests
// then press cards and buttons and read closes, the sheet's own alert and the state's last error
// to tell where an attempt to open ended. The shortcut controller is shared by the whole process,
// so each test has to leave it closed.
class ProjectLibraryViewTest : public PanelsFixture {
 protected:
  ~ProjectLibraryViewTest() override {
    sheet.reset();
    // The flag outlives this test, and left set it would still be open for the next sheet. It is
    // cleared after the sheet is gone, so no sheet reacts to it.
    shortcuts.isOpen.set(false);
  }

  // A project with one real clip, saved by the editor and remembered among the recents.
  fs::path savedProject(const std::string& name) {
    const auto document = home / (name + ".tamrin");
    // The clip refers to a real video file, so the card's poster has a frame to decode.
    state->setProject(projectWith({trackOf(VideoTrack::Kind::video,
                                           {clipOf(mediaFixture(MediaFixture::h264BFrames), 0, 1)})}));
    // The saved project stays the open document, which is why tests that go on to remove or damage
    // the file call newProject first.
    state->saveProject(document);
    return document;
  }
  void show() {
    sheet = std::make_unique<ProjectLibraryView>(*state, [this] { ++closes; }, nullptr, &shortcuts);
    sheet->show();
    settle();
  }
  // A bad index throws from at(), which fails the test instead of reading past the end.
  RecentRow& row(std::size_t index) const { return *sheet->rows().at(index); }
  // Searches only the rows made so far, so an entry still out of view is not found. The exception
  // also serves as the check that a removed row is gone.
  RecentRow& row(const std::string& name) const {
    for (auto* candidate : sheet->rows())
      if (candidate->entry().name == name) return *candidate;
    throw std::runtime_error("no row " + name);
  }
  std::vector<QString> visibleTexts() const {
    std::vector<QString> texts;
    for (auto* label : sheet->findChildren<QLabel*>())
      if (label->isVisible()) texts.push_back(label->text());
    return texts;
  }

  ShortcutHelpController& shortcuts = ShortcutHelpController::shared();
  std::unique_ptr<ProjectLibraryView> sheet;
  int closes = 0;
};

TEST_F(ProjectLibraryViewTest, EmptyRecentsShowTheHeadingOverTheEmptyState) {
  show();
  EXPECT_EQ(sheet->size(), QSize(640, 520));
  EXPECT_TRUE(sheet->rows().empty());
  ASSERT_TRUE(sheet->emptyState()->isVisible());
  const auto texts = visibleTexts();
  // A text that is not there gives texts.size(), so a result below the size proves that it is
  // shown. The order is that of the widget tree, not of positions on the screen.
  const auto at = [&](const char* text) { return std::find(texts.begin(), texts.end(), QString(text)) - texts.begin(); };
  EXPECT_LT(at("Recent Projects"), at("No recent projects"));
  EXPECT_LT(at("No recent projects"), static_cast<long>(texts.size()));
  EXPECT_LT(at("Save a project, or open one \u2014 it'll appear here."), static_cast<long>(texts.size()));
  const QImage picture = sheet->grab().toImage();
  const QColor corner = picture.pixelColor(picture.width() - 3, picture.height() - 3);
  EXPECT_NEAR(corner.redF(), 0.1, 0.01);
  // Equal red and blue rule out a tint that the check on red alone would miss.
  EXPECT_EQ(corner.red(), corner.blue());

  // Every appearance probes again.
  EXPECT_EQ(sheet->probeGeneration(), 1);
  sheet->hide();
  sheet->show();
  EXPECT_EQ(sheet->probeGeneration(), 2);
}

TEST_F(ProjectLibraryViewTest, OpenClosesTheSheetBeforeThePanelRuns) {
  // Stays -1 if the panel never runs, which keeps that case apart from 0, a panel that ran while
  // the sheet was still open.
  int closesWhenPanelRan = -1;
  // Returning no path stands for a cancelled panel, so no project may be open afterwards.
  state->runOpenProjectPanel = [&]() -> std::optional<fs::path> {
    closesWhenPanelRan = closes;
    return std::nullopt;
  };
  show();
  sheet->openButton().click();
  // Nothing is settled in between: the close and the panel both have to happen within the click.
  EXPECT_EQ(closesWhenPanelRan, 1);
  EXPECT_FALSE(state->projectURL);
}

TEST_F(ProjectLibraryViewTest, AMissingProjectIsDimmedBadgedAndKeepsTheSheetOpenWithItsAlert) {
  const auto kept = savedProject("Kept");
  const auto gone = savedProject("Gone");
  const auto moved = savedProject("Moved");
  // A new project first: it takes the open document's last edits to its file.
  state->newProject();
  settle();
  fs::remove(gone);
  fs::rename(moved, home / "Moved elsewhere.tamrin");
  // Shown, its probes not yet back.
  sheet = std::make_unique<ProjectLibraryView>(*state, [this] { ++closes; }, nullptr, &shortcuts);
  // The fixture's show() is not used here, because it settles and the probes could finish before
  // the unprobed state is read.
  sheet->show();
  ASSERT_EQ(sheet->rows().size(), 3u);
  EXPECT_EQ(sheet->columnCount(), 3);
  // Before any probe has come back a card reads as available.
  RecentRow& moving = row("Moved");
  RecentRow& missing = row("Gone");
  RecentRow& present = row("Kept");
  EXPECT_EQ(missing.reachability().kind, Reach::unprobed);
  EXPECT_FALSE(missing.removeLink().isVisible());
  EXPECT_TRUE(missing.card().accessibleName().endsWith(", Available"));
  // These are the separate results the checks below rely on: one probe's verdict and two decoded
  // posters.
  ASSERT_TRUE(waitUntil([&] {
    return missing.reachability().kind == Reach::missing && !present.card().poster().isNull() &&
           !moving.card().poster().isNull();
  }));
  settle();
  EXPECT_EQ(present.reachability().url, kept);
  // Found through its bookmark, and its poster read from where it is now.
  EXPECT_EQ(moving.reachability().url, home / "Moved elsewhere.tamrin");
  EXPECT_EQ(moving.posterURL(), home / "Moved elsewhere.tamrin");
  EXPECT_TRUE(missing.removeLink().isVisible());
  EXPECT_FALSE(present.removeLink().isVisible());
  const std::string spoken = missing.card().accessibleName().toStdString();
  EXPECT_TRUE(spoken.starts_with("Gone, ")) << spoken;
  EXPECT_TRUE(spoken.ends_with(", Project file is missing")) << spoken;
  EXPECT_TRUE(present.card().accessibleName().endsWith(", Available"));

  // The missing card's empty poster at 0.45 over the sheet's grey; the present card shows its frame.
  const QImage dim = missing.card().grab().toImage();
  const QColor placeholder = dim.pixelColor(6, 90);
  // The sum is 0.055 + 0.081 = 0.136. An undimmed placeholder would read 0.18, well outside the
  // tolerance of 0.015.
  EXPECT_NEAR(placeholder.redF(), 0.1 * 0.55 + 0.18 * 0.45, 0.015);
  const QImage lit = present.card().grab().toImage();
  // Half way across and about half way down the 101 pixel high poster, any picture differing from
  // the placeholder's 0.18 by more than 0.05 counts as a frame.
  EXPECT_GT(std::abs(lit.pixelColor(lit.width() / 2, 50).redF() - 0.18), 0.05) << "a decoded frame, not the placeholder";
  // An orange capsule behind the "Missing" badge on the date line.
  bool orange = false;
  for (int x = 0; x < dim.width() && !orange; ++x) {
    const QColor c = dim.pixelColor(x, 101 + 8 + 16 + 8 + 8);
    // No grey can pass, since with red equal to blue the first condition would need r > 2r + 40.
    // The badge's text and the card's background are therefore not taken for orange.
    orange = c.red() > 2 * c.blue() + 40 && c.green() > c.blue();
  }
  EXPECT_TRUE(orange);

  missing.card().click();
  settle();
  ASSERT_NE(sheet->openErrorAlert(), nullptr);
  EXPECT_EQ(sheet->openErrorAlert()->text().toStdString(), "Couldn't open");
  EXPECT_EQ(sheet->openErrorAlert()->informativeText().toStdString(),
            "This project file isn't where Velka Video last saw it. Use Open… to find it, or remove it from Recents.");
  // The failure stays in the sheet's own alert; a last error here would have the editor window
  // report it a second time.
  EXPECT_FALSE(state->lastError());
  sheet->openErrorAlert()->buttons().front()->click();
  settle();
  EXPECT_FALSE(sheet->openError());
  EXPECT_EQ(closes, 0);

  missing.removeLink().click();
  settle();
  ASSERT_EQ(sheet->rows().size(), 2u);
  EXPECT_THROW(row("Gone"), std::runtime_error);
}

TEST_F(ProjectLibraryViewTest, ADamagedProjectClosesTheSheetAndTheWindowReportsIt) {
  const auto damaged = savedProject("Damaged");
  // This has to come before the damage: newProject writes the open document's last edits to its
  // file, which would put a valid project back.
  state->newProject();
  settle();
  // Opening the stream empties the file first, so nothing of the saved project is left. The file
  // still exists, so unlike a missing project it closes the sheet, and the failed load is reported
  // through the state.
  std::ofstream(damaged) << "{ not a project";
  show();
  row(0).card().click();
  settle();
  EXPECT_EQ(closes, 1);
  ASSERT_TRUE(state->lastError());
  EXPECT_EQ(state->lastError()->title, "Couldn't open");
}

TEST_F(ProjectLibraryViewTest, AFIFONamedAsAProjectGivesThePlaceholder) {
  const auto fifo = home / "Pipe.tamrin";
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here, so
  // a plain read of this entry would hang.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  state->recordRecent(fifo, "Pipe");
  show();
  // Waiting for a poster load gives the empty poster below its meaning: it was tried and gave
  // nothing, not merely still to come.
  ASSERT_TRUE(waitUntil([&] { return row(0).reachability().kind != Reach::unprobed && row(0).posterLoads() >= 1; },
                        std::chrono::seconds(20)));
  settle();
  EXPECT_TRUE(row(0).card().poster().isNull());
}

TEST_F(ProjectLibraryViewTest, TheShortcutReferenceOpensOverTheSheet) {
  show();
  shortcuts.isOpen.set(true);
  settle();
  ASSERT_NE(sheet->shortcutSheet(), nullptr);
  EXPECT_TRUE(sheet->shortcutSheet()->isVisible());
  // Its parent is the library sheet, so it opens over that sheet and not over the editor window
  // behind.
  EXPECT_EQ(sheet->shortcutSheet()->parentWidget(), sheet.get());
  QTest::keyClick(sheet->shortcutSheet(), Qt::Key_Escape);
  settle();
  // Escape went to the shortcut sheet alone, so the cleared flag shows that closing it writes back
  // to the shared controller.
  EXPECT_FALSE(shortcuts.isOpen.value());
}

TEST_F(ProjectLibraryViewTest, RowsAreMadeAsTheyComeIntoView) {
  // The files are never created; a recorded entry is enough for a row.
  for (int i = 0; i < 20; ++i) state->recordRecent(home / ("p" + std::to_string(i) + ".tamrin"), "P" + std::to_string(i));
  show();
  const auto first = sheet->rows().size();
  // Nine cards are three full lines of three columns, while all 20 entries need seven lines.
  EXPECT_GE(first, 9u) << "the rows on screen";
  EXPECT_LT(first, 20u);
  auto* scroll = sheet->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  settle();
  // The count covers the first rows as well, so those scrolled out of view are kept and the jump
  // to the end leaves none unmade.
  EXPECT_EQ(sheet->rows().size(), 20u);
  EXPECT_EQ(sheet->rows().back()->entry().name, state->recents().back().name);
}

TEST_F(ProjectLibraryViewTest, TheScrollBarShowsOnlyWhileTheGridOverflowsAndScrollsIt) {
  // Three entries fill a single line of the three columns, so nothing overflows yet.
  for (int i = 0; i < 3; ++i) state->recordRecent(home / ("p" + std::to_string(i) + ".tamrin"), "P" + std::to_string(i));
  show();
  auto* scroll = sheet->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
  EXPECT_EQ(sheet->columnCount(), 3);

  // These arrive while the sheet is open, so the grid and its scroll bar have to follow without
  // the sheet being shown again.
  for (int i = 3; i < 20; ++i) state->recordRecent(home / ("p" + std::to_string(i) + ".tamrin"), "P" + std::to_string(i));
  settle();
  QScrollBar* bar = scroll->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  EXPECT_EQ(sheet->columnCount(), 3);
  // The handle stands out from its track, and the cards leave the bar its room.
  const QImage face = bar->grab().toImage();
  // The grid is still at its top, so the handle lies at the bar's upper end and this lower sample
  // meets bare track.
  const QColor track = face.pixelColor(face.width() / 2, face.height() - bar->width() - 4);
  const QColor handle = face.pixelColor(face.width() / 2, bar->width() + 8);
  EXPECT_GT(handle.redF(), track.redF() + 0.1);
  EXPECT_LE(sheet->rows().front()->geometry().right(), scroll->viewport()->width());
  // A step down by the keyboard scrolls the grid.
  bar->setFocus();
  QTest::keyClick(bar, Qt::Key_PageDown);
  settle();
  EXPECT_GT(bar->value(), 0);
}

TEST_F(ProjectLibraryViewTest, ACardReadsAsAButtonWhosePressOpensItsProject) {
  // A damaged file makes the press easy to follow: it closes the sheet and leaves an error in the
  // state, with no project loaded.
  const auto damaged = savedProject("Damaged");
  state->newProject();
  settle();
  std::ofstream(damaged) << "{ not a project";
  show();
  QAccessibleInterface* card = QAccessible::queryAccessibleInterface(&row(0).card());
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->role(), QAccessible::Button);
  EXPECT_TRUE(card->text(QAccessible::Name).startsWith("Damaged, "));
  // The date it speaks is the one its card shows.
  EXPECT_TRUE(card->text(QAccessible::Name).contains(row(0).card().relativeDate()));
  ASSERT_NE(card->actionInterface(), nullptr);
  EXPECT_TRUE(card->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  card->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  settle();
  EXPECT_EQ(closes, 1);
  ASSERT_TRUE(state->lastError());
}

// Run in German (the ctest entries set the language, over English numbers and over the C
// locale); skipped in other languages.
using ProjectLibraryGerman = ProjectLibraryViewTest;

// The alias gives this test a suite name of its own over the same fixture, so it can be selected
// by that name.
TEST_F(ProjectLibraryGerman, CardsTellHowLongAgoInTheLanguageOfTheirTexts) {
  if (L10n::shared().currentLocalization() != std::optional<std::string>("de")) GTEST_SKIP() << "needs LANGUAGE=de";
  using namespace std::chrono_literals;
  const auto now = std::chrono::system_clock::now();
  // 125 seconds are two minutes and five seconds, so the moment that passes before the card works
  // out its text does not change the minute.
  const ProjectCard card(RecentEntry::make(home / "Reise.tamrin", "Reise", now - 125s));
  EXPECT_EQ(card.relativeDate().toStdString(), "vor 2 Min.");
  // Here the current time is passed in, so exactly three hours lie between the two; the false
  // stands for a project that is not missing.
  EXPECT_EQ(ProjectLibraryA11y::label("Reise", now - 3h, false, now), "Reise, vor 3 Std., Verfügbar");
}

TEST_F(ProjectLibraryViewTest, CardsShowTheirNamesAndLongNamesAreCut) {
  state->recordRecent(home / "a.tamrin", "Short");
  // Two hundred wide letters cannot fit on one card.
  state->recordRecent(home / "b.tamrin", std::string(200, 'W'));
  show();
  // Light text pixels on the name line, within the card.
  const auto inkOnNameLine = [](const QImage& face) {
    // With no light pixel on the line, rightmost stays -1 and ink 0.
    int ink = 0, rightmost = -1;
    for (int y = 101 + 8; y < 101 + 8 + 16; ++y)
      for (int x = 0; x < face.width(); ++x)
        if (face.pixelColor(x, y).redF() > 0.5) ++ink, rightmost = std::max(rightmost, x);
    return std::pair{ink, rightmost};
  };
  const auto [shortInk, shortEnd] = inkOnNameLine(row("Short").card().grab().toImage());
  // The row is found by its full name, so the entry keeps all 200 letters and only the drawn text
  // is cut.
  const QImage longFace = row(std::string(200, 'W')).card().grab().toImage();
  const auto [longInk, longEnd] = inkOnNameLine(longFace);
  EXPECT_GT(shortInk, 10);
  EXPECT_LT(shortEnd, longFace.width() / 2);
  EXPECT_GT(longEnd, longFace.width() * 3 / 4) << "a long name runs to the card's edge, cut with an ellipsis";
}

TEST_F(ProjectLibraryViewTest, NewReplacesTheDocumentAndCloses) {
  // Saving leaves this project open with its file set, so the empty projectURL below is a real
  // change.
  savedProject("Old");
  show();
  sheet->newButton().click();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(state->projectURL);
  // A new project may have no tracks or an empty first one; the order of the test keeps tracks[0]
  // from being read when there is none.
  EXPECT_TRUE(state->project().tracks.empty() || state->project().tracks[0].clips.empty());
}

}  // namespace
}  // namespace tamrin::test
