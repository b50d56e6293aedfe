// The main window on screens larger and smaller than its default, as a desktop keeps a new window
// on its screen. The ctest entries give the offscreen screen its size: a desktop's by default, a
// laptop's 1280 × 800 for the entry named so.
#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>

#include "AppLaunch.h"
#include "UI/MainWindow/TamrinMainWindow.h"

namespace tamrin::test {
namespace {

TEST(WindowOnTheScreen, AFrameTheFreeAreaHoldsStaysElseItFillsAsMuchAsFitsCentred) {
  struct Case {
    QRect frame, available, kept;
  };
  const Case cases[] = {
      {{0, 0, 1500, 950}, {0, 0, 1920, 1080}, {0, 0, 1500, 950}},
      {{100, 60, 1500, 950}, {0, 0, 1920, 1080}, {100, 60, 1500, 950}},
      {{0, 0, 1500, 950}, {0, 0, 1500, 950}, {0, 0, 1500, 950}},
      {{0, 0, 1500, 950}, {0, 0, 1280, 800}, {0, 0, 1280, 800}},
      {{0, 0, 1500, 950}, {0, 27, 1366, 741}, {0, 27, 1366, 741}},
      {{0, 0, 1500, 950}, {0, 0, 1600, 900}, {50, 0, 1500, 900}},
      {{0, 0, 1500, 950}, {1920, 0, 1280, 1024}, {1920, 37, 1280, 950}},
      {{0, 0, 1500, 950}, {}, {0, 0, 1500, 950}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TamrinMainWindow::keptInside(c.frame, c.available), c.kept) << c.frame.width() << "x" << c.frame.height()
        << " in " << c.available.width() << "x" << c.available.height() << "+" << c.available.x() << "+" << c.available.y();
  }
}

TEST(WindowOnTheScreen, TheWindowOpensInsideItsScreensFreeArea) {
  TempDir dir{"tamrin-window-screen"};
  auto app = launchedApp(dir);
  TamrinMainWindow& window = app->window();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QRect available = window.screen()->availableGeometry();
  SCOPED_TRACE(QStringLiteral("%1x%2").arg(available.width()).arg(available.height()).toStdString());
  EXPECT_TRUE(available.contains(window.frameGeometry()));
  const QSize margins = window.frameGeometry().size() - window.size();
  const QSize preferred(TamrinMainWindow::defaultWidth, TamrinMainWindow::defaultHeight);
  if (available.contains(QRect(available.topLeft(), preferred + margins))) {
    EXPECT_EQ(window.size(), preferred) << "the default where it fits";
  } else {
    EXPECT_EQ(window.frameGeometry().size(), (preferred + margins).boundedTo(available.size())) << "as much as fits";
  }
}

}  // namespace
}  // namespace tamrin::test
