// The Help menu's update and account commands on the real application window, offscreen, with a
// loopback account service and an update framework that only records what it is asked.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "AppLaunch.h"
#include "UI/MainWindow/TamrinMainWindow.h"
#include "UI/Menus/MenuBarBinder.h"
#include "VelkaUpdate/AuthTestSupport.h"
#include "VelkaUpdate/VelkaAuth.h"
#include "VelkaUpdate/VelkaUpdater.h"
#include "VelkaUpdate/Views/VelkaLoginSheetPresenter.h"
#include "VelkaUpdate/Views/VelkaLoginView.h"

namespace tamrin::test {
namespace {

using velka::VelkaUpdateL10n;
using Key = VelkaUpdateL10n::Key;

// Checks that the Help menu's last rows, the login sheet and the updater agree on whether someone
// is signed in. The fixture installs a recording update session before it launches the
// application, then shows the window. The tests trigger rows found by their translated text and
// run the Qt event loop until the sheet appears or goes. The results are read from the account
// object, the count of framework checks and the requests the loopback server received.
QString text(Key key) { return QString::fromStdString(VelkaUpdateL10n::tr(key)); }

class AccountMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory has to be in place before launch, so that an updater made then gets these
    // closures. Checks are permitted and no session is in progress, so the framework side gives no
    // reason to refuse; a count of zero therefore comes from the account state.
    velka::VelkaUpdaterSession::install([this](platform::UpdaterDelegate&) {
      velka::VelkaUpdaterSession s;
      s.setAutomaticallyChecksForUpdates = [](bool) {};
      s.setSendsSystemProfile = [](bool) {};
      s.setHTTPHeaders = [](const velka::VelkaHTTPHeaders&) {};
      s.httpHeaders = [] { return velka::VelkaHTTPHeaders{}; };
      s.canCheckForUpdates = [] { return true; };
      s.sessionInProgress = [] { return false; };
      s.checkForUpdates = [this] { ++frameworkChecks; };
      // Background checks share the counter with requested ones, so a check started at launch
      // would show up too.
      s.checkForUpdatesInBackground = [this] { ++frameworkChecks; };
      s.observeCanCheckForUpdates = [](std::function<void(bool)> handler) { handler(true); };
      return s;
    });
    app = launchedApp(dir, [this](TamrinApp::Launch& launch) {
      // Each launch gets a new in-memory session store, so the tests begin signed out and leave no
      // session behind for the next one.
      launch.makeAuth = [this] {
        return std::make_unique<velka::VelkaAuth>(
            velka::VelkaSupabaseConfig{velka::test::TestHTTPSServer::originURL, velka::test::kPublishableKey},
            "com.velka.tamrin.account", server.session(), std::make_shared<velka::test::MemorySessionStorage>());
      };
      launch.makeUpdater = [] {
        return std::make_unique<velka::VelkaUpdater>("tamrin", "https://account.velka.test/functions/v1/appcast",
                                                     "beta", false, velka::VelkaUpdateLaunchCheckPolicy::checkOnce);
      };
    });
    app->window().show();
    // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on an
    // exposed window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window()));
  }
  void TearDown() override {
    // The application goes before the session factory is reset, because the factory's closures
    // point into this fixture and the application may use them until it is gone.
    app.reset();
    velka::VelkaUpdaterSession::reset();
  }

  // Gives the last three Help rows after a refresh, with a separator written as a dash so that its
  // position is compared too. With five rows, mid(2) keeps rows three to five.
  QStringList helpTail() {
    app->menus().refreshNow();
    QStringList titles;
    for (QAction* action : app->window().menuBar()->actions()) {
      if (!action->menu() || action->text() != "Help") continue;
      for (QAction* row : action->menu()->actions()) titles << (row->isSeparator() ? "—" : row->text());
    }
    return titles.mid(titles.size() - 3);
  }
  // Matches the whole row text and returns null when no row has it. The menu is refreshed first,
  // so a row whose text follows the session must be looked up again after a change.
  QAction* helpItem(const QString& title) {
    app->menus().refreshNow();
    for (QAction* action : app->window().menuBar()->actions()) {
      if (!action->menu() || action->text() != "Help") continue;
      for (QAction* row : action->menu()->actions()) {
        if (row->text() == title) return row;
      }
    }
    return nullptr;
  }
  // Null both when there is no presenter and when the presenter has no sheet, so one expression
  // can be polled for opening and closing.
  velka::VelkaLoginView* sheet() { return app->loginSheet() ? app->loginSheet()->sheet() : nullptr; }

  TempDir dir{"tamrin-account"};
  velka::test::TestHTTPSServer server;
  std::unique_ptr<TamrinApp> app;
  int frameworkChecks = 0;
};

TEST_F(AccountMenuTest, TheAccountCommandFollowsTheSession) {
  EXPECT_EQ(helpTail(), (QStringList{"—", text(Key::checkForUpdates), text(Key::signInMenu)}));
  server.route("POST", "/auth/v1/verify", {200, velka::test::tokenJSON("a", "r", 3600)});
  bool done = false;
  // The completion sets the flag whatever the outcome is; the Sign Out row checked afterwards is
  // what shows that the code was accepted.
  platform::detach(app->auth().verifyCode("ada@example.org", "123456"), platform::MainActor::shared(),
                   [&](platform::Outcome<void>) { done = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
  EXPECT_EQ(helpTail().back(), text(Key::signOut));

  helpItem(text(Key::signOut))->trigger();
  // No waiting here: the session must already be gone when trigger() returns.
  EXPECT_FALSE(app->auth().isSignedIn().value());
  EXPECT_EQ(helpTail().back(), text(Key::signInMenu));
  EXPECT_EQ(sheet(), nullptr);
}

TEST_F(AccountMenuTest, SignInOpensTheSheetInThePendingMode) {
  helpItem(text(Key::signInMenu))->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() && sheet()->isVisible(); }));
  EXPECT_EQ(sheet()->flow().phase->mode(), velka::VelkaAuthFlow::signIn);
  EXPECT_EQ(sheet()->parentWidget(), &app->window());
  // Cancelling goes through the visible button, so the sheet's own way of closing is exercised
  // rather than a call on the account object.
  for (auto* button : sheet()->findChildren<QPushButton*>()) {
    if (button->isVisible() && button->text() == text(Key::cancel)) QTest::mouseClick(button, Qt::LeftButton);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet(); }));
  // Closing the sheet must also lower the request, otherwise the account would still count as
  // presenting a login.
  EXPECT_FALSE(app->auth().isPresentingLogin().value());

  app->auth().presentLogin(velka::VelkaAuthFlow::register_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() && sheet()->isVisible(); }));
  EXPECT_EQ(sheet()->flow().phase->mode(), velka::VelkaAuthFlow::register_);
  // Lowering the request closes the sheet.
  app->auth().setPresentingLogin(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet(); }));
}

TEST_F(AccountMenuTest, CheckingSignedOutAsksForTheSheetInstead) {
  QAction* check = helpItem(text(Key::checkForUpdates));
  ASSERT_NE(check, nullptr);
  EXPECT_TRUE(check->isEnabled());
  check->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() && sheet()->isVisible(); }));
  EXPECT_EQ(app->updater().updateCheckState().value(),
            velka::VelkaUpdateCheckState(velka::VelkaUpdateCheckStates::unauthenticated{}));
  // The check stops before it reaches the framework, and the next line shows that the account
  // service was not asked either.
  EXPECT_EQ(frameworkChecks, 0);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace tamrin::test
