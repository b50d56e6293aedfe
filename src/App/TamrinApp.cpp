#include "App/TamrinApp.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "App/BackgroundWorkSettle.h"
#include "App/DocumentHandOver.h"
#include "App/OpenDocuments.h"
#include "App/QtAudioOutput.h"
#include "App/QtMainActor.h"
#include "App/TamrinAppDelegate.h"
#include "App/TerminationSignals.h"
#include "Editor/ViziState.h"
#include "Engine/History/RecentsStore.h"
#include "Engine/Proxy/ProxyService.h"
#include "Engine/Remux/ImportRemuxService.h"
#include "Localization/L10n.h"
#include "Localization/Localizer.h"
#include "MCP/TamrinMCPService.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Net/URLSession.h"
#include "UI/Canvas/ClipCropOverlay.h"
#include "UI/Canvas/TitleOffsetOverlay.h"
#include "UI/Canvas/TitlePinROIOverlay.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/DesignSystem/WheelOverControls.h"
#include "UI/EditorView/EditorView.h"
#include "UI/Export/ExportPanels.h"
#include "UI/Galleries/GalleryPlaces.h"
#include "UI/Galleries/TrendCutGalleryView.h"
#include "UI/Inspector/InspectorFrameTab.h"
#include "UI/Inspector/InspectorView.h"
#include "UI/MainWindow/PendingSaveFlushOnTerminate.h"
#include "UI/MainWindow/TamrinMainWindow.h"
#include "UI/Panels/CaptionListSection.h"
#include "UI/Panels/CreateViziSheet.h"
#include "UI/Panels/EditorJobStatusView.h"
#include "UI/Panels/InputColorSpaceSection.h"
#include "UI/Panels/ProjectHistoryView.h"
#include "UI/Panels/ProjectLibraryView.h"
#include "UI/Menus/EditorMenuBar.h"
#include "UI/Menus/TextFocusRouting.h"
#include "UI/Update/UpdateOfferWindow.h"
#include "App/UpdateChannel.h"
#include "Platform/Net/URLComponents.h"
#include "Platform/System/BundleIdentifier.h"
#include "Platform/System/Log.h"
#include "Platform/Update/SoftwareUpdater.h"
#include "Platform/WebAuth/WebAuthCallbacks.h"
#include "VelkaUpdate/VelkaAuth.h"
#include "VelkaUpdate/VelkaUpdater.h"
#include "VelkaUpdate/VelkaWebAuthenticationSession.h"
#include "VelkaUpdate/Views/VelkaAccountMenuButtons.h"
#include "VelkaUpdate/Views/VelkaLoginSheetPresenter.h"
#include "UI/Settings/MCPConfirmationAlert.h"
#include "UI/Settings/SettingsWindow.h"

namespace tamrin {

namespace {

const platform::Log& log() {
  static const platform::Log instance("TamrinApp");
  return instance;
}

// "VELKAAccountServiceURL" + "/functions/v1/appcast"; anything but https is a defect of the
// build, and start-up stops, saying why.
std::string updateFeedURL() {
  const std::string feed = velka::VelkaSupabaseConfig::velka().url + "/functions/v1/appcast";
  const auto parts = platform::URLComponents::parse(feed);
  if (!parts || parts->scheme != "https" || !parts->host || parts->host->empty()) {
    std::fprintf(stderr, "tamrin: the update feed %s is not an https address; the build is broken\n", feed.c_str());
    std::exit(EXIT_FAILURE);
  }
  return feed;
}

// Qt's own texts (a file panel's labels, the standard buttons) in the language of ours, from the
// catalogues Qt installs beside it; where it has none for that language they stay English.
void translateQtTexts(QObject* owner) {
  const auto& language = L10n::shared().currentLocalization();
  if (!language || *language == "en") return;
  auto* translator = new QTranslator(owner);
  if (translator->load(QLocale(QString::fromStdString(*language)), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;
}

}  // namespace

TamrinApp::TamrinApp(Launch launch)
    : backgroundWorkBound_(launch.backgroundWorkBound), managedMediaStore_(std::move(launch.managedMediaStore)) {
  // Qt has set the C library's locale from the desktop's. Numbers written and read through it
  // (FFmpeg's options, the libraries' own settings, printf) then take a German comma, and FFmpeg
  // reads "1.5" as no number at all. Our texts take their separators from the language instead.
  std::setlocale(LC_NUMERIC, "C");
  // Before any window: every popup, dialog and alert takes the editor's dark palette.
  applyDarkChromeToApplication();
  translateQtTexts(this);

  // 1. The delegate keeps handed-over documents until the editor can take them.
  appDelegate_ = std::make_unique<TamrinAppDelegate>();
  if (!launch.documents.empty()) appDelegate_->applicationOpen(launch.documents);

  // Everything the editor posts to the main actor runs on this event loop.
  mainActor_ = std::make_unique<QtMainActor>(launch.clock ? *launch.clock : platform::Clock::system());
  platform::MainActor::setShared(mainActor_.get());

  // 2. The scene phase: its first value is only remembered.
  scenePhase_ = QGuiApplication::applicationState();
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState phase) { applicationStateChanged(phase); });

  // 3-5. The update window (unless headless) and the updater, with the feed and its channel.
  if (launch.presentsAccountWindows) {
    updateWindow_ = std::make_shared<UpdateOfferWindow>(nullptr);
    platform::SoftwareUpdater::setUserDriverFactory([window = updateWindow_] { return window; });
  }
  updater_ = launch.makeUpdater ? launch.makeUpdater()
                                : std::make_unique<velka::VelkaUpdater>("tamrin", updateFeedURL(), UpdateChannel::current(),
                                                                        false, velka::VelkaUpdateLaunchCheckPolicy::checkOnce);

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

  // 6. The account session, before the window that shows its sheet.
  auth_ = launch.makeAuth ? launch.makeAuth()
                          : std::make_unique<velka::VelkaAuth>(std::string(platform::kBundleIdentifier) + ".account");
  // 11. The one tool-server service; only the Settings pane turns it on.
  mcp_ = TamrinMCPService::make(*state_);
  mcp_->setAlertRunner(MCPConfirmationAlert::run);
  mcp_->setAlertDismisser(MCPConfirmationAlert::dismiss);

  // The main window, its menus and the termination flush. Its first paint starts the launch tasks.
  window_ = std::make_unique<TamrinMainWindow>(*state_);
  window_->installEventFilter(this);
  // The export flows ask for review and destinations over the window.
  state_->exportController().setPanels(ExportPanels::make(window_.get()));
  // The editor's content: bars, preview, transport, workspace (it presents the shortcut sheet).
  window_->setEditorContent(new EditorView(*state_, state_->playback(), editorViewPlaces()));
  bareKeys_ = std::make_unique<TextFocusRouting::BareKeysToTextWidgets>();
  WheelOverControls::install();
  buildMenus();
  buildAccount(launch);
  flushingPendingSaveOnTerminate(*window_, *state_);
  signals_ = std::move(launch.terminationSignals);
  if (!signals_ && launch.handleTerminationSignals) signals_ = TerminationSignals::quittingTheApplication();

  // A later launch's documents arrive here; the launch itself brings the window forward.
  handOver_ = std::move(launch.handOver);
  if (handOver_) {
    // A browser's sign-in redirect goes to the sign-in that waits for it, never to documents.
    handOver_->setCallbackReceiver([](std::string url) { (void)platform::WebAuthCallbacks::shared().deliver(url); });
    handOver_->start([this](std::vector<std::filesystem::path> paths) {
      // Forward before opening: the open may ask about untitled work, and that question must
      // show over the window, not under it.
      mainActor_->post([this] { bringWindowForward(); });
      appDelegate_->postOpen(*mainActor_, std::move(paths));
    });
  }
}

TamrinApp::~TamrinApp() {
  runQuitSteps();
  updater_.reset();
  updateWindow_.reset();
  auth_.reset();
  platform::MainActor::setShared(nullptr);
  // Work the wait left running may still post here when it ends: the actor outlives it, idle.
  QtMainActor::retire(std::move(mainActor_));
}

bool TamrinApp::runQuitSteps() {
  if (quitStepsRun_) return backgroundWorkSettled_;
  quitStepsRun_ = true;
  if (handOver_) handOver_->stop();
  launchCheck_.cancel();
  accountSubscriptions_.clear();
  velka::VelkaWebAuthenticationSession::setApplicationWindow(nullptr);
  if (updateWindow_) platform::SoftwareUpdater::setUserDriverFactory(nullptr);
  // A sign-out's revocation may still be in flight: let it end, within its time-out, while every
  // object it might touch is still alive.
  platform::URLSession::finishTransfers(platform::URLSession::kExitGrace);
  handOver_.reset();
  signals_.reset();
  menus_.reset();
  bareKeys_.reset();
  // Agents lose the editor before it goes; the host's threads may still need the main actor.
  if (mcp_) {
    mcp_->shutDown([](const std::function<bool()>& finished) {
      while (!finished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    });
  }
  settingsWindow_.reset();
  mcp_.reset();
  if (state_) state_->exportController().setPanels({});
  window_.reset();
  appDelegate_->setOpenDocuments(nullptr);
  if (state_) stopExportInFlight();
  // The last save's registration reaches the store's register before the editor goes.
  if (state_) state_->waitForPendingProjectRegistration(backgroundWorkBound_);
  state_.reset();
  const bool buildsEnded = stopProxyBuilds();
  backgroundWorkSettled_ = settleBackgroundWork(backgroundWorkBound_) && buildsEnded;
  return backgroundWorkSettled_;
}

bool TamrinApp::stopProxyBuilds() {
  // The proxy service outlives every editor, and its builds would go on converting pictures
  // through the colour tables that static destruction frees: they are stopped and waited for.
  ProxyService* proxies = ProxyService::sharedIfMade();
  if (!proxies) return true;
  proxies->stopAllBuilds();
  if (runEventsUntil([&] { return proxies->runningBuilds() == 0; }, backgroundWorkBound_)) return true;
  log().warning("a preview proxy still builds {} ms after it was cancelled", backgroundWorkBound_.count());
  return false;
}

void TamrinApp::stopExportInFlight() {
  ExportController& exports = state_->exportController();
  if (!exports.isExporting.value()) return;
  // The job removes its staging folder beside the destination as it stops, and reports the stop
  // on the main actor: once it has, nothing of it is left to outlive the process.
  exports.cancelExport();
  if (!runEventsUntil([&] { return !exports.isExporting.value(); }, backgroundWorkBound_)) {
    log().warning("the export still runs {} ms after it was cancelled", backgroundWorkBound_.count());
  }
}

EditorView::Slots TamrinApp::editorViewPlaces() {
  EditorView::Slots places;
  places.presentExportPanel = [this] { state_->exportController().presentExportPanel(); };
  places.isPreparingMusicBedPreflight = [this] { return state_->exportController().isPreparingMusicBedPreflight.value(); };
  places.library = [this](QWidget* parent, std::function<void()> onClose) -> QDialog* {
    return new ProjectLibraryView(*state_, std::move(onClose), parent);
  };
  places.projectHistory = [this](QWidget* parent, std::function<void()> onClose) -> QDialog* {
    return new ProjectHistoryView(*state_, std::move(onClose), parent);
  };
  places.createVizi = CreateViziSheet::maker(*state_);
  places.trendGallery = [this](QWidget* parent, std::function<void()> onClose) -> QDialog* {
    return new TrendCutGalleryView(*state_, std::move(onClose), parent);
  };
  places.captionsPopover = [this](QWidget* parent) -> QWidget* { return new CaptionListSection(*state_, parent); };
  places.jobsButton = [this](QWidget* parent) -> QWidget* { return new EditorJobStatusButton(*state_, parent); };
  places.titlePinOverlay = [this](QWidget* parent) -> QWidget* { return new TitlePinROIOverlay(*state_, parent); };
  places.titleOffsetOverlay = [this](QWidget* parent) -> QWidget* {
    return new TitleOffsetOverlay(*state_, state_->playback(), parent);
  };
  places.cropOverlay = [this](QWidget* parent) -> QWidget* {
    return new ClipCropOverlay(*state_, state_->playback(), parent);
  };
  places.inspector = [this](QWidget* parent) {
    auto* inspector = new InspectorView(*state_, parent);
    installInspectorSections(*inspector);
    return inspector;
  };
  return places;
}

void TamrinApp::installInspectorSections(InspectorView& inspector) {
  inspector.setInputColorSection(new InputColorSpaceSection(*state_));
  installInspectorFrameAudioAndLanes(inspector, *state_);
  installGalleries(inspector, *state_);
}

void TamrinApp::buildMenus() {
  ApplicationMenuCommands::Routing routing;
  routing.sendAction = [](const char* action) { TextFocusRouting::sendAction(QApplication::focusWidget(), action); };
  routing.deleteOrForwardToTextField = [this] { deleteOrForwardToTextField(); };
  routing.selectAllOrForwardToTextField = [this] { selectAllOrForwardToTextField(); };
  routing.showSettings = [this] { showSettings(); };
  // Each window closes as by its close button; the last one closed ends the application.
  routing.quit = [] { QApplication::closeAllWindows(); };
  menus_ = std::make_unique<EditorMenuBar>(window_->menuBar(), *state_, std::move(routing));
}

MenuBarBinder& TamrinApp::menus() { return menus_->binder(); }

void TamrinApp::buildAccount(Launch& launch) {
  // A web sign-in made without a sheet of its own presents over the active window, else the main one.
  velka::VelkaWebAuthenticationSession::setApplicationWindow([this]() -> std::optional<std::string> {
    QWidget* shown = QApplication::activeWindow() ? QApplication::activeWindow() : window_.get();
    if (!shown || !shown->isVisible()) return std::nullopt;
    return QString::number(static_cast<qulonglong>(shown->winId())).toStdString();
  });
  if (launch.presentsAccountWindows) {
    loginSheet_ = new velka::VelkaLoginSheetPresenter(*auth_, window_.get());
    updateWindow_->setWindow(window_.get());
  }
  // The Help menu ends with the update and account commands.
  menus_->setHelpMenuTail([this] {
    return std::vector<MenuEntry>{velka::VelkaCheckForUpdatesButton::entry(*updater_, *auth_),
                                  velka::VelkaSignInButton::entry(*auth_)};
  });
  const auto refresh = [this](bool) {
    mainActor_->post([this] {
      if (menus_) menus_->binder().refreshNow();
    });
  };
  accountSubscriptions_.push_back(auth_->observeSignedIn(refresh));
  accountSubscriptions_.push_back(updater_->observeCanCheckForUpdates(refresh));
  menus_->binder().refreshNow();
}

bool TamrinApp::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_.get() && event->type() == QEvent::Paint && !launchTasksStarted_) {
    launchTasksStarted_ = true;
    window_->removeEventFilter(this);
    // Posted: the tasks begin once this paint is on the screen (and never during teardown).
    mainActor_->post([this] {
      if (window_ && state_ && !launchCheck_.isCancelled()) startLaunchTasks();
    });
  }
  return QObject::eventFilter(watched, event);
}

void TamrinApp::startLaunchTasks() {
  // 1. The collector of the managed media store, and its first sweep 30 s from now.
  state_->armManagedMediaGC(managedMediaStore_ ? *managedMediaStore_ : ImportRemuxService::shared().storeDirectory());
  state_->scheduleManagedMediaGC(30);
  // 2. The update check.
  startLaunchUpdateCheck();
}

void TamrinApp::startLaunchUpdateCheck() {
  // The outcome is the updater's business; nothing here waits for it.
  platform::detach(updater_->checkForUpdatesAtLaunch(*auth_).withCancellation(launchCheck_));
}

void TamrinApp::bringWindowForward() {
  if (!window_) return;
  window_->raise();
  // A question already open (an earlier launch's documents) stays in front of its window.
  if (QWidget* question = QApplication::activeModalWidget()) {
    question->raise();
    question->activateWindow();
    return;
  }
  window_->activateWindow();
}

void TamrinApp::showSettings() {
  if (!settingsWindow_) settingsWindow_ = std::make_unique<SettingsWindow>(mcp_);
  settingsWindow_->present();
}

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
  const int status = QApplication::exec();
  // Work still running after the bounded wait would reach the application's GUI and the main
  // actor as they are torn down (a title preview painting, a completion posted home). Everything
  // quitting must do is done by now, so the process ends here instead, leaving them standing.
  if (!runQuitSteps()) {
    log().warning("background work still runs after {} ms; the process ends without teardown",
                  backgroundWorkBound_.count());
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

}  // namespace tamrin
