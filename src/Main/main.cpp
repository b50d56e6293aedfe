// The process entry: answer --version, decide the Qt platform, run the localisation self-check
// when armed, hand documents to an editor that already runs, then start the application.
#include "App/DocumentHandOver.h"
#include "App/TamrinApp.h"
#include "App/TamrinAppDelegate.h"
#include "App/TerminationSignals.h"
#include "Localization/L10nSmoke.h"
#include "Main/TamrinVersion.h"
#include "Platform/System/ProcessMemory.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace {

bool hasDisplay() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  return (wayland && *wayland) || (x11 && *x11);
}

}  // namespace

int main(int argc, char** argv) {
  platform::configureAllocatorForLongSessions();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Tamrin %s\n", tamrin::kVersionString);
      return 0;
    }
  }

  // The desktop's handler for the sign-in redirect launches "tamrin <url>": the URL goes to the
  // running editor's waiting sign-in and this launch ends; it is never opened as a document.
  if (argc == 2 && std::strncmp(argv[1], "tamrin://", 9) == 0) {
    const auto answer = tamrin::DocumentHandOver::handOverCallback(argv[1], tamrin::DocumentHandOver::defaultSocketPath());
    if (answer == tamrin::DocumentHandOver::Answer::taken) return 0;
    std::fprintf(stderr, "tamrin: no running editor is waiting for this sign-in\n");
    return 1;
  }

  const char* requested = std::getenv("QT_QPA_PLATFORM");
  const bool headless = (!requested || !*requested) && !hasDisplay();
  if (headless) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::fprintf(stderr, "tamrin: no display found; running headless (QT_QPA_PLATFORM=offscreen)\n");
  }

  // An armed self-check reports and ends the process here, before any folder, window or controller.
  tamrin::L10nSmoke::runIfArmedThenExit();

  QApplication app(argc, argv);
  QApplication::setApplicationName("Tamrin");
  QApplication::setApplicationVersion(tamrin::kVersionString);
  QApplication::setDesktopFileName("com.velka.tamrin");

  // From here a SIGTERM (a logout), SIGINT or SIGHUP waits for the event loop and quits it.
  tamrin::TamrinApp::Launch launch;
  launch.presentsAccountWindows = !headless;
  launch.terminationSignals = tamrin::TerminationSignals::quittingTheApplication();

  // Qt has taken its own options out of argv; what is left may name documents. Each argument is
  // one path however it is spelled (spaces, quotes, line breaks); nothing named is run.
  std::error_code noWorkingDirectory;
  launch.documents = tamrin::TamrinAppDelegate::documentURLs(std::vector<std::string>(argv + 1, argv + argc),
                                                             std::filesystem::current_path(noWorkingDirectory));

  // One editor per user: when one runs already, it takes the documents and this launch ends.
  try {
    auto claimed = tamrin::DocumentHandOver::claim(launch.documents, tamrin::DocumentHandOver::defaultSocketPath());
    if (std::holds_alternative<tamrin::DocumentHandOver::HandedOver>(claimed)) {
      std::fprintf(stderr, "tamrin: handed %zu document(s) to the running editor\n", launch.documents.size());
      return 0;
    }
    launch.handOver = std::move(std::get<std::unique_ptr<tamrin::DocumentHandOver>>(claimed));
  } catch (const tamrin::DocumentHandOver::EditorRunning& error) {
    // A second editor would autosave the same documents over the first one's.
    std::fprintf(stderr, "tamrin: an editor is already running; %s\n", error.what());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tamrin: documents cannot be handed to this editor: %s\n", error.what());
  }

  int status = 0;
  {
    tamrin::TamrinApp application(std::move(launch));
    status = application.exec();
  }
  return status;
}
