// The process entry: answer --version, decide the Qt platform, run the localisation self-check
// when armed, then hand over to the application.
#include "App/DocumentHandOver.h"
#include "App/OpenDocuments.h"
#include "App/QtMainActor.h"
#include "App/TamrinAppDelegate.h"
#include "Editor/ViziState.h"
#include "Engine/History/RecentsStore.h"
#include "Localization/L10nSmoke.h"
#include "Main/TamrinVersion.h"
#include "Platform/Net/URLSession.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>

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

  // Qt has taken its own options out of argv; what is left may name documents.
  std::error_code noWorkingDirectory;
  const auto documents = tamrin::TamrinAppDelegate::documentURLs(
      std::vector<std::string>(argv + 1, argv + argc), std::filesystem::current_path(noWorkingDirectory));

  // One editor per user: when one runs already, it takes the documents and this launch ends.
  std::unique_ptr<tamrin::DocumentHandOver> handOver;
  try {
    auto claimed = tamrin::DocumentHandOver::claim(documents, tamrin::DocumentHandOver::defaultSocketPath());
    if (std::holds_alternative<tamrin::DocumentHandOver::HandedOver>(claimed)) {
      std::fprintf(stderr, "tamrin: handed %zu document(s) to the running editor\n", documents.size());
      return 0;
    }
    handOver = std::move(std::get<std::unique_ptr<tamrin::DocumentHandOver>>(claimed));
  } catch (const tamrin::DocumentHandOver::EditorRunning& error) {
    // A second editor would autosave the same documents over the first one's.
    std::fprintf(stderr, "tamrin: an editor is already running; %s\n", error.what());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tamrin: documents cannot be handed to this editor: %s\n", error.what());
  }

  // Everything the editor posts to the main actor runs on this event loop.
  tamrin::QtMainActor mainActor;
  platform::MainActor::setShared(&mainActor);

  // Documents wait in the delegate until the editor binds its open-documents handler.
  tamrin::TamrinAppDelegate delegate;
  if (!documents.empty()) delegate.applicationOpen(documents);
  // The editor state; handed-over documents open in it from here on.
  tamrin::ViziState state(tamrin::RecentsStore::storeURL());
  platform::detach(state.loadRecents());
  delegate.bindOpenDocuments(
      [&state](const std::vector<std::filesystem::path>& urls) { tamrin::openHandedOverDocuments(state, urls); });
  // Leaving the active state or quitting writes a pending autosave at once.
  QObject::connect(&app, &QGuiApplication::applicationStateChanged, [&state](Qt::ApplicationState appState) {
    if (appState != Qt::ApplicationActive) state.flushPendingSave();
  });
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [&state] { state.flushPendingSave(); });

  QMainWindow window;
  window.setWindowTitle("Tamrin");
  window.resize(1280, 800);
  window.show();

  // A later launch's documents arrive here; the launch itself brings the window forward.
  if (handOver) {
    handOver->start([&delegate, &mainActor, &window](std::vector<std::filesystem::path> paths) {
      delegate.postOpen(mainActor, std::move(paths));
      mainActor.post([&window] {
        window.raise();
        window.activateWindow();
      });
    });
  }
  const int status = app.exec();
  if (handOver) handOver->stop();
  // A sign-out's revocation may still be in flight: let it end, within its time-out, while every
  // object it might touch is still alive.
  platform::URLSession::finishTransfers(platform::URLSession::kExitGrace);
  platform::MainActor::setShared(nullptr);
  return status;
}
