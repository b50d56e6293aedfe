// The export flows through the real window, offscreen: the toolbar's Export button and the File
// menu's frame export, with the review alert and the save panels answered as a person would,
// and the written files read back with ffprobe and by their pixels.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <optional>

#include "App/TamrinApp.h"
#include "AppLaunch.h"
#include "Editor/ViziState.h"
#include "Engine/ExportServices/ExportServicesFixtures.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"
#include "UI/MainWindow/TamrinMainWindow.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;

// What the modal steps showed, and how the test answers them.
struct Answers {
  // As the defaults stand, the review is accepted and the save panel is then cancelled, so a test
  // that wants a file written only has to set the destination.
  bool confirm = true;
  std::optional<fs::path> destination;  // none: the save panel is cancelled
  // Seen:
  int alerts = 0;
  // Copied from the alert before one of its buttons is clicked, so the test can check the wording
  // after the alert has closed.
  QString alertText, alertInformative;
  QMessageBox::Icon alertIcon = QMessageBox::NoIcon;
  QStringList alertButtons;
  int panels = 0;
  QString proposedName, panelButton;
};

// The modal steps block the call that opens them, so a test cannot answer them in its next
// statement. A repeating timer does it instead: it fires inside the dialog's own event loop,
// records what is on screen in `answers` and presses a button, after which the blocked call
// returns and the test reads the record.
class ExportFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = launchedApp(dir);
    app->window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window()));
    // Answers each modal step as it opens.
    answerer.setInterval(10);
    QObject::connect(&answerer, &QTimer::timeout, [this] { answerModal(); });
    answerer.start();
  }
  void TearDown() override {
    // The timer stops before the application goes, so no later tick looks for a dialog while the
    // window is being torn down.
    answerer.stop();
    app.reset();
  }

  // Runs on each tick and handles at most one dialog. A message box is taken for the review alert
  // and a file dialog for the save panel; another kind of modal widget is marked but left open.
  void answerModal() {
    QWidget* modal = QApplication::activeModalWidget();
    // The mark on the widget keeps a dialog that is still the active one at the next tick, 10 ms
    // later, from being counted and answered twice.
    if (!modal || modal->property("answered").toBool()) return;
    // Set before the answer is given, because answering can run events and let the timer come in
    // again.
    modal->setProperty("answered", true);
    if (auto* alert = qobject_cast<QMessageBox*>(modal)) {
      ++answers.alerts;
      answers.alertText = alert->text();
      answers.alertInformative = alert->informativeText();
      answers.alertIcon = alert->icon();
      QAbstractButton* go = nullptr;
      QAbstractButton* cancel = nullptr;
      // The buttons are told apart by role, not by text, so a changed label fails the test's own
      // comparison and does not leave the alert unanswered.
      for (QAbstractButton* button : alert->buttons()) {
        answers.alertButtons << button->text();
        if (alert->buttonRole(button) == QMessageBox::AcceptRole) go = button;
        if (alert->buttonRole(button) == QMessageBox::RejectRole) cancel = button;
      }
      QAbstractButton* chosen = answers.confirm ? go : cancel;
      if (chosen) chosen->click();
    } else if (auto* panel = qobject_cast<QFileDialog*>(modal)) {
      ++answers.panels;
      // Read before a choice is made, while the selection is still the name the application
      // proposes. Only the file name is kept, as the folder differs between runs.
      const QStringList files = panel->selectedFiles();
      answers.proposedName = files.isEmpty() ? QString() : QFileInfo(files.front()).fileName();
      answers.panelButton = panel->labelText(QFileDialog::Accept);
      if (answers.destination) {
        choose(*panel, *answers.destination);
      } else {
        panel->reject();
      }
    }
  }

  ViziState& state() { return app->state(); }
  ExportController& exporter() { return state().exportController(); }
  // Searches the whole window by accessible name and gives null when there is no such button, so
  // callers assert on the result first.
  QToolButton* exportButton() {
    for (auto* button : app->window().findChildren<QToolButton*>()) {
      if (button->accessibleName() == QStringLiteral("Export")) return button;
    }
    return nullptr;
  }
  // The text must match to the letter, including the single character "…" at the end of items that
  // open a dialog.
  QAction* fileItem(const QString& text) {
    for (QAction* action : app->window().menuBar()->actions()) {
      if (!action->menu() || action->text() != QStringLiteral("File")) continue;
      for (QAction* item : action->menu()->actions()) {
        if (item->text() == text) return item;
      }
    }
    return nullptr;
  }
  // Two seconds of test pattern on a canvas of the same 320x240 size. The project's name matters:
  // the proposed files "Trip.mp4" and "Trip-frame.png" are checked against it. The events run once
  // so that the window can react to the new project.
  void useClipProject() {
    auto project = projectOf(madeClip("trip.mp4", "testsrc2=size=320x240:rate=10", 2), sec(2), 320, 240);
    project.name = "Trip";
    state().setProject(project);
    QCoreApplication::processEvents();
  }
  // Also true at once when no job was ever started, so a test has to check the phase or
  // `isExporting` as well to know that there was one.
  bool waitForJobEnd() {
    return QTest::qWaitFor([&] { return !exporter().isExporting.value(); }, 120'000);
  }

  // Declared before the application and so destroyed after it: the folder outlives whatever still
  // uses its files.
  TempDir dir{"tamrin-export-flow"};
  std::unique_ptr<TamrinApp> app;
  QTimer answerer;
  Answers answers;
};

TEST_F(ExportFlowTest, TheToolbarsExportReviewsChoosesAndWritesTheMovie) {
  useClipProject();
  QToolButton* button = exportButton();
  ASSERT_TRUE(button);
  // The button's state may follow the new project a little later, and a click on a disabled button
  // would do nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }));
  answers.destination = dir / "Trip.mp4";
  std::vector<double> progress;
  auto watch = exporter().exportProgress.subscribe([&](const double& value) { progress.push_back(value); });
  QTest::mouseClick(button, Qt::LeftButton);

  // No wait is needed here: the click returns only when both modal steps have been answered, so
  // the record is complete.
  EXPECT_EQ(answers.alerts, 1);
  EXPECT_EQ(answers.alertText, QStringLiteral("Review Export"));
  EXPECT_EQ(answers.alertIcon, QMessageBox::Information);
  EXPECT_EQ(answers.alertButtons, (QStringList{QStringLiteral("Choose Destination…"), QStringLiteral("Cancel")}));
  EXPECT_TRUE(answers.alertInformative.startsWith(QStringLiteral("Target: Standard (H.264)\nContainer: MPEG-4 (.mp4)")))
      << answers.alertInformative.toStdString();
  EXPECT_EQ(answers.panels, 1);
  EXPECT_EQ(answers.proposedName, QStringLiteral("Trip.mp4"));
  EXPECT_EQ(answers.panelButton, QStringLiteral("Export"));
  // The job itself runs on after the click has returned, and the button has to stay disabled
  // meanwhile.
  EXPECT_TRUE(exporter().isExporting.value());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !button->isEnabled(); }));

  ASSERT_TRUE(waitForJobEnd());
  // The subscription writes to a local vector through a reference, so it ends before the values
  // are judged.
  watch.cancel();
  EXPECT_EQ(exporter().jobPhase.value(), ExportJobPhase::completed);
  EXPECT_EQ(state().statusMessage(), "Exported Trip.mp4");
  // Equal neighbours are allowed, a step back is not. An empty list would count as sorted too,
  // which is why the next check asks for at least one value.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  ASSERT_FALSE(progress.empty());
  const auto streams = ffprobe(dir / "Trip.mp4", "-show_streams -show_format")["streams"];
  // Stops the test on any other number, since the lines below index streams 0 and 1.
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0]["codec_name"], "h264");
  EXPECT_EQ(streams[0]["width"], 320);
  EXPECT_EQ(streams[1]["codec_name"], "aac");
  // ffprobe gives the duration as text, hence the conversion. Anything from 1.9 to 2.1 seconds
  // passes, which leaves room for the padding of audio frames.
  EXPECT_NEAR(std::stod(ffprobe(dir / "Trip.mp4", "-show_format")["format"]["duration"].get<std::string>()), 2.0,
              0.1);

  // Share…: the picker opens over the window; "Copy File" puts the movie on the clipboard.
  state().shareLastExport();
  auto* picker = app->window().findChild<QMenu*>(QStringLiteral("share.picker"));
  ASSERT_TRUE(picker);
  EXPECT_TRUE(picker->isVisible());
  auto* copy = picker->findChild<QAction*>(QStringLiteral("share.copy"));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->text(), QStringLiteral("Copy File"));
  // Triggering the action directly does not go through the menu, so the picker stays open and is
  // closed by hand at the end.
  copy->trigger();
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(copied && copied->hasUrls());
  EXPECT_EQ(copied->urls().front().toLocalFile().toStdString(), (dir / "Trip.mp4").string());
  picker->close();
}

TEST_F(ExportFlowTest, DecliningTheReviewOrThePanelStartsNothing) {
  useClipProject();
  // The answer to the review, and how many save panels should follow it. With {false, 0} the flow
  // ends at the alert; with {true, 1} the panel opens and is cancelled, because no destination is
  // set.
  struct Row {
    bool confirm;
    int panels;
  };
  for (const Row row : {Row{false, 0}, Row{true, 1}}) {
    // Puts the counts back to 0 and the destination back to none, so each row is judged alone.
    answers = {};
    answers.confirm = row.confirm;
    exporter().presentExportPanel();
    EXPECT_EQ(answers.alerts, 1);
    EXPECT_EQ(answers.panels, row.panels);
    EXPECT_EQ(exporter().jobPhase.value(), ExportJobPhase::ready);
    EXPECT_FALSE(exporter().isExporting.value());
  }
  EXPECT_FALSE(fs::exists(dir / "Trip.mp4"));
}

TEST_F(ExportFlowTest, CancellingAMovieThroughTheWindowLeavesNothing) {
  // 20 seconds at 30 frames a second make 600 frames, enough work for the cancel to arrive while
  // the movie is still being written.
  auto project = projectOf(madeClip("long.mp4", "testsrc2=size=640x480:rate=30", 20), sec(20), 640, 480);
  project.name = "Trip";
  state().setProject(project);
  answers.destination = dir / "Trip.mp4";
  exporter().presentExportPanel();
  ASSERT_TRUE(exporter().isExporting.value());
  // Waits for real progress, so that the cancel meets a job that has begun and not one still being
  // set up.
  ASSERT_TRUE(QTest::qWaitFor([&] { return exporter().exportProgress.value() > 0; }, 60'000));
  exporter().cancelExport();
  ASSERT_TRUE(waitForJobEnd());
  // The end of `isExporting` alone would not tell a cancelled job from one that finished first;
  // the phase does.
  EXPECT_EQ(exporter().jobPhase.value(), ExportJobPhase::cancelled);
  EXPECT_EQ(state().statusMessage(), "Export cancelled");
  EXPECT_FALSE(fs::exists(dir / "Trip.mp4"));
  // The staging folder lies beside the destination, which here is directly in the test's folder,
  // so one level of listing is enough.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tamrin-export-")) << entry.path();
  }
}

TEST_F(ExportFlowTest, TheFileMenusFrameExportWritesAPNG) {
  useClipProject();
  QAction* item = fileItem(QStringLiteral("Export Frame…"));
  ASSERT_TRUE(item);
  ASSERT_TRUE(QTest::qWaitFor([&] { return item->isEnabled(); }));
  answers.destination = dir / "Trip-frame.png";
  item->trigger();
  // Unlike the movie, a single frame goes straight to the save panel without a review.
  EXPECT_EQ(answers.alerts, 0);
  EXPECT_EQ(answers.panels, 1);
  EXPECT_EQ(answers.proposedName, QStringLiteral("Trip-frame.png"));
  EXPECT_EQ(answers.panelButton, QStringLiteral("Export Frame"));
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_EQ(exporter().jobPhase.value(), ExportJobPhase::completed);
  // An image that is missing or cannot be decoded loads as null, so this covers both.
  const QImage frame(QString::fromStdString((dir / "Trip-frame.png").string()));
  ASSERT_FALSE(frame.isNull());
  EXPECT_EQ(frame.size(), QSize(320, 240));
  // testsrc2 is colourful: the frame is no flat fill.
  EXPECT_NE(frame.pixel(10, 10), frame.pixel(300, 200));
}

}  // namespace
}  // namespace tamrin::test
