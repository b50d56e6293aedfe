#include "App/TamrinApp.h"

#include <QApplication>
#include <QGuiApplication>

#include "App/BackgroundWorkSettle.h"
#include "App/DocumentHandOver.h"
#include "App/OpenDocuments.h"
#include "App/QtAudioOutput.h"
#include "App/QtMainActor.h"
#include "App/TamrinAppDelegate.h"
#include "App/TerminationSignals.h"
#include "Editor/ViziState.h"
#include "Engine/History/RecentsStore.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Net/URLSession.h"
#include "UI/EditorView/EditorView.h"
#include "UI/Export/ExportPanels.h"
#include "UI/Inspector/InspectorFrameTab.h"
#include "UI/Inspector/InspectorView.h"
#include "UI/MainWindow/PendingSaveFlushOnTerminate.h"
#include "UI/MainWindow/TamrinMainWindow.h"
#include "UI/Menus/EditorMenuBar.h"
#include "UI/Menus/TextFocusRouting.h"

namespace tamrin {

TamrinApp::TamrinApp(Launch launch) : backgroundWorkBound_(launch.backgroundWorkBound) {
  // 1. The delegate keeps handed-over documents until the editor can take them.
  appDelegate_ = std::make_unique<TamrinAppDelegate>();
  if (!launch.documents.empty()) appDelegate_->applicationOpen(launch.documents);

  // Everything the editor posts to the main actor runs on this event loop.
  mainActor_ = std::make_unique<QtMainActor>();
  platform::MainActor::setShared(mainActor_.get());

  // 2. The scene phase: its first value is only remembered.
  scenePhase_ = QGuiApplication::applicationState();
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState phase) { applicationStateChanged(phase); });

  // 8-10. The recents file, the export and playback controllers, and the editor state that owns
  // them from here on.
  const auto recents = launch.recentsStoreURL ? *launch.recentsStoreURL : RecentsStore::storeURL();
  auto playback = launch.makePlayback ? launch.makePlayback() : nullptr;
  if (!playback) {
    PlaybackController::Collaborators preview;
    preview.player.audioOutput = QtAudioOutput::make();
    playback = std::make_shared<PlaybackController>(std::move(preview));
  }
  state_ = std::make_unique<ViziState>(std::make_shared<ExportController>(), std::move(playback), recents);
  platform::detach(state_->loadRecents());

  // 12. The open-documents handler; the delegate hands it what arrived before.
  appDelegate_->bindOpenDocuments(
      [this](const std::vector<std::filesystem::path>& urls) { openHandedOverDocuments(*state_, urls); });

  // The main window, its menus and the termination flush.
  window_ = std::make_unique<TamrinMainWindow>(*state_);
  // The export flows ask for review and destinations over the window.
  state_->exportController().setPanels(ExportPanels::make(window_.get()));
  // The editor's content: bars, preview, transport, workspace (it presents the shortcut sheet).
  window_->setEditorContent(new EditorView(*state_, state_->playback(), editorViewPlaces()));
  bareKeys_ = std::make_unique<TextFocusRouting::BareKeysToTextWidgets>();
  buildMenus();
  flushingPendingSaveOnTerminate(*window_, *state_);
  signals_ = std::move(launch.terminationSignals);
  if (!signals_ && launch.handleTerminationSignals) signals_ = TerminationSignals::quittingTheApplication();

  // A later launch's documents arrive here; the launch itself brings the window forward.
  handOver_ = std::move(launch.handOver);
  if (handOver_) {
    handOver_->start([this](std::vector<std::filesystem::path> paths) {
      appDelegate_->postOpen(*mainActor_, std::move(paths));
      mainActor_->post([this] {
        window_->raise();
        window_->activateWindow();
      });
    });
  }
}

TamrinApp::~TamrinApp() {
  if (handOver_) handOver_->stop();
  // A sign-out's revocation may still be in flight: let it end, within its time-out, while every
  // object it might touch is still alive.
  platform::URLSession::finishTransfers(platform::URLSession::kExitGrace);
  handOver_.reset();
  signals_.reset();
  menus_.reset();
  bareKeys_.reset();
  if (state_) state_->exportController().setPanels({});
  window_.reset();
  appDelegate_->setOpenDocuments(nullptr);
  state_.reset();
  settleBackgroundWork(backgroundWorkBound_);
  platform::MainActor::setShared(nullptr);
  mainActor_.reset();
}

EditorView::Slots TamrinApp::editorViewPlaces() {
  EditorView::Slots places;
  places.presentExportPanel = [this] { state_->exportController().presentExportPanel(); };
  places.isPreparingMusicBedPreflight = [this] { return state_->exportController().isPreparingMusicBedPreflight.value(); };
  places.inspector = [this](QWidget* parent) {
    auto* inspector = new InspectorView(*state_, parent);
    installInspectorSections(*inspector);
    return inspector;
  };
  return places;
}

void TamrinApp::installInspectorSections(InspectorView& inspector) {
  installInspectorFrameAudioAndLanes(inspector, *state_);
}

void TamrinApp::buildMenus() {
  ApplicationMenuCommands::Routing routing;
  routing.sendAction = [](const char* action) { TextFocusRouting::sendAction(QApplication::focusWidget(), action); };
  routing.deleteOrForwardToTextField = [this] { deleteOrForwardToTextField(); };
  routing.selectAllOrForwardToTextField = [this] { selectAllOrForwardToTextField(); };
  menus_ = std::make_unique<EditorMenuBar>(window_->menuBar(), *state_, std::move(routing));
}

MenuBarBinder& TamrinApp::menus() { return menus_->binder(); }

void TamrinApp::applicationStateChanged(Qt::ApplicationState phase) {
  const bool changed = scenePhase_ != phase;
  scenePhase_ = phase;
  if (changed && phase != Qt::ApplicationActive) flushPendingSave();
}

void TamrinApp::flushPendingSave() {
  if (state_) state_->flushPendingSave();
}

void TamrinApp::deleteOrForwardToTextField() {
  routeDelete(*state_, QApplication::focusWidget(),
              [](const char* action) { TextFocusRouting::sendAction(QApplication::focusWidget(), action); });
}

void TamrinApp::selectAllOrForwardToTextField() {
  routeSelectAll(*state_, QApplication::focusWidget(),
                 [](const char* action) { TextFocusRouting::sendAction(QApplication::focusWidget(), action); });
}

void TamrinApp::routeDelete(ViziState& state, QWidget* focusWidget, const std::function<void(const char*)>& sendAction) {
  if (TextFocusRouting::isTextWidget(focusWidget)) {
    sendAction("deleteBackward");
    return;
  }
  const auto ids = state.orderedSelectedClipIDs(InspectorBatchDomain::anyClip, std::nullopt);
  if (ids.empty()) return;
  state.timelineDeletion.deleteSelected(true, ids);
}

void TamrinApp::routeSelectAll(ViziState& state, QWidget* focusWidget,
                               const std::function<void(const char*)>& sendAction) {
  if (TextFocusRouting::isTextWidget(focusWidget)) {
    sendAction("selectAll");
    return;
  }
  state.selectAllClips();
}

int TamrinApp::exec() {
  window_->show();
  return QApplication::exec();
}

}  // namespace tamrin
