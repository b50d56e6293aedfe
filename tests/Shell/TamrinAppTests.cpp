// The application object with its real window and menu bar, offscreen, driven by keys and menu
// triggers as a person would.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>

#include "App/DocumentHandOver.h"
#include "App/QtMainActor.h"
#include "App/TamrinApp.h"
#include "App/TamrinAppDelegate.h"
#include "AppLaunch.h"
#include "Editor/DropImport.h"
#include "Editor/ViziState.h"
#include "Editor/EditorFixture.h"
#include "Platform/Concurrency/Clock.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Support/TempDir.h"
#include "UI/MainWindow/TamrinMainWindow.h"
#include "MCP/TamrinMCPAdapter.h"
#include "MCP/TamrinMCPService.h"
#include "UI/Menus/MenuBarBinder.h"
#include "UI/Panels/ProjectLibraryView.h"
#include "UI/Panels/RecentRow.h"
#include "UI/ShortcutHelp/KeyboardShortcutsView.h"
#include "UI/Settings/SettingsWindow.h"
#include "UI/ShortcutHelp/ShortcutHelpController.h"

namespace tamrin::test {
namespace {

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TamrinAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = launchedApp(dir);
    content = new QWidget;
    field = new QLineEdit(QStringLiteral("abc"), content);
    timelineStandIn = new QWidget(content);
    timelineStandIn->setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(field);
    layout->addWidget(timelineStandIn);
    window().setEditorContent(content);
    window().show();
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  }
  void TearDown() override { app.reset(); }

  TamrinMainWindow& window() { return app->window(); }
  ViziState& state() { return app->state(); }
  QMenu* menu(const QString& title) {
    for (QAction* action : window().menuBar()->actions()) {
      if (action->menu() && action->text() == title) return action->menu();
    }
    ADD_FAILURE() << "no menu " << title.toStdString();
    return nullptr;
  }
  QAction* item(QMenu* in, const QString& text) {
    for (QAction* action : in->actions()) {
      if (action->text() == text) return action;
    }
    return nullptr;
  }
  void settle() { QCoreApplication::processEvents(); }
  // From now on each alert is answered with the button `answer` names, its question kept in
  // `asked`, and each file panel with the file `chosen` gives (none cancels), as they open.
  void answerAsTheyOpen(std::function<QString()> answer,
                        std::function<std::optional<std::filesystem::path>(const QFileDialog&)> chosen) {
    answerer.setInterval(10);
    QObject::connect(&answerer, &QTimer::timeout, [this, answer = std::move(answer), chosen = std::move(chosen)] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal->property("answered").toBool()) return;
      modal->setProperty("answered", true);
      if (auto* alert = qobject_cast<QMessageBox*>(modal)) {
        asked << alert->text();
        for (QAbstractButton* button : alert->buttons())
          if (button->text() == answer()) button->click();
      } else if (auto* panel = qobject_cast<QFileDialog*>(modal)) {
        if (const auto file = chosen(*panel)) return choose(*panel, *file);
        panel->reject();
      }
    });
    answerer.start();
  }
  void focus(QWidget* widget) {
    widget->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == widget; }));
  }

  TempDir dir{"tamrin-app"};
  std::unique_ptr<TamrinApp> app;
  QWidget* content = nullptr;
  QLineEdit* field = nullptr;
  QWidget* timelineStandIn = nullptr;
  QTimer answerer;
  QStringList asked;
};

TEST_F(TamrinAppTest, TheWindowShowsTheEditorSlotUnderItsMenus) {
  EXPECT_EQ(window().windowTitle(), QStringLiteral("Velka Video"));
  EXPECT_EQ(window().size(), QSize(1500, 950));
  EXPECT_EQ(window().editorContent(), content);
  QStringList titles;
  for (QAction* action : window().menuBar()->actions()) titles << action->text();
  EXPECT_EQ(titles, (QStringList{"File", "Edit", "Clip", "View", "Mark", "Help"}));
}

// Linux has no application menu: File ends with Quit, which closes the window as its close
// button does, so the application ends once its last window is gone.
TEST_F(TamrinAppTest, QuitInTheFileMenuClosesEveryWindow) {
  QAction* quit = item(menu(QStringLiteral("File")), QStringLiteral("Quit"));
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::ControlModifier | Qt::Key_Q));
  app->showSettings();
  focus(timelineStandIn);
  QTest::keyClick(timelineStandIn, Qt::Key_Q, Qt::ControlModifier);
  for (QWidget* shown : QApplication::topLevelWidgets()) EXPECT_FALSE(shown->isVisible()) << shown->windowTitle().toStdString();
}

// The File and Edit menus are the application's, as a menu bar's are: their keys act in every
// window of it, the Settings window too.
TEST_F(TamrinAppTest, TheApplicationMenusKeysActInTheSettingsWindow) {
  int openPanels = 0;
  state().runOpenProjectPanel = [&]() -> std::optional<std::filesystem::path> {
    ++openPanels;
    return std::nullopt;
  };
  answerAsTheyOpen([] { return QStringLiteral("Don't Save"); },
                   [](const QFileDialog&) -> std::optional<std::filesystem::path> { return std::nullopt; });
  app->showSettings();
  QWidget* settings = app->settingsWindow();
  ASSERT_NE(settings, nullptr);
  const auto press = [&](Qt::Key key) {
    settings->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(settings));
    QTest::keyClick(settings, key, Qt::ControlModifier);
    settle();
  };
  const auto addWork = [&] {
    state().modifyProject([](VideoProject& p) { p.titles.push_back(Title(platform::UUID::random(), "my work", sec(0), sec(3))); });
  };

  addWork();
  press(Qt::Key_Z);
  EXPECT_TRUE(state().project().titles.empty()) << "Undo";
  press(Qt::Key_O);
  EXPECT_EQ(openPanels, 1) << "Open Project…";
  addWork();
  press(Qt::Key_N);
  EXPECT_EQ(asked, QStringList{QStringLiteral("Save changes to “Untitled”?")}) << "New Project";
  EXPECT_TRUE(state().project().titles.empty()) << "New Project";
  press(Qt::Key_Q);
  for (QWidget* shown : QApplication::topLevelWidgets()) EXPECT_FALSE(shown->isVisible()) << shown->windowTitle().toStdString();
}

TEST_F(TamrinAppTest, ShortcutsActAndTitlesFollow) {
  focus(timelineStandIn);
  QMenu* clip = menu(QStringLiteral("Clip"));
  ASSERT_NE(item(clip, QStringLiteral("Blade Tool: Off")), nullptr);
  QTest::keyClick(timelineStandIn, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(state().bladeMode());
  settle();
  EXPECT_NE(item(clip, QStringLiteral("Blade Tool: On")), nullptr);

  QTest::keyClick(timelineStandIn, Qt::Key_Equal, Qt::ControlModifier);
  QTest::keyClick(timelineStandIn, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(state().timelineZoom(), 2.25);
}

TEST_F(TamrinAppTest, BareKeysAndEditActionsGoToAFocusedTextFieldFirst) {
  ThreeClips clips;
  state().setProject(clips.project);
  state().selectAllClips();
  const auto revision = state().currentProjectRevision();

  focus(field);
  field->setCursorPosition(1);
  QTest::keyClick(field, Qt::Key_Delete);
  EXPECT_EQ(field->text(), QStringLiteral("ac"));
  QTest::keyClick(field, Qt::Key_Space);
  EXPECT_EQ(field->text(), QStringLiteral("a c"));
  EXPECT_EQ(state().currentProjectRevision(), revision);

  // Select All Clips from the menu selects the field's text, and the selection of clips stays.
  state().clearSelection();
  item(menu(QStringLiteral("Edit")), QStringLiteral("Select All Clips"))->trigger();
  EXPECT_EQ(field->selectedText(), QStringLiteral("a c"));
  EXPECT_TRUE(state().selectedClipIDs().empty());

  // Elsewhere, Delete ripple-deletes the three clips on two tracks as one undo step.
  focus(timelineStandIn);
  item(menu(QStringLiteral("Edit")), QStringLiteral("Select All Clips"))->trigger();
  EXPECT_EQ(state().selectedClipIDs().size(), 3u);
  state().breakUndoCoalescing();
  QTest::keyClick(timelineStandIn, Qt::Key_Delete);
  for (const auto& track : state().project().tracks) EXPECT_TRUE(track.clips.empty());
  const auto undoDepth = state().undoDepth();
  state().undo();
  EXPECT_EQ(state().undoDepth(), undoDepth - 1);
  EXPECT_EQ(state().project(), clips.project);
}

TEST_F(TamrinAppTest, EditMenuDeleteRoutesToTheTextFieldOrTheSelection) {
  ThreeClips clips;
  state().setProject(clips.project);
  state().setSelectedClipID(clips.videoA);
  std::vector<std::string> sent;
  const auto record = [&](const char* action) { sent.push_back(action); };
  TamrinApp::routeDelete(state(), field, record);
  EXPECT_EQ(sent, std::vector<std::string>{"deleteBackward"});
  EXPECT_EQ(state().project(), clips.project);
  TamrinApp::routeDelete(state(), nullptr, record);
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(state().project().tracks[0].clips.size(), 1u);

  focus(field);
  field->setCursorPosition(2);
  item(menu(QStringLiteral("Edit")), QStringLiteral("Delete"))->trigger();
  EXPECT_EQ(field->text(), QStringLiteral("ac"));
}

TEST_F(TamrinAppTest, ManyWritesInOneTurnRefreshTheMenusOnce) {
  settle();
  const auto before = app->menus().refreshCount();
  for (int i = 0; i < 100; ++i) state().modifyProject([i](VideoProject& p) { p.name = std::to_string(i); });
  EXPECT_EQ(app->menus().refreshCount(), before);
  settle();
  EXPECT_EQ(app->menus().refreshCount(), before + 1);
}

TEST_F(TamrinAppTest, AShortcutSeesTheStateOfTheWriteBeforeIt) {
  ThreeClips clips;
  state().setProject(clips.project);
  settle();
  focus(timelineStandIn);
  // The selection is written and the shortcut pressed in the same turn: "Copy Clip" is still
  // disabled from before, and must not swallow the key.
  state().setSelectedClipID(clips.videoA);
  QTest::keyClick(timelineStandIn, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_TRUE(state().canPaste());
}

// Untitled work is never thrown away unasked: Quit and the window's close button ask first.
TEST_F(TamrinAppTest, ClosingWithUntitledWorkAsksToSaveIt) {
  // What is written besides the caches.
  const auto files = [&] {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
      if (e.is_regular_file() && e.path().string().rfind((dir / "cache").string(), 0) != 0) found.push_back(e.path());
    return found;
  };
  struct Case {
    const char* what;
    bool byQuit;             // else the window's own close
    const char* answer;      // the alert's button
    bool choosesFile;        // in the save panel
    bool closes;
  };
  const Case cases[] = {
      {"Cancel keeps the editor", true, "Cancel", false, false},
      {"Don't Save closes and writes nothing", true, "Don't Save", false, true},
      {"Cancel at the close button", false, "Cancel", false, false},
      {"Save, then a cancelled panel, keeps the editor", false, "Save", false, false},
      {"Save writes the chosen file", true, "Save", true, true},
  };
  const auto document = dir / "Kept.tamrin";
  const Case* current = nullptr;
  answerAsTheyOpen([&] { return QString::fromLatin1(current->answer); },
                   [&](const QFileDialog&) { return current->choosesFile ? std::optional(document) : std::nullopt; });

  // An empty new project closes unasked.
  state().newProject();
  window().close();
  EXPECT_FALSE(window().isVisible());
  EXPECT_TRUE(asked.isEmpty());

  state().modifyProject([](VideoProject& p) { p.titles.push_back(Title(platform::UUID::random(), "my work", sec(0), sec(3))); });
  const auto before = files();
  for (const Case& c : cases) {
    current = &c;
    asked.clear();
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    if (c.byQuit) {
      item(menu(QStringLiteral("File")), QStringLiteral("Quit"))->trigger();
    } else {
      window().close();
    }
    EXPECT_EQ(asked, QStringList{QStringLiteral("Save changes to “Untitled”?")}) << c.what;
    EXPECT_EQ(window().isVisible(), !c.closes) << c.what;
    if (!c.choosesFile) {
      EXPECT_EQ(files(), before) << c.what;
    }
  }
  ASSERT_TRUE(state().projectURL);
  EXPECT_EQ(*state().projectURL, document);
  EXPECT_NE(fileText(document).find("my work"), std::string::npos);
}

// New, Open, Open Recent, a document handed over or dropped, and the start screen's own New and
// recent projects ask about untitled work as Quit does: Cancel keeps it, Don't Save lets it go,
// Save writes it first. An agent's tools never ask.
TEST_F(TamrinAppTest, ReplacingUntitledWorkAsksAsQuittingDoes) {
  const auto other = dir / "Other.tamrin";
  {
    VideoProject project;
    project.name = "Other";
    std::ofstream(other) << project.encodedData();
  }
  state().recordRecent(other, "Other");
  settle();
  const auto kept = dir / "Kept.tamrin";
  QString answer;
  bool savesWork = false;
  answerAsTheyOpen([&] { return answer; }, [&](const QFileDialog& panel) -> std::optional<std::filesystem::path> {
    if (panel.acceptMode() == QFileDialog::AcceptOpen) return other;
    return savesWork ? std::optional(kept) : std::nullopt;
  });

  std::unique_ptr<ProjectLibraryView> library;
  const auto startScreen = [&] {
    library = std::make_unique<ProjectLibraryView>(state(), [] {}, &window());
    library->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !library->rows().empty(); }));
    return library.get();
  };
  const auto withWork = [&] {
    library.reset();
    state().newProject();
    state().modifyProject([](VideoProject& p) { p.titles.push_back(Title(platform::UUID::random(), "my work", sec(0), sec(3))); });
    window().activateWindow();
    focus(timelineStandIn);
    asked.clear();
  };
  struct Command {
    const char* what;
    std::function<void()> run;
  };
  const Command commands[] = {
      {"File > New Project", [&] { item(menu(QStringLiteral("File")), QStringLiteral("New Project"))->trigger(); }},
      {"Ctrl+N", [&] { QTest::keyClick(timelineStandIn, Qt::Key_N, Qt::ControlModifier); }},
      {"File > Open Project…", [&] { item(menu(QStringLiteral("File")), QStringLiteral("Open Project…"))->trigger(); }},
      {"File > Open Recent",
       [&] { item(item(menu(QStringLiteral("File")), QStringLiteral("Open Recent"))->menu(), QStringLiteral("Other"))->trigger(); }},
      {"a second launch's document", [&] { app->appDelegate().applicationOpen({other}); }},
      {"a project dropped on the window", [&] { DropImport::applyWindow({other}, state()); }},
      {"the start screen's New", [&] { startScreen()->newButton().click(); }},
      {"the start screen's recent project", [&] { startScreen()->rows().front()->card().click(); }},
  };
  answer = QStringLiteral("Cancel");
  for (const Command& command : commands) {
    withWork();
    command.run();
    settle();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Save changes to “Untitled”?")}) << command.what;
    EXPECT_FALSE(state().projectURL) << command.what;
    EXPECT_EQ(state().project().titles.size(), 1u) << command.what << ": the work is kept";
    if (library) {
      EXPECT_TRUE(library->isVisible()) << command.what << ": the start screen stays";
    }
  }

  withWork();
  answer = QStringLiteral("Don't Save");
  item(item(menu(QStringLiteral("File")), QStringLiteral("Open Recent"))->menu(), QStringLiteral("Other"))->trigger();
  EXPECT_TRUE(QTest::qWaitFor([&] { return state().projectURL.has_value(); }));
  EXPECT_EQ(asked.size(), 1);
  EXPECT_EQ(state().projectURL, std::optional(other));
  EXPECT_TRUE(state().project().titles.empty());
  EXPECT_FALSE(std::filesystem::exists(kept));

  withWork();
  answer = QStringLiteral("Save");
  savesWork = true;
  QTest::keyClick(timelineStandIn, Qt::Key_N, Qt::ControlModifier);
  settle();
  EXPECT_EQ(asked.size(), 1);
  EXPECT_NE(fileText(kept).find("my work"), std::string::npos) << "written before it went";
  EXPECT_FALSE(state().projectURL) << "then a new project";
  EXPECT_TRUE(state().project().titles.empty());

  withWork();
  app->mcp().adapter()->callTool("new_project", {}, nullptr);
  settle();
  EXPECT_TRUE(asked.isEmpty()) << "an agent's tool";
  EXPECT_TRUE(state().project().titles.empty());
}

// A later launch's document brings the window forward before it asks about untitled work, so the
// question shows in front. Launches while the question is open wait for its answer and are then
// opened in the order they came, without a question of their own.
TEST(TamrinAppHandOver, TheWindowComesForwardBeforeTheQuestionAndLaterLaunchesWaitForTheAnswer) {
  TempDir dir{"tamrin-hand-over"};
  const auto socket = dir / "open.sock";
  auto app = launchedApp(dir, [&](TamrinApp::Launch& launch) {
    launch.handOver = std::get<std::unique_ptr<DocumentHandOver>>(DocumentHandOver::claim({}, socket));
  });
  auto& window = app->window();
  auto& state = app->state();
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  std::vector<std::filesystem::path> documents;
  for (const char* name : {"First", "Second", "Third"}) {
    VideoProject project;
    project.name = name;
    documents.push_back(dir / (std::string(name) + ".tamrin"));
    std::ofstream(documents.back()) << project.encodedData();
  }
  state.modifyProject([](VideoProject& p) { p.titles.push_back(Title(platform::UUID::random(), "my work", sec(0), sec(3))); });

  // What comes forward, and when the question shows.
  struct Order : QObject {
    QWidget* window = nullptr;
    QStringList seen;
    bool eventFilter(QObject* watched, QEvent* event) override {
      auto* question = qobject_cast<QMessageBox*>(watched);
      if (event->type() == QEvent::ZOrderChange && watched == window) seen << QStringLiteral("window forward");
      if (event->type() == QEvent::ZOrderChange && question) seen << QStringLiteral("question forward");
      if (event->type() == QEvent::Show && question) seen << QStringLiteral("question shown");
      return false;
    }
  } order;
  order.window = &window;
  qApp->installEventFilter(&order);
  std::vector<std::string> opened;
  const auto openings = state.statusMessagePublisher().subscribe([&](const std::optional<std::string>& message) {
    if (message && message->starts_with("Opened ")) opened.push_back(*message);
  });

  // The question is answered once both later launches have handed their documents over.
  QStringList asked;
  bool answered = false;
  QTimer answerer;
  answerer.setInterval(10);
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!question || question->property("answered").toBool()) return;
    if (!question->property("asked").toBool()) {
      question->setProperty("asked", true);
      asked << question->text();
      if (asked.size() > 1) return question->reject();
      for (const auto& later : {documents[1], documents[2]})
        EXPECT_EQ(DocumentHandOver::handOver({later}, socket), DocumentHandOver::Answer::taken);
      return;
    }
    // Without the wait, each later launch asked a question of its own (answered above).
    if (app->appDelegate().pendingCount() < 2 && asked.size() < 3) return;
    question->setProperty("answered", true);
    answered = true;
    for (QAbstractButton* button : question->buttons())
      if (button->text() == QStringLiteral("Don't Save")) button->click();
  });
  answerer.start();

  ASSERT_EQ(DocumentHandOver::handOver({documents[0]}, socket), DocumentHandOver::Answer::taken);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return answered && !QApplication::activeModalWidget() && state.projectURL == documents[2]; }, 60'000));
  answerer.stop();
  qApp->removeEventFilter(&order);

  EXPECT_EQ(asked.join(u" | ").toStdString(), "Save changes to “Untitled”?");
  EXPECT_EQ(opened, (std::vector<std::string>{"Opened First.tamrin", "Opened Second.tamrin", "Opened Third.tamrin"}));
  // Each later launch brings the window forward again, and the open question back in front of it.
  EXPECT_EQ(order.seen.mid(0, 6).join(u", ").toStdString(),
            "window forward, question shown, window forward, question forward, window forward, question forward");
}

// The project panels say what their action does.
TEST_F(TamrinAppTest, TheProjectPanelsActionsReadSaveProjectAndOpenProject) {
  QStringList actions;
  QTimer reader;
  reader.setInterval(10);
  QObject::connect(&reader, &QTimer::timeout, [&] {
    auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!panel || !panel->isVisible()) return;
    for (auto* box : panel->findChildren<QDialogButtonBox*>())
      for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole && button->isVisible()) actions << button->text();
    panel->reject();
  });
  reader.start();
  item(menu(QStringLiteral("File")), QStringLiteral("Save Project As…"))->trigger();
  item(menu(QStringLiteral("File")), QStringLiteral("Open Project…"))->trigger();
  EXPECT_EQ(actions, (QStringList{QStringLiteral("Save Project"), QStringLiteral("Open Project")}));
}

TEST_F(TamrinAppTest, LeavingTheActiveStateFlushesEachTimeAndUntitledWritesNothing) {
  const auto files = [&] {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) found.push_back(e.path());
    return found;
  };
  const auto before = files();
  app->applicationStateChanged(Qt::ApplicationActive);
  state().modifyProject([](VideoProject& p) { p.name = "never saved"; });
  app->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_EQ(files(), before);

  const auto document = dir / "p.tamrin";
  state().saveProject(document);
  state().modifyProject([](VideoProject& p) { p.titles.push_back(Title(platform::UUID::random(), "first edit", sec(0), sec(3))); });
  app->applicationStateChanged(Qt::ApplicationInactive);  // no change: nothing
  EXPECT_EQ(fileText(document).find("first edit"), std::string::npos);
  app->applicationStateChanged(Qt::ApplicationActive);
  app->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_NE(fileText(document).find("first edit"), std::string::npos);
  state().modifyProject([](VideoProject& p) { p.titles.back().text = "second edit"; });
  app->applicationStateChanged(Qt::ApplicationHidden);
  EXPECT_NE(fileText(document).find("second edit"), std::string::npos);
}

TEST_F(TamrinAppTest, TheShortcutSheetOpensOnCtrlSlashAndEscapeClosesIt) {
  auto& isOpen = ShortcutHelpController::shared().isOpen;
  focus(timelineStandIn);
  QTest::keyClick(timelineStandIn, Qt::Key_Slash, Qt::ControlModifier);
  EXPECT_TRUE(isOpen.value());
  ASSERT_TRUE(QTest::qWaitFor([&] { return window().shortcutSheet() && window().shortcutSheet()->isVisible(); }));
  QTest::keyClick(window().shortcutSheet(), Qt::Key_Escape);
  EXPECT_FALSE(isOpen.value());
  EXPECT_FALSE(window().shortcutSheet()->isVisible());
}

TEST_F(TamrinAppTest, RecentNamesArePlainTextAndRebuildsLeaveNoMenusBehind) {
  std::ofstream(dir / "a.tamrin") << VideoProject().encodedData();
  state().recordRecent(dir / "a.tamrin", "a&b <b>c</b>");
  settle();
  // A changed list rebuilds the menu; the submenus it replaced go away.
  const auto submenus = [&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return menu(QStringLiteral("File"))->findChildren<QMenu*>().size();
  };
  const auto before = submenus();
  std::ofstream(dir / "b.tamrin") << VideoProject().encodedData();
  state().recordRecent(dir / "b.tamrin", "b");
  settle();
  EXPECT_EQ(item(menu(QStringLiteral("File")), QStringLiteral("Open Recent"))->menu()->actions().size(), 4);
  EXPECT_EQ(submenus(), before);
  state().recordRecent(dir / "a.tamrin", "a&b <b>c</b>");  // first again
  settle();
  QMenu* recent = item(menu(QStringLiteral("File")), QStringLiteral("Open Recent"))->menu();
  ASSERT_NE(recent, nullptr);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(recent);
  ASSERT_NE(accessible, nullptr);
  ASSERT_GE(accessible->childCount(), 1);
  EXPECT_EQ(accessible->child(0)->text(QAccessible::Name), QStringLiteral("a&b <b>c</b>"));
}

// Work on the pool that hops back to the main actor after the editor state is gone still finds
// the main actor: teardown lets it settle before removing it.
TEST_F(TamrinAppTest, TeardownLetsBackgroundWorkFinishOnTheMainActor) {
  std::promise<void> release;
  auto released = release.get_future().share();
  auto hopped = std::make_shared<std::atomic<bool>>(false);
  platform::WorkerPool::shared().post([released, hopped] {
    released.wait();
    platform::MainActor::shared().post([hopped] { hopped->store(true); });
  });
  release.set_value();
  app.reset();
  EXPECT_TRUE(hopped->load());
  EXPECT_EQ(platform::WorkerPool::shared().outstanding(), 0u);
}

platform::Task<void> waitOnThePool(std::shared_future<void> released) {
  co_await platform::resumeOn(platform::WorkerPool::shared());
  released.wait();
}

// Work that outlasts teardown's wait still holds the main actor it started with: what it posts
// there when it ends runs nothing and reaches nothing that is gone.
TEST(TamrinAppTeardown, WorkOutlastingTheWaitPostsToAnActorThatRunsNothing) {
  TempDir dir{"tamrin-app-outlast"};
  auto app = launchedApp(dir, [](TamrinApp::Launch& launch) { launch.backgroundWorkBound = std::chrono::milliseconds(0); });
  std::promise<void> release;
  auto ran = std::make_shared<std::atomic<bool>>(false);
  platform::detach(waitOnThePool(release.get_future().share()), app->mainActor(),
                   [ran](platform::Outcome<void>) { ran->store(true); });
  app.reset();
  release.set_value();
  ASSERT_TRUE(QTest::qWaitFor([] { return platform::WorkerPool::shared().outstanding() == 0; }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran->load());
}

// Qt gives the process the desktop's locale; a German one makes "1.5" no number for the C
// library, through which FFmpeg and the other libraries read their settings. The application
// keeps numbers in the C locale.
TEST(TamrinAppLocale, LibrariesReadNumbersAsWrittenUnderAGermanDesktop) {
  application();
  // What Qt takes from a German desktop's environment when the application object is made.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale on this machine";
  ASSERT_NE(std::strtod("1.5", nullptr), 1.5);
  TempDir dir{"tamrin-app-locale"};
  auto app = launchedApp(dir);
  EXPECT_EQ(std::strtod("1.5", nullptr), 1.5);
  app.reset();
  std::setlocale(LC_NUMERIC, "C");
}

// The launch tasks wait for the window: no store sweep while start-up runs, the first one 30 s
// (on the main actor's clock, moved by hand) after the window's content is first painted.
TEST(TamrinAppLaunchTasks, TheFirstStoreSweepComesThirtySecondsAfterTheWindowFirstPaints) {
  TempDir dir{"tamrin-app-sweep"};
  platform::ManualClock clock;
  auto app = launchedApp(dir, [&](TamrinApp::Launch& launch) {
    launch.clock = &clock;
    launch.managedMediaStore = dir / "store";
  });
  auto& state = app->state();
  const auto turn = [&](std::chrono::milliseconds step) {
    clock.advance(step);
    app->mainActor().runDue();
    QCoreApplication::processEvents();
  };
  turn(std::chrono::seconds(60));
  EXPECT_FALSE(app->launchTasksStarted());
  EXPECT_FALSE(state.managedMediaGCEnabled());
  EXPECT_FALSE(state.managedMediaGCTaskForTesting());

  app->window().show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->launchTasksStarted(); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(state.managedMediaGCEnabled());
  EXPECT_TRUE(state.managedMediaGCTaskForTesting());
  turn(std::chrono::milliseconds(29'999));
  EXPECT_TRUE(state.managedMediaGCTaskForTesting());  // still waiting
  turn(std::chrono::milliseconds(1));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !state.managedMediaGCTaskForTesting(); }));
  app.reset();
}

}  // namespace
}  // namespace tamrin::test
