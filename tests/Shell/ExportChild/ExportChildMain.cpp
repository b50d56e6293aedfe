// The application object in a child process that quits while it exports: it opens the document
// it is given, chooses File > Export Movie… (the review confirmed, the destination given), and
// once the movie's first bytes are in the staging folder beside the destination it quits, by
// File > Quit or by SIGTERM as a desktop's logout does. Ends with the event loop's status.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "App/TamrinApp.h"
#include "Editor/ViziState.h"
#include "Playback/PlaybackController.h"
#include "Shell/LaunchedDocument.h"
#include "UI/MainWindow/TamrinMainWindow.h"

namespace {

namespace fs = std::filesystem;

QAction* fileItem(QMenuBar& bar, const QString& text) {
  for (QAction* menu : bar.actions()) {
    if (!menu->menu() || menu->text() != QStringLiteral("File")) continue;
    for (QAction* item : menu->menu()->actions())
      if (item->text() == text) return item;
  }
  return nullptr;
}

// A file with bytes in a staging folder of the export beside `destination`.
bool writerHasWritten(const fs::path& destination) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(destination.parent_path(), error)) {
    if (!entry.path().filename().string().starts_with(".tamrin-export-")) continue;
    for (const auto& file : fs::directory_iterator(entry.path(), error))
      if (file.is_regular_file(error) && file.file_size(error) > 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string way = argc == 4 ? argv[3] : "";
  if (way != "quit" && way != "signal") {
    std::fprintf(stderr, "usage: tamrin_export_child PROJECT DESTINATION quit|signal\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const fs::path destination = argv[2];
  QApplication application(argc, argv);
  tamrin::TamrinApp::Launch launch;
  launch.documents = {argv[1]};
  launch.makePlayback = [] { return std::make_shared<tamrin::PlaybackController>(); };
  launch.handleTerminationSignals = way == "signal";
  int status = 0;
  {
    tamrin::TamrinApp app(std::move(launch));
    if (!tamrin::test::launchedDocumentOpened(app, argv[1])) return 3;
    QAction* exportMovie = fileItem(*app.window().menuBar(), QString::fromUtf8("Export Movie…"));
    QAction* quit = fileItem(*app.window().menuBar(), QStringLiteral("Quit"));
    if (!exportMovie || !quit) return 4;
    auto& exports = app.state().exportController();
    tamrin::ExportController::Panels panels;
    panels.confirmMoviePreflight = [](const tamrin::ExportPreflightSummary&) { return true; };
    panels.pickMovieDestination = [destination](const tamrin::VideoProject&, bool) { return destination; };
    exports.setPanels(panels);
    exportMovie->trigger();
    if (!exports.isExporting.value()) return 5;

    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (!exports.isExporting.value()) {
        watch.stop();
        std::fprintf(stderr, "the export ended before the quit\n");
        QCoreApplication::exit(6);
      } else if (writerHasWritten(destination)) {
        watch.stop();
        if (way == "quit") {
          quit->trigger();
        } else {
          ::kill(::getpid(), SIGTERM);
        }
      }
    });
    watch.start();
    status = app.exec();
  }
  return status;
}
