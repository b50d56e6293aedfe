// The Settings window's agent switches and the destructive-call alert, on the real application
// offscreen: opened with Ctrl+, and clicked as a person would, over the real tool-server service.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "App/TamrinApp.h"
#include "AppLaunch.h"
#include "MCP/TamrinMCPService.h"
#include "UI/MainWindow/TamrinMainWindow.h"
#include "UI/Settings/MCPConfirmationAlert.h"
#include "UI/Settings/MCPSettingsView.h"
#include "UI/Settings/SettingsWindow.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;

// Drives the agent settings through the window and compares what the switches show with the
// tool-server service behind them. The fixture launches the application in a temporary folder and
// activates its window, and the tests then open Settings, click switches or answer the alert.
// Starting and stopping the server takes time, so those steps wait on the event loop, while
// consent changes are checked at once. The handshake file in the data folder serves as outside
// evidence that the server is up or down.
class AgentSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = launchedApp(dir);
    app->window().show();
    // Qt delivers a window's shortcuts only while that window is active, so being exposed is not
    // enough for the key press in openSettings().
    app->window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->window()));
  }
  void TearDown() override { app.reset(); }

  SettingsWindow* openSettings() {
    QTest::keyClick(&app->window(), Qt::Key_Comma, Qt::ControlModifier);
    auto* settings = app->settingsWindow();
    // GoogleTest's ASSERT macros need a function returning void, so this records the failure and
    // hands null to the caller, which must check it.
    EXPECT_NE(settings, nullptr);
    if (settings) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(settings));
    }
    return settings;
  }
  // launchedApp() points XDG_DATA_HOME at the data folder inside dir, which is why the server's
  // files are looked for here.
  fs::path endpoint() const { return dir / "data" / "Tamrin"; }

  TempDir dir{"tamrin-agent-settings"};
  std::unique_ptr<TamrinApp> app;
};

TEST_F(AgentSettingsTest, TheMainSwitchShowsOnOnlyOnceTheServerRuns) {
  auto* settings = openSettings();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->windowTitle(), QStringLiteral("Settings"));
  EXPECT_EQ(settings->size(), QSize(520, 620));
  auto* view = settings->mcpSettings();
  QCheckBox* main = view->mainSwitch();
  EXPECT_EQ(main->text(), QStringLiteral("Allow an AI agent to control Velka Video"));
  EXPECT_FALSE(main->isChecked());
  EXPECT_TRUE(main->isEnabled());
  // The two finer permissions stay hidden until the server runs, since they mean nothing without
  // it.
  EXPECT_FALSE(view->writeSwitch()->isVisible());
  EXPECT_FALSE(view->destructiveSwitch()->isVisible());

  QTest::mouseClick(main, Qt::LeftButton);
  // Asked for, not yet running.
  EXPECT_FALSE(main->isChecked());
  // The tick follows the server's reported state, not the click, hence the wait of up to 20
  // seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return main->isChecked(); }, 20000));
  EXPECT_TRUE(app->mcp().hasSession());
  EXPECT_TRUE(fs::exists(endpoint() / "mcp-handshake.json"));
  ASSERT_TRUE(view->writeSwitch()->isVisible());
  // Only the two ends of the label are compared, which leaves the list of actions between them
  // free to change.
  EXPECT_TRUE(view->writeSwitch()->text().startsWith(QStringLiteral("Let it edit the timeline (select clips, ")));
  EXPECT_TRUE(view->writeSwitch()->text().endsWith(QStringLiteral(", crop a clip)")));
  EXPECT_TRUE(view->destructiveSwitch()->text().startsWith(QStringLiteral("Let it run big actions (start a new project, ")));
  EXPECT_TRUE(view->destructiveSwitch()->text().endsWith(QStringLiteral(", save the project)")));

  QTest::mouseClick(view->writeSwitch(), Qt::LeftButton);
  EXPECT_TRUE(app->mcp().consent().allowWrites());
  EXPECT_TRUE(view->writeSwitch()->isChecked());
  // Permission to edit must not bring permission for big actions with it.
  EXPECT_FALSE(app->mcp().consent().allowDestructive());

  QTest::mouseClick(main, Qt::LeftButton);
  EXPECT_FALSE(main->isChecked());
  // Switching off withdraws the edit permission at once, while the handshake file may take longer
  // to go and is waited for below.
  EXPECT_FALSE(app->mcp().consent().allowWrites());
  EXPECT_FALSE(view->writeSwitch()->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fs::exists(endpoint() / "mcp-handshake.json"); }, 20000));
}

TEST_F(AgentSettingsTest, TheSettingsItemSitsInTheEditMenu) {
  QMenu* edit = nullptr;
  for (QAction* action : app->window().menuBar()->actions())
    if (action->text() == QStringLiteral("Edit")) edit = action->menu();
  ASSERT_NE(edit, nullptr);
  QAction* item = nullptr;
  for (QAction* action : edit->actions())
    if (action->text() == QStringLiteral("Settings\u2026")) item = action;
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
  item->trigger();
  ASSERT_NE(app->settingsWindow(), nullptr);
  EXPECT_TRUE(app->settingsWindow()->isVisible());
}

TEST_F(AgentSettingsTest, TheAlertShowsTheSummaryAsWrittenAndOnlyAllowConfirms) {
  struct Seen {
    QString text, informative;
    QStringList buttons;
    bool plain = false;
    bool modal = false;
    bool parentless = false;
  } seen;
  // Must be called before confirmDestructive(), which returns only once the alert is answered. The
  // zero timer fires inside the alert's own event loop, reads the box into seen and then runs act
  // on it.
  auto answerWith = [&](std::function<void(QMessageBox*)> act) {
    QTimer::singleShot(0, [&seen, act] {
      // The timer can fire before the box exists, so its appearance is awaited first.
      ASSERT_TRUE(QTest::qWaitFor([] { return MCPConfirmationAlert::presented() != nullptr; }));
      QMessageBox* box = MCPConfirmationAlert::presented();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
      seen.text = box->text();
      seen.informative = box->informativeText();
      seen.buttons.clear();
      for (auto* b : box->buttons()) seen.buttons << b->text();
      // Starts true and is cleared by one non-empty label in another format. Even automatic
      // detection fails, because it could render tags in the summary.
      seen.plain = true;
      for (auto* label : box->findChildren<QLabel*>())
        if (!label->text().isEmpty() && label->textFormat() != Qt::PlainText) seen.plain = false;
      seen.modal = box->windowModality() == Qt::ApplicationModal;
      seen.parentless = box->parentWidget() == nullptr;
      act(box);
    });
  };
  // The tags are deliberate: they must reach the user as characters, not as bold text.
  const std::string summary = "Open project <b>/p/x.tamrin</b> and replace the current timeline";
  // Dismissing the alert with Escape has to count as a refusal, just like Deny.
  answerWith([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
  EXPECT_FALSE(app->mcp().confirmDestructive("open_project", summary));
  // The question uses a readable phrase for the tool, so open_project appears as "open a project".
  EXPECT_EQ(seen.text, QStringLiteral("Allow the AI agent to run \u201Copen a project\u201D?"));
  EXPECT_EQ(seen.informative, QString::fromStdString(summary));
  EXPECT_EQ(seen.buttons.size(), 2);
  EXPECT_TRUE(seen.buttons.contains(QStringLiteral("Allow")));
  EXPECT_TRUE(seen.buttons.contains(QStringLiteral("Deny")));
  EXPECT_TRUE(seen.plain);
  EXPECT_TRUE(seen.modal);
  EXPECT_TRUE(seen.parentless);

  // Builds an answer for answerWith() that clicks the button with the given label; the label is
  // copied because the click happens later.
  auto click = [](const QString& label) {
    return [label](QMessageBox* box) {
      for (auto* b : box->buttons())
        if (b->text() == label) QTest::mouseClick(b, Qt::LeftButton);
    };
  };
  answerWith(click(QStringLiteral("Deny")));
  EXPECT_FALSE(app->mcp().confirmDestructive("new_project", "s"));
  answerWith(click(QStringLiteral("Allow")));
  EXPECT_TRUE(app->mcp().confirmDestructive("new_project", "s"));
}

TEST_F(AgentSettingsTest, QuittingWithAgentControlOnTakesTheEndpointDown) {
  app->mcp().setEnabled(true);
  // Enabling is asynchronous too; consent reports enabled only after the start, and the handshake
  // file must exist by then.
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->mcp().consent().enabled(); }, 20000));
  ASSERT_TRUE(fs::exists(endpoint() / "mcp-handshake.json"));
  app.reset();
  // There is no wait after the reset: destroying the application must itself finish removing the
  // endpoint files.
  EXPECT_FALSE(fs::exists(endpoint() / "mcp-handshake.json"));
  EXPECT_FALSE(fs::exists(endpoint() / "mcp.sock"));
}

}  // namespace
}  // namespace tamrin::test
