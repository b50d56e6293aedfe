// The application object in a child process that quits while background work runs: it opens the
// document it is given, edits it, starts the title style previews of the gallery on the worker
// pool and chooses File > Quit at once. The previews take however long it takes the application
// to be gone, then paint and hand their tiles to the main actor, as a render that outlasts the
// quit's wait does. Ends with the event loop's status when nothing torn down was reached.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "App/QtMainActor.h"
#include "App/TamrinApp.h"
#include "Editor/ViziState.h"
#include "Engine/Titles/TitleStyle.h"
#include "Playback/PlaybackController.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Shell/LaunchedDocument.h"
#include "UI/Galleries/TitleStylePreviewStore.h"
#include "UI/MainWindow/TamrinMainWindow.h"

namespace {

std::atomic<bool> applicationGone{false};

QAction* quitItem(QMenuBar& bar) {
  for (QAction* menu : bar.actions()) {
    if (!menu->menu() || menu->text() != QStringLiteral("File")) continue;
    for (QAction* item : menu->menu()->actions())
      if (item->text() == QStringLiteral("Quit")) return item;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tamrin_quit_child PROJECT\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int status = 0;
  {
    QApplication application(argc, argv);
    tamrin::TamrinApp::Launch launch;
    launch.documents = {argv[1]};
    launch.makePlayback = [] { return std::make_shared<tamrin::PlaybackController>(); };
    launch.handleTerminationSignals = false;
    // The wait is not what is tested: the previews outlast any bound.
    launch.backgroundWorkBound = std::chrono::milliseconds(100);
    tamrin::TamrinApp app(std::move(launch));
    if (!tamrin::test::launchedDocumentOpened(app, argv[1])) return 3;
    app.state().modifyProject([](tamrin::VideoProject& p) { p.name = "edited just before quitting"; });

    const auto paint = tamrin::TitleStylePreviewWork::defaultRenderer();
    auto slow = [paint](const tamrin::TitleStyle& style, const tamrin::TitleStylePreviewRequest& request) {
      while (!applicationGone.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return paint(style, request);
    };
    platform::detach(tamrin::TitleStylePreviewWork::render(tamrin::TitleStyleLibrary::builtIn(),
                                                           tamrin::TitleStylePreviewRequest::make("Hello", {254, 143}, 1080, 1920),
                                                           0, slow, app.mainActor(), platform::WorkerPool::shared()),
                     app.mainActor(), [](platform::Outcome<tamrin::TitleStylePreviewWork::Results>) {});
    QAction* quit = quitItem(*app.window().menuBar());
    if (!quit) return 4;
    QTimer::singleShot(0, quit, &QAction::trigger);
    status = app.exec();
  }
  applicationGone = true;
  // However long the previews take, the process lets them end.
  while (platform::WorkerPool::outstandingInEveryPool() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return status;
}
