#pragma once

// The editor window as a person gets it: the real editor state and player on the Qt event loop,
// the view in a 1500 × 950 window offscreen, and a 1080 × 1920 colour-bar project made by ffmpeg.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>

#include <chrono>
#include <functional>
#include <memory>

#include "App/QtMainActor.h"
#include "Editor/ViziState.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Playback/PlaybackController.h"
#include "Support/AccessibleTree.h"
#include "Support/ApplicationFont.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"
#include "UI/EditorView/EditorView.h"

namespace tamrin::test {

class WidgetApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "test_editor_view";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};
inline const bool kWidgetApplicationRegistered =
    (::testing::AddGlobalTestEnvironment(new WidgetApplicationEnvironment), true);

// 2 s of ffmpeg's colour bars at 1080 × 1920, 30 fps.
inline const std::filesystem::path& portraitBars() {
  static const TempDir dir("tamrin-editor-view");
  static const std::filesystem::path file = [] {
    const auto made = dir / "bars.mp4";
    runCommand("ffmpeg -v error -y -f lavfi -i smptebars=s=1080x1920:r=30:d=2 -c:v libx264 -preset ultrafast "
               "-pix_fmt yuv420p '" + made.string() + "'");
    return made;
  }();
  return file;
}

class EditorWindowTest : public ::testing::Test {
 protected:
  EditorWindowTest() {
    platform::MainActor::setShared(actor.get());
    PlaybackController::Collaborators collaborators;
    collaborators.player.mainActor = actor.get();
    playback = std::make_shared<PlaybackController>(std::move(collaborators));
    state = std::make_unique<ViziState>(std::make_shared<ExportController>(), playback, dir / "recents.json");
  }
  ~EditorWindowTest() override {
    view.reset();
    state.reset();
    playback.reset();
    // Background work that still hops back finds the loop alive.
    waitUntil([] { return platform::WorkerPool::outstandingInEveryPool() == 0; }, std::chrono::seconds(20));
    QCoreApplication::processEvents();
    platform::MainActor::setShared(nullptr);
  }

  void makeView(EditorView::Slots places = {}) {
    view = std::make_unique<EditorView>(*state, *playback, std::move(places));
    view->resize(1500, 950);
    view->show();
    QCoreApplication::processEvents();
  }

  // Runs the event loop until `done` holds; the limit only guards against a hung test.
  static bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }
  // Lets posted refreshes run.
  static void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  VideoClip barsClip() const {
    return VideoClip(platform::UUID::random(), MediaReference::make(portraitBars()), platform::kCMTimeZero,
                     platform::CMTimeMake(60, 30), platform::kCMTimeZero);
  }
  // The bars on the first video track of a 1080 × 1920 project with an empty audio track.
  VideoProject barsProject() const {
    VideoProject project;
    project.setRenderWidth(1080);
    project.setRenderHeight(1920);
    VideoTrack video;
    video.id = platform::UUID::random();
    video.kind = VideoTrack::Kind::video;
    video.clips = {barsClip()};
    VideoTrack audio;
    audio.id = platform::UUID::random();
    audio.kind = VideoTrack::Kind::audio;
    project.tracks = {video, audio};
    return project;
  }
  // That project, built and shown.
  void openBarsProject() {
    state->setProject(barsProject());
    playback->flush();
    ASSERT_TRUE(waitUntil([&] {
      return playback->installedSnapshot().has_value() && playback->player().videoOutput()->latestFrame().buffer;
    })) << playback->lastError.value().value_or("");
    settle();
  }

  // The accessible element named `name` under the view, depth first.
  QAccessibleInterface* accessible(const QString& name) const { return findAccessible(view.get(), name); }
  void press(const QString& name) {
    auto* element = accessible(name);
    ASSERT_NE(element, nullptr) << name.toStdString();
    ASSERT_NE(element->actionInterface(), nullptr) << name.toStdString();
    element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
  }

  // The platform's font, whatever a test before left.
  const ApplicationFont font_;
  TempDir dir{"tamrin-editor-window"};
  std::unique_ptr<QtMainActor> actor = std::make_unique<QtMainActor>();
  std::shared_ptr<PlaybackController> playback;
  std::unique_ptr<ViziState> state;
  std::unique_ptr<EditorView> view;
};

}  // namespace tamrin::test
