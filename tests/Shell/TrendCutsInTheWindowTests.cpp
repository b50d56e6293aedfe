// The trend-cut sheet in the running application's window: opened from the project bar, applied
// to real footage from its detail page, closed by the apply.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QTest>

#include "App/TamrinApp.h"
#include "AppLaunch.h"
#include "Editor/ViziState.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"
#include "UI/Galleries/TrendCutDetailView.h"
#include "UI/Galleries/TrendCutGalleryView.h"
#include "UI/MainWindow/TamrinMainWindow.h"
#include "UI/Panels/ProjectLibraryView.h"

namespace tamrin::test {
namespace {

// Launches the whole application for each test and drives it through its real widgets: buttons are
// found in the window and clicked, and the outcome is read from the editor's state. Sheets open
// and close as events are handled, so the test waits for each change with a time limit before
// going on.
class TrendCutsInTheWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = launchedApp(dir);
    app->window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window()));
  }
  void TearDown() override { app.reset(); }

  // Hidden views count as absent, because findChildren also returns children that are not on
  // screen. Null therefore means closed or not yet open, which lets the same lookup serve waits
  // for both.
  template <class View>
  View* shown() const {
    for (auto* view : app->window().findChildren<View*>())
      if (view->isVisible()) return view;
    return nullptr;
  }
  QAbstractButton* trendCutsPill() const {
    for (auto* button : app->window().findChildren<QAbstractButton*>())
      if ((button->accessibleName() == QStringLiteral("Trend Cuts") || button->text() == QStringLiteral("Trend Cuts")) &&
          button->isVisible())
        return button;
    return nullptr;
  }

  // Declared before `app` so that the folder outlives the application, as members are destroyed in
  // reverse order.
  TempDir dir{"tamrin-trend-cuts-window"};
  std::unique_ptr<TamrinApp> app;
};

TEST_F(TrendCutsInTheWindowTest, TheProjectBarOpensTheSheetAndApplyingClosesIt) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown<ProjectLibraryView>() != nullptr; }, 20'000));
  shown<ProjectLibraryView>()->closeButton().click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown<ProjectLibraryView>() == nullptr; }, 5'000));

  auto& state = app->state();
  VideoTrack video;
  video.id = platform::UUID::random();
  video.kind = VideoTrack::Kind::video;
  const auto media = MediaReference::make(mediaFixture(MediaFixture::h264BFrames));
  // Clip i starts at second i and lasts one second: the first covers 0 to 1, the second 1 to 2, so
  // they meet at a cut with no gap.
  for (int i = 0; i < 2; ++i) {
    video.clips.push_back(VideoClip(platform::UUID::random(), media, platform::kCMTimeZero, platform::CMTimeMake(1, 1),
                                    platform::CMTimeMake(i, 1)));
  }
  VideoProject project;
  project.tracks = {video};
  state.setProject(project);

  QAbstractButton* pill = trendCutsPill();
  ASSERT_NE(pill, nullptr);
  pill->click();
  TrendCutGalleryView* sheet = nullptr;
  // The wait's condition also stores the sheet it finds, so `sheet` is set once this passes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = shown<TrendCutGalleryView>()) != nullptr; }, 5'000));
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  ASSERT_EQ(sheet->cards().size(), 8u);
  EXPECT_TRUE(sheet->hasClips());
  QTest::mouseClick(sheet->cards()[0], Qt::LeftButton);
  ASSERT_NE(sheet->detail(), nullptr);
  // `auto` makes this a copy, so the apply below cannot change it and the comparison afterwards is
  // meaningful.
  const auto before = state.project();
  QTest::mouseClick(&sheet->detail()->applyButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown<TrendCutGalleryView>() == nullptr; }, 5'000));
  EXPECT_NE(state.project(), before);
  ASSERT_TRUE(state.statusMessage());
  EXPECT_TRUE(state.statusMessage()->starts_with("Applied trend cut")) << *state.statusMessage();

  // Opened again: a fresh sheet on the grid.
  trendCutsPill()->click();
  // Looks the sheet up afresh, since the earlier pointer belongs to the one that was closed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = shown<TrendCutGalleryView>()) != nullptr; }, 5'000));
  EXPECT_EQ(sheet->detail(), nullptr);
  sheet->closeButton().click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown<TrendCutGalleryView>() == nullptr; }, 5'000));
}

}  // namespace
}  // namespace tamrin::test
