// The previous-versions sheet over real saves of a real document: its rows, the half-second
// reload on the main actor's clock, the confirmation and the restore's outcomes.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "Engine/History/ProjectHistoryStore.h"
#include "UI/Panels/PanelsFixture.h"
#include "UI/Panels/ProjectHistoryView.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;

// Saves one document several times in the fixture's temporary folder and checks what the history
// sheet lists, confirms and restores. Each test saves as many versions as it needs, calls show,
// then works through the sheet's buttons and message boxes, with settle letting worker jobs and
// posted events finish before anything is read. The reload runs on the manual clock, so a changed
// list appears after tick. The close callback only counts in closes; it does not hide the sheet.
class ProjectHistoryViewTest : public PanelsFixture {
 protected:
  // The sheet goes while the editor state it was built on is still alive, and before the base
  // destructor pumps events again.
  ~ProjectHistoryViewTest() override { sheet.reset(); }

  // Saves the project again with one value changed, so the document's previous contents become
  // a snapshot.
  void saveChanged() {
    advance(1);
    // The small step makes the new contents differ from the saved ones, and the restore test reads
    // the same field to tell the two apart.
    state->modifyProject([&](VideoProject& p) { p.captionStyle.fontScale += 0.01; });
    state->saveProject(document);
  }
  void show() {
    sheet = std::make_unique<ProjectHistoryView>(*state, [this] { ++closes; });
    sheet->show();
    settle();
  }
  void tick() {
    // Moving the manual clock by exactly one interval makes the reload due without real waiting;
    // settle then lets it finish.
    actor.advance(ProjectHistoryView::reloadInterval);
    settle();
  }
  std::vector<std::string> rowLabels() const {
    std::vector<std::string> labels;
    for (auto* button : sheet->restoreButtons()) labels.push_back(button->parentWidget()->accessibleName().toStdString());
    return labels;
  }
  // Matches the visible text exactly and gives null when no button has it.
  static QAbstractButton* button(QMessageBox* box, const char* title) {
    for (auto* candidate : box->buttons())
      if (candidate->text() == title) return candidate;
    return nullptr;
  }

  fs::path document = home / "Trip.tamrin";
  std::unique_ptr<ProjectHistoryView> sheet;
  int closes = 0;
};

TEST_F(ProjectHistoryViewTest, AnUnsavedProjectShowsTheEmptyState) {
  show();
  EXPECT_EQ(sheet->size(), QSize(560, 420));
  EXPECT_TRUE(sheet->snapshots().empty());
  EXPECT_TRUE(sheet->restoreButtons().empty());
  QStringList texts;
  for (auto* label : sheet->findChildren<QLabel*>())
    if (label->isVisible()) texts << label->text();
  EXPECT_TRUE(texts.contains("No previous versions"));
  EXPECT_TRUE(texts.contains("Previous versions appear after this project is saved again."));
  const QImage picture = sheet->grab().toImage();
  // Near the bottom left corner, clear of the texts, the sheet's own grey shows: 0.1 is about 26
  // of 255.
  EXPECT_NEAR(picture.pixelColor(4, picture.height() - 4).redF(), 0.1, 0.01);
}

TEST_F(ProjectHistoryViewTest, RowsAreNumberedNewestFirstAndASaveAddsATopRowAtTheNextTick) {
  state->saveProject(document);
  // The first save has no earlier contents to keep, so one save and three changed ones make three
  // snapshots.
  for (int i = 0; i < 3; ++i) saveChanged();
  show();
  const auto snapshots = ProjectHistoryStore::snapshots(document);
  ASSERT_EQ(snapshots.size(), 3u);
  EXPECT_EQ(sheet->snapshots(), snapshots);
  auto labels = rowLabels();
  ASSERT_EQ(labels.size(), 3u);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_TRUE(labels[i].starts_with("Version " + std::to_string(i + 1) + " of 3 — ")) << labels[i];
    EXPECT_EQ(labels[i].find("Unknown date"), std::string::npos);
  }
  EXPECT_EQ(sheet->restoreButtons()[0]->accessibleName().toStdString(), "Restore " + labels[0]);

  saveChanged();
  EXPECT_EQ(rowLabels().size(), 3u) << "nothing before the tick";
  tick();
  labels = rowLabels();
  ASSERT_EQ(labels.size(), 4u);
  EXPECT_EQ(sheet->snapshots()[1], snapshots[0]) << "every older row moved down by one";
  EXPECT_TRUE(labels[1].starts_with("Version 2 of 4 — "));
}

TEST_F(ProjectHistoryViewTest, AVersionDeletedWhileConfirmingFailsInTheSheetsOwnAlert) {
  state->saveProject(document);
  saveChanged();
  saveChanged();
  show();
  sheet->restoreButtons()[1]->click();
  settle();
  QMessageBox* confirmation = sheet->confirmation();
  ASSERT_NE(confirmation, nullptr);
  EXPECT_EQ(confirmation->text().toStdString(), "Restore this version?");
  EXPECT_TRUE(confirmation->informativeText().startsWith("Version 2 of 2 — "));
  EXPECT_TRUE(confirmation->informativeText().endsWith(" will replace the current project contents."));

  // Copied out, so the path stays usable whatever the sheet does with its pending version.
  const auto doomed = *sheet->pendingRestore();
  fs::remove(doomed);
  tick();
  // The reload leaves one version in the list. The open box stays the same object and only its
  // text changes, from 2 of 2 to 1 of 1.
  EXPECT_TRUE(confirmation->informativeText().startsWith("Version 1 of 1 — ")) << confirmation->informativeText().toStdString();
  const auto before = state->project();
  button(confirmation, "Restore Version")->click();
  settle();
  EXPECT_EQ(closes, 0);
  ASSERT_NE(sheet->errorAlert(), nullptr);
  EXPECT_EQ(sheet->errorAlert()->text().toStdString(), "Couldn't restore version");
  EXPECT_EQ(sheet->errorAlert()->informativeText().toStdString(), "That version does not belong to the current project.");
  EXPECT_EQ(sheet->errorAlert()->textFormat(), Qt::PlainText);
  EXPECT_FALSE(state->lastError()) << "the editor window's alert does not show it again";
  EXPECT_EQ(state->project(), before);
  button(sheet->errorAlert(), "OK")->click();
  settle();
  EXPECT_FALSE(sheet->restoreError());
}

TEST_F(ProjectHistoryViewTest, CancelKeepsEverythingAndARestoreClosesTheSheet) {
  state->saveProject(document);
  saveChanged();
  // This is the second save's value; the only snapshot holds the first, 0.01 lower, so a restore
  // must change it.
  const double savedScale = state->project().captionStyle.fontScale;
  show();
  sheet->restoreButtons()[0]->click();
  settle();
  button(sheet->confirmation(), "Cancel")->click();
  settle();
  EXPECT_FALSE(sheet->pendingRestore());
  EXPECT_EQ(state->project().captionStyle.fontScale, savedScale);

  sheet->restoreButtons()[0]->click();
  settle();
  button(sheet->confirmation(), "Restore Version")->click();
  settle();
  EXPECT_EQ(closes, 1);
  EXPECT_NE(state->project().captionStyle.fontScale, savedScale);
  EXPECT_EQ(state->statusMessage(), "Restored previous version");
}

TEST_F(ProjectHistoryViewTest, EscapeClosesThroughTheCloseAction) {
  show();
  QTest::keyClick(sheet.get(), Qt::Key_Escape);
  settle();
  // The count rises only in the callback, so a sheet that merely hid itself would leave it at 0.
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace tamrin::test
