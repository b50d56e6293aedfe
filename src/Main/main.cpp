// The process entry: answer --version, decide the Qt platform, run the localisation self-check
// when armed, then hand over to the application.
#include "App/QtMainActor.h"
#include "Localization/L10nSmoke.h"
#include "Main/TamrinVersion.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool hasDisplay() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  return (wayland && *wayland) || (x11 && *x11);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Tamrin %s\n", tamrin::kVersionString);
      return 0;
    }
  }

  const char* requested = std::getenv("QT_QPA_PLATFORM");
  if ((!requested || !*requested) && !hasDisplay()) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::fprintf(stderr, "tamrin: no display found; running headless (QT_QPA_PLATFORM=offscreen)\n");
  }

  // An armed self-check reports and ends the process here, before any window or controller.
  tamrin::L10nSmoke::runIfArmedThenExit();

  QApplication app(argc, argv);
  QApplication::setApplicationName("Tamrin");
  QApplication::setApplicationVersion(tamrin::kVersionString);

  // Everything the editor posts to the main actor runs on this event loop.
  tamrin::QtMainActor mainActor;
  platform::MainActor::setShared(&mainActor);

  QMainWindow window;
  window.setWindowTitle("Tamrin");
  window.resize(1280, 800);
  window.show();
  const int status = app.exec();
  platform::MainActor::setShared(nullptr);
  return status;
}
