// The application object in a child process: opens the document it is given (or, given "-",
// makes untitled work), edits it, says so by creating the marker file, and runs until a signal
// ends it.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "App/TamrinApp.h"
#include "Editor/ViziState.h"
#include "Playback/PlaybackController.h"
#include "Shell/LaunchedDocument.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tamrin_edit_child PROJECT MARKER\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  tamrin::TamrinApp::Launch launch;
  const bool untitled = std::string(argv[1]) == "-";
  if (!untitled) launch.documents = {argv[1]};
  launch.makePlayback = [] { return std::make_shared<tamrin::PlaybackController>(); };
  int status = 0;
  {
    tamrin::TamrinApp app(std::move(launch));
    if (untitled ? app.state().projectURL.has_value() : !tamrin::test::launchedDocumentOpened(app, argv[1])) return 3;
    app.state().modifyProject([](tamrin::VideoProject& p) {
      p.name = "edited just before the signal";
      p.titles.push_back(tamrin::Title(platform::UUID::random(), "untitled work", platform::kCMTimeZero,
                                       platform::CMTimeMake(3, 1)));
    });
    std::ofstream(argv[2]) << "edited\n";
    status = app.exec();
  }
  return status;
}
