// The preview in the running application's window as a person drives it: clips imported through
// the file panel, the menus and the keys, and what the window then shows and plays.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "App/TamrinApp.h"
#include "AppLaunch.h"
#include "Editor/ViziState.h"
#include "Playback/PlaybackController.h"
#include "Support/AccessibleTree.h"
#include "Support/BGRAPixels.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"
#include "UI/Canvas/PreviewCanvas.h"
#include "UI/EditorView/EditorTransportBar.h"
#include "UI/EditorView/EditorView.h"
#include "UI/MainWindow/TamrinMainWindow.h"
#include "UI/Panels/ProjectLibraryView.h"

namespace tamrin::test {
namespace {

class PreviewInTheWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 2 s of one blue at 1280 × 720, 30 fps: the preview's own 16:9.
    runCommand("ffmpeg -v error -y -f lavfi -i color=c=0x2040c0:s=1280x720:r=30:d=2 -c:v libx264 -preset ultrafast "
               "-pix_fmt yuv420p '" + clip.string() + "'");
    app = launchedApp(dir);
    app->window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return startScreen() != nullptr; }, 20'000));
    startScreen()->closeButton().click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return startScreen() == nullptr; }, 5'000));
    view = app->window().findChild<EditorView*>();
    ASSERT_NE(view, nullptr);
    app->window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->window()));
  }
  void TearDown() override {
    answerer.stop();
    app.reset();
  }

  ProjectLibraryView* startScreen() const {
    for (auto* library : app->window().findChildren<ProjectLibraryView*>())
      if (library->isVisible()) return library;
    return nullptr;
  }
  ViziState& state() { return app->state(); }
  PlaybackController& playback() { return state().playback(); }
  // The menus follow the state once its writes are announced.
  QAction* item(const QString& menu, const QString& text) {
    QCoreApplication::processEvents();
    for (QAction* top : app->window().menuBar()->actions()) {
      if (!top->menu() || top->text() != menu) continue;
      for (QAction* action : top->menu()->actions())
        if (action->text() == text) return action;
    }
    return nullptr;
  }
  void run(const QString& menu, const QString& text) {
    QAction* action = item(menu, text);
    ASSERT_NE(action, nullptr) << menu.toStdString() << " > " << text.toStdString();
    action->trigger();
  }
  // A key as it reaches the window: at the focused control, or the editor when none has focus.
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : view;
    QTest::keyClick(focus, key, modifiers);
  }
  // File > Import Clips… with the clip chosen in its panel, until the preview shows it.
  void importTheClip() {
    answerer.setInterval(10);
    QObject::disconnect(&answerer, nullptr, nullptr, nullptr);
    QObject::connect(&answerer, &QTimer::timeout, [this] {
      if (auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) choose(*panel, clip);
    });
    answerer.start();
    run(QStringLiteral("File"), QStringLiteral("Import Clips…"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state().project().isEmpty(); }, 30'000)) << "the clip is imported";
    answerer.stop();
    // The panel gone, the window is in front again.
    app->window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->window()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const auto installed = playback().installedSnapshot();
          return installed && !installed->isEmpty() && playback().player().videoOutput()->latestFrame().buffer;
        },
        30'000))
        << playback().lastError.value().value_or("");
  }
  // The frame on screen three quarters in: the bar (white) fills the bottom edge from the left.
  bool showsTheBar() {
    playback().seek(platform::CMTimeMake(45, 30));
    return QTest::qWaitFor(
        [&] {
          const auto frame = playback().player().videoOutput()->latestFrame();
          if (!frame.buffer || platform::CMTimeCompare(frame.time, platform::CMTimeMake(45, 30)) != 0) return false;
          const auto& f = *frame.buffer;
          const auto at = [&](int y) {
            return f.baseAddress() + static_cast<std::size_t>(y) * f.bytesPerRow() + 4 * (f.width() / 10);
          };
          const auto* bottom = at(f.height() - 2);
          const auto* middle = at(f.height() / 2);
          return bottom[0] > 230 && bottom[1] > 230 && bottom[2] > 230 && middle[0] > 150 && middle[2] < 60;
        },
        20'000);
  }
  QImage preview() const { return view->previewCanvas().grab().toImage().convertToFormat(QImage::Format_RGB32); }

  TempDir dir{"tamrin-preview-window"};
  std::filesystem::path clip = dir / "blue.mp4";
  std::unique_ptr<TamrinApp> app;
  EditorView* view = nullptr;
  QTimer answerer;
};

// The bar measures the clips; once they are gone it is no picture and nothing to play, so the
// window shows and plays what it does for an empty project. The bar stays for the next clip.
TEST_F(PreviewInTheWindowTest, AProjectLeftWithOnlyItsProgressBarShowsAndPlaysAsAnEmptyOne) {
  auto& bar = view->transportBar();
  const QImage empty = preview();

  importTheClip();
  run(QStringLiteral("View"), QStringLiteral("Show Progress Bar"));
  ASSERT_TRUE(state().hasProgressOverlay());
  ASSERT_TRUE(showsTheBar());
  ASSERT_NE(preview(), empty);

  run(QStringLiteral("Edit"), QStringLiteral("Select All Clips"));
  key(Qt::Key_Delete);
  ASSERT_TRUE(state().project().isEmpty());
  EXPECT_TRUE(state().hasProgressOverlay());
  EXPECT_NE(item(QStringLiteral("View"), QStringLiteral("Hide Progress Bar")), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return preview() == empty; }, 10'000)) << "the empty project's preview";
  EXPECT_NE(findAccessible(view, QStringLiteral("Import video clips to start cutting")), nullptr);

  key(Qt::Key_Space);
  QCoreApplication::processEvents();
  EXPECT_FALSE(playback().isPlaying.value());
  EXPECT_EQ(bar.playButton().accessibleName(), QStringLiteral("Play"));
  EXPECT_EQ(bar.timecodeLabel().text(), QStringLiteral("00:00.00 / 00:00.00"));
  EXPECT_EQ(preview(), empty);

  importTheClip();
  EXPECT_TRUE(showsTheBar()) << "a clip added again shows the bar";
}

// Holding → sends one press, then the key's auto-repeat: each step moves the playhead a frame as
// it comes, and once the key is let go the playhead stands where the last step put it, the
// preview on that very frame.
TEST_F(PreviewInTheWindowTest, AHeldArrowKeyStepsFrameByFrameAndStopsWhereItIsLetGo) {
  std::filesystem::copy_file(countingClip("1280:720", 60, "-c:v libx264 -g 60"), clip,
                             std::filesystem::copy_options::overwrite_existing);
  importTheClip();
  auto& bar = view->transportBar();
  struct Hold {
    Qt::Key key;
    int from, repeats, to;
    const char* timecode;
  };
  for (const Hold& hold : {Hold{Qt::Key_Right, 5, 24, 30, "00:01.00 / 00:02.00"},
                           Hold{Qt::Key_Left, 30, 19, 10, "00:00.10 / 00:02.00"}}) {
    SCOPED_TRACE(hold.key == Qt::Key_Right ? "held right" : "held left");
    playback().seek(platform::CMTimeMake(hold.from, 30));
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : view;
    for (int n = 0; n <= hold.repeats; ++n) {
      QTest::simulateEvent(focus, true, hold.key, Qt::NoModifier, QString(), n > 0);
      const int expected = hold.from + (hold.key == Qt::Key_Right ? n + 1 : -(n + 1));
      ASSERT_EQ(playback().currentTime.value(), platform::CMTimeMake(expected, 30)) << "step " << n;
      QCoreApplication::processEvents();
    }
    QTest::simulateEvent(focus, false, hold.key, Qt::NoModifier, QString(), false);
    const auto at = platform::CMTimeMake(hold.to, 30);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return platform::CMTimeCompare(playback().player().videoOutput()->latestFrame().time, at) == 0; },
        20'000));
    EXPECT_EQ(countedFrameOf(BGRAPixels(playback().player().videoOutput()->latestFrame().buffer)), hold.to);
    EXPECT_EQ(playback().currentTime.value(), at);
    EXPECT_FALSE(playback().isPlaying.value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.timecodeLabel().text() == QLatin1String(hold.timecode); }, 5'000))
        << bar.timecodeLabel().text().toStdString();
  }
}

}  // namespace
}  // namespace tamrin::test
