#pragma once

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "App/DocumentHandOver.h"
#include "App/TerminationSignals.h"
#include "UI/EditorView/EditorView.h"
#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Observation/Subscription.h"

class QWidget;

namespace platform {
class Clock;
class MainActor;
}  // namespace platform

namespace velka {
class VelkaAuth;
class VelkaLoginSheetPresenter;
class VelkaUpdater;
}  // namespace velka

namespace tamrin {

class InspectorView;

class EditorMenuBar;
class MenuBarBinder;
class PlaybackController;
class QtMainActor;
class SettingsWindow;
class TamrinAppDelegate;
class TamrinMCPService;
class TamrinMainWindow;
class UpdateOfferWindow;
class ViziState;
namespace TextFocusRouting {
class BareKeysToTextWidgets;
}

// The application object: builds the long-lived services in their start-up order, owns them
// for the life of the process, and gives the main window its menus, its file panels and its
// flushes (leaving the active state and quitting write a pending autosave at once). Documents
// handed over, at launch or later, go to the editor state. Needs the QApplication; main thread.
//
// Teardown runs in the order the background work needs: the window goes, an export in flight is
// stopped and its staging removed, the editor state goes, then work still running on the worker
// pool may finish within a bound (its hops back to the main actor still run), and only then is
// the main actor retired: it stays alive and runs nothing more, so work that outlasts the bound
// may still post to it. `exec` ends the process without further teardown when work outlasts the
// bound.
class TamrinApp final : public QObject {
 public:
  struct Launch {
    // Documents named on the command line.
    std::vector<std::filesystem::path> documents;
    // Without one, the standard recents file (which also makes the application's folder).
    std::optional<std::filesystem::path> recentsStoreURL;
    // Makes the preview once the main actor is installed; without one, the preview plays on the
    // default audio output.
    std::function<std::shared_ptr<PlaybackController>()> makePlayback;
    // The documents of later launches; may be null.
    std::unique_ptr<DocumentHandOver> handOver;
    // SIGTERM, SIGINT and SIGHUP quit the application (once per process). Made early by the
    // process entry, so that a signal during start-up is kept for the event loop; made here
    // when none was handed in.
    bool handleTerminationSignals = true;
    std::unique_ptr<TerminationSignals> terminationSignals;
    std::chrono::milliseconds backgroundWorkBound = std::chrono::seconds(5);
    // The account session and the updater; without them, the built-in account service and feed.
    std::function<std::unique_ptr<velka::VelkaAuth>()> makeAuth;
    std::function<std::unique_ptr<velka::VelkaUpdater>()> makeUpdater;
    // Headless runs show neither the sign-in sheet nor the update window.
    bool presentsAccountWindows = true;
    // The managed media store the collector is armed on; without one, the remux service's.
    std::optional<std::filesystem::path> managedMediaStore;
    // The main actor's clock; without one, the machine's.
    const platform::Clock* clock = nullptr;
  };

  explicit TamrinApp(Launch launch);
  ~TamrinApp() override;

  TamrinAppDelegate& appDelegate() { return *appDelegate_; }
  QtMainActor& mainActor() { return *mainActor_; }
  ViziState& state() { return *state_; }
  TamrinMainWindow& window() { return *window_; }
  MenuBarBinder& menus();
  velka::VelkaAuth& auth() { return *auth_; }
  velka::VelkaUpdater& updater() { return *updater_; }
  // The sign-in sheet's presenter; null when headless.
  velka::VelkaLoginSheetPresenter* loginSheet() const { return loginSheet_; }
  // Launch task 2: the one background update check for a signed-in user.
  void startLaunchUpdateCheck();
  // Whether the launch tasks (the store collector's first sweep in 30 s, the update check) have
  // started: they start once the window's content is first painted.
  bool launchTasksStarted() const { return launchTasksStarted_; }
  // The tool-server service, made before the first window and never started by the application.
  TamrinMCPService& mcp() { return *mcp_; }
  // The Settings window (standard Settings item, Ctrl+,), made when first shown.
  void showSettings();
  SettingsWindow* settingsWindow() const { return settingsWindow_.get(); }

  // The scene phase: every change after the first state that leaves the active state flushes.
  void applicationStateChanged(Qt::ApplicationState state);
  // The Edit menu's Delete: text first, else the selected clips, ripple-deleted as one step.
  void deleteOrForwardToTextField();
  void selectAllOrForwardToTextField();

  // The delete rule alone: a text widget with the focus gets "deleteBackward"; otherwise the
  // selected clips of every track, in timeline order, are ripple-deleted as one undo step.
  static void routeDelete(ViziState& state, QWidget* focusWidget, const std::function<void(const char*)>& sendAction);
  static void routeSelectAll(ViziState& state, QWidget* focusWidget,
                             const std::function<void(const char*)>& sendAction);

  // The process entry after the command line was read: runs the event loop, then what quitting
  // must do, and returns the loop's status. When background work still runs after the bounded
  // wait, it ends the process with that status instead of returning.
  int exec();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void startLaunchTasks();
  // A later launch brings the window to the front, with any question open over it.
  void bringWindowForward();
  void buildMenus();
  void buildAccount(Launch& launch);
  // What the editor content reaches beyond the editor state (import, export, sheets to come).
  EditorView::Slots editorViewPlaces();
  // Fills the inspector's places with the sections built beside it.
  void installInspectorSections(InspectorView& inspector);
  void flushPendingSave();
  // Everything quitting must do, once: the hand-over and the agent session stop, the window goes,
  // an export in flight stops, the editor state goes (the register's last save reached first),
  // the proxy builds stop, then the bounded wait for background work. True when that work settled.
  bool runQuitSteps();
  // Quitting stops the export in flight and waits, within the bound, until it has stopped and
  // taken its staging folder away, so that no partial movie outlives the process.
  void stopExportInFlight();
  // Quitting cancels every preview proxy build and waits, within the bound, until each has
  // ended. True when they did.
  bool stopProxyBuilds();

  std::unique_ptr<TamrinAppDelegate> appDelegate_;
  std::unique_ptr<QtMainActor> mainActor_;
  std::unique_ptr<ViziState> state_;
  std::shared_ptr<TamrinMCPService> mcp_;
  std::unique_ptr<SettingsWindow> settingsWindow_;
  std::optional<Qt::ApplicationState> scenePhase_;
  std::unique_ptr<TamrinMainWindow> window_;
  std::unique_ptr<EditorMenuBar> menus_;
  std::unique_ptr<TextFocusRouting::BareKeysToTextWidgets> bareKeys_;
  std::unique_ptr<TerminationSignals> signals_;
  std::unique_ptr<DocumentHandOver> handOver_;
  std::shared_ptr<UpdateOfferWindow> updateWindow_;
  std::unique_ptr<velka::VelkaUpdater> updater_;
  std::unique_ptr<velka::VelkaAuth> auth_;
  velka::VelkaLoginSheetPresenter* loginSheet_ = nullptr;
  std::vector<platform::Subscription> accountSubscriptions_;
  platform::CancellationToken launchCheck_;
  std::chrono::milliseconds backgroundWorkBound_;
  std::optional<std::filesystem::path> managedMediaStore_;
  bool launchTasksStarted_ = false;
  bool quitStepsRun_ = false;
  bool backgroundWorkSettled_ = false;
};

}  // namespace tamrin
