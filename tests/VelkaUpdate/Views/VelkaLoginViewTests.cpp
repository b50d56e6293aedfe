// The sign-in sheet offscreen, driven with keys and clicks as a person would, against a loopback
// account service.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "VelkaUpdate/AuthTestSupport.h"
#include "VelkaUpdate/VelkaAuth.h"
#include "VelkaUpdate/Views/VelkaLoginView.h"
#include "VelkaUpdate/Views/VelkaWebAuthenticationAnchor.h"

namespace velka {
namespace {

using Key = VelkaUpdateL10n::Key;

// Qt allows one application object per process and keeps referring to argc and argv, so all of
// them are static. The object is not deleted and serves all the tests of this binary.
QApplication& application() {
  static int argc = 1;
  static char name[] = "test_velka_update_views";
  static char* argv[] = {name, nullptr};
  static auto* app = new QApplication(argc, argv);
  return *app;
}

// Tests look controls up by the same localised strings the sheet shows, so rewording a text does
// not break the lookup.
QString text(Key key) { return QString::fromStdString(VelkaUpdateL10n::tr(key)); }

// Owns the account object, a parent window and the sheet under test. The sheet's work is split
// between the main actor and Qt's event loop, so a test that waits for a reply has to go through
// pump(), which turns both.
class VelkaLoginViewTest : public test::AccountServiceTest {
 protected:
  VelkaLoginViewTest() {
    // Must come before the first widget, since Qt widgets cannot be created without an application
    // object.
    application();
    auth_ = std::make_unique<VelkaAuth>(VelkaSupabaseConfig{test::TestHTTPSServer::originURL, test::kPublishableKey},
                                        "com.velka.tamrin.account", server_.session(),
                                        std::make_shared<test::MemorySessionStorage>(), [this] { return main_.clock().wallNow(); },
                                        main_);
    // By default no social provider is on. A test that wants the buttons routes this path again
    // before it calls open().
    server_.route("GET", "/auth/v1/settings", {200, R"({"external":{"google":false,"apple":false}})"});
  }
  ~VelkaLoginViewTest() override {
    // The sheet goes first because it refers to auth_. The predicate below never holds, so the
    // actor runs for the full 30 ms and outstanding work can settle while the other members still
    // exist.
    sheet_.reset();
    main_.runUntil([] { return false; }, std::chrono::milliseconds(30));
  }

  VelkaLoginView& open(VelkaAuthFlow mode = VelkaAuthFlow::signIn) {
    sheet_.reset();  // before its window, which would delete it too
    window_ = std::make_unique<QWidget>();
    window_->resize(800, 600);
    window_->show();
    sheet_ = std::make_unique<VelkaLoginView>(*auth_, mode, window_.get());
    // Returns at once rather than blocking until the sheet closes, so the test can go on to drive
    // it.
    sheet_->open();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet_.get()));
    // The provider reply changes which controls are shown, so tests start only after it has been
    // handled.
    pump([&] { return !sheet_->flow().isLoadingProviders(); });
    return *sheet_;
  }
  // Runs both loops (the flow's main actor and Qt's) until `done` holds.
  void pump(const std::function<bool()>& done) {
    // Up to 2000 rounds of at most 5 ms in the actor, so about 10 s before the wait fails. The
    // assertion below leaves only this method; the calling test carries on.
    for (int i = 0; i < 2000 && !done(); ++i) {
      main_.runUntil([&] { return done(); }, std::chrono::milliseconds(5));
      QCoreApplication::processEvents();
    }
    ASSERT_TRUE(done());
  }
  template <class W>
  W* find(const QString& label) {
    // Returns the first visible match, so a null result means that the control is either hidden or
    // absent. Widgets on the screen not being shown stay in the tree and are passed over.
    for (auto* widget : sheet_->findChildren<W*>()) {
      const bool named = widget->accessibleName() == label;
      // Types without a text() method, such as plain QWidget, can be matched only by accessible
      // name.
      if constexpr (requires { widget->text(); }) {
        if (widget->isVisible() && (named || widget->text() == label)) return widget;
      } else {
        if (widget->isVisible() && named) return widget;
      }
    }
    return nullptr;
  }
  // Sends real key events, which append to what the field already holds and trigger its signals as
  // typing would.
  void type(QLineEdit* field, const QString& typed) {
    field->setFocus();
    QTest::keyClicks(field, typed);
  }
  // How many pixels of the sheet are the error line's red.
  int redPixels() {
    const QImage image = sheet_->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // A pixel of (200, 40, 40) counts. White does not, because its green and blue are 255, and
        // neither do pale pixels at the edges of letters.
        if (c.red() > 150 && c.green() < 110 && c.blue() < 110) ++count;
      }
    }
    return count;
  }

  std::unique_ptr<VelkaAuth> auth_;
  std::unique_ptr<QWidget> window_;
  std::unique_ptr<VelkaLoginView> sheet_;
};

TEST_F(VelkaLoginViewTest, TheEmailScreenOfSigningIn) {
  auto& sheet = open();
  EXPECT_EQ(sheet.width(), VelkaLoginView::kWidth);
  EXPECT_TRUE(sheet.isModal());
  EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
  // No providers: no social buttons and no caption.
  EXPECT_EQ(find<QLabel>(text(Key::continueWithEmail)), nullptr);
  EXPECT_EQ(find<QPushButton>(text(Key::continueWithGoogle)), nullptr);
  EXPECT_NE(find<QLabel>(text(Key::signIn)), nullptr);
  EXPECT_EQ(find<QCheckBox>(QString::fromStdString(
                VelkaUpdateL10n::trf(Key::registerEULAAccept, VelkaEULAAcceptance::currentVersion))),
            nullptr);

  auto* send = find<QPushButton>(text(Key::sendCode));
  auto* email = find<QLineEdit>(text(Key::email));
  ASSERT_TRUE(send && email);
  EXPECT_FALSE(send->isEnabled());
  // An address whose domain has no dot is not enough to send.
  type(email, "ada@example");
  EXPECT_FALSE(send->isEnabled());
  type(email, ".org ");
  EXPECT_TRUE(send->isEnabled());
  // The flow keeps the trailing space as typed, although the address with it already counts as
  // complete.
  EXPECT_EQ(sheet.flow().email.value(), "ada@example.org ");
}

TEST_F(VelkaLoginViewTest, ReturnSendsEvenWhileTheButtonIsDisabled) {
  auto& sheet = open(VelkaAuthFlow::register_);
  auto* email = find<QLineEdit>(text(Key::email));
  type(email, "ada@example.org");
  auto* send = find<QPushButton>(text(Key::sendCode));
  EXPECT_FALSE(send->isEnabled());  // the box is clear
  // A baseline: the sheet has no red of its own, so red pixels after Return come from the error.
  EXPECT_EQ(redPixels(), 0);
  // Return takes its own route to the flow. There the missing acceptance is reported, whereas a
  // click on the disabled button would do nothing.
  QTest::keyClick(email, Qt::Key_Return);
  const auto eula = text(Key::eulaAcceptanceRequired);
  ASSERT_NE(find<QLabel>(eula), nullptr);
  EXPECT_GT(redPixels(), 20);
  EXPECT_TRUE(sheet.flow().phase->is<VelkaLoginFlow::EditingEmail>());
  // The refusal is local: the phase is unchanged and no code was requested.
  EXPECT_TRUE(server_.requestsTo("POST", "/auth/v1/otp").empty());

  // Ticking the box (by its accessible name) enables the button.
  QCheckBox* box = nullptr;
  for (auto* candidate : sheet.findChildren<QCheckBox*>()) {
    if (candidate->isVisible()) box = candidate;
  }
  ASSERT_NE(box, nullptr);
  // Written out in full, unlike the other labels, so this line has to change with the licence
  // version or the English wording.
  EXPECT_EQ(box->accessibleName().toStdString(), "I accept the licence agreement (version 1.1).");
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(sheet.flow().eulaAccepted.value());
  EXPECT_TRUE(send->isEnabled());
}

TEST_F(VelkaLoginViewTest, TheCodeScreenTakesAnyTypedCode) {
  server_.route("POST", "/auth/v1/otp", {200, ""});
  auto& sheet = open();
  type(find<QLineEdit>(text(Key::email)), "ada@example.org");
  QTest::mouseClick(find<QPushButton>(text(Key::sendCode)), Qt::LeftButton);
  // While busy, the indicator shows and only Cancel stays enabled.
  EXPECT_NE(find<QProgressBar>(text(Key::inProgress)), nullptr);
  EXPECT_TRUE(find<QPushButton>(text(Key::cancel))->isEnabled());
  pump([&] { return sheet.flow().phase->is<VelkaLoginFlow::EditingCode>(); });

  EXPECT_EQ(find<QLineEdit>(text(Key::email)), nullptr);
  // The switch between signing in and registering is gone once a code has been sent.
  EXPECT_EQ(find<QWidget>(text(Key::accountAction)), nullptr);
  EXPECT_NE(find<QLabel>(QString::fromStdString(VelkaUpdateL10n::trf(Key::codeSent, "ada@example.org"))), nullptr);
  auto* submit = find<QPushButton>(text(Key::submitSignIn));
  ASSERT_NE(submit, nullptr);
  EXPECT_FALSE(submit->isEnabled());
  // A single space is enough, since the button asks only for some input and leaves judging the
  // code to the service.
  type(find<QLineEdit>(text(Key::code)), " ");
  EXPECT_TRUE(submit->isEnabled());

  // Another code: back to the address, the code cleared.
  QTest::mouseClick(find<QPushButton>(text(Key::requestAnotherCode)), Qt::LeftButton);
  // The screen changes within the click itself, so no pump is needed, and the address typed
  // earlier is kept.
  EXPECT_EQ(find<QLineEdit>(text(Key::email))->text(), "ada@example.org");
  EXPECT_TRUE(sheet.flow().code->empty());
}

TEST_F(VelkaLoginViewTest, ASuccessfulCodeClosesTheSheet) {
  server_.route("POST", "/auth/v1/otp", {200, ""});
  server_.route("POST", "/auth/v1/verify", {200, test::tokenJSON("a", "r", 3600)});
  auto& sheet = open();
  type(find<QLineEdit>(text(Key::email)), "ada@example.org");
  QTest::keyClick(find<QLineEdit>(text(Key::email)), Qt::Key_Return);
  pump([&] { return sheet.flow().phase->is<VelkaLoginFlow::EditingCode>(); });
  type(find<QLineEdit>(text(Key::code)), "123456");
  QTest::keyClick(find<QLineEdit>(text(Key::code)), Qt::Key_Return);
  // Closing waits for the verify reply, so both loops must run until the sheet hides.
  pump([&] { return !sheet.isVisible(); });
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
  EXPECT_TRUE(auth_->isSignedIn().value());
}

TEST_F(VelkaLoginViewTest, CancelClosesInEveryPhase) {
  // Phase 0 is the address screen, 1 a request still under way, and 2 the code screen.
  for (const int phase : {0, 1, 2}) {
    // The 2 s delay in phase 1 holds the reply back, so the flow is still busy when Cancel is
    // clicked.
    server_.route("POST", "/auth/v1/otp", {200, "", std::chrono::milliseconds(phase == 1 ? 2000 : 0)});
    auto& sheet = open();
    type(find<QLineEdit>(text(Key::email)), "ada@example.org");
    if (phase > 0) QTest::mouseClick(find<QPushButton>(text(Key::sendCode)), Qt::LeftButton);
    if (phase == 2) pump([&] { return sheet.flow().phase->is<VelkaLoginFlow::EditingCode>(); });
    if (phase == 1) {
      EXPECT_TRUE(sheet.flow().phase->isBusy());
    }
    QTest::mouseClick(find<QPushButton>(text(Key::cancel)), Qt::LeftButton);
    // Checked without pumping: Cancel has to close the sheet at once, even with a request under
    // way.
    EXPECT_FALSE(sheet.isVisible()) << phase;
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
  }
}

TEST_F(VelkaLoginViewTest, SocialButtonsComeInOrderAndTheAnchorKnowsTheWindow) {
  server_.route("GET", "/auth/v1/settings", {200, R"({"external":{"google":true,"apple":true}})"});
  auto& sheet = open();
  pump([&] { return find<QPushButton>(text(Key::continueWithApple)) != nullptr; });
  auto* apple = find<QPushButton>(text(Key::continueWithApple));
  auto* google = find<QPushButton>(text(Key::continueWithGoogle));
  ASSERT_TRUE(apple && google);
  // A smaller y is higher up, so Apple stands above Google.
  EXPECT_LT(apple->y(), google->y());
  EXPECT_NE(find<QLabel>(text(Key::continueWithEmail)), nullptr);
  EXPECT_EQ(sheet.authenticationAnchor()->window(), &sheet);
  // A hidden sheet cannot present a browser session, so the anchor gives no window and the source
  // built from it yields nullopt.
  sheet.hide();
  EXPECT_EQ(sheet.authenticationAnchor()->window(), nullptr);
  EXPECT_EQ(VelkaWebAuthenticationAnchor::presentingWindow(sheet.authenticationAnchor())(), std::nullopt);
}

TEST_F(VelkaLoginViewTest, TheAccessibilityTreeNamesTheControls) {
  open();
  auto* root = QAccessible::queryAccessibleInterface(sheet_.get());
  ASSERT_NE(root, nullptr);
  QStringList names;
  // A std::function, because the lambda has to call itself by name to go down the tree.
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
    if (!node) return;
    names << node->text(QAccessible::Name);
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
  };
  walk(root);
  for (const auto key : {Key::accountAction, Key::email, Key::cancel, Key::sendCode, Key::signInTab, Key::registerTab}) {
    EXPECT_TRUE(names.contains(text(key))) << VelkaUpdateL10n::rawValue(key);
  }
}

TEST_F(VelkaLoginViewTest, AnErrorOfTwoLinesShowsBothLines) {
  // Only the signIn row gets this reply. The register_ row fails on the unticked licence box
  // before a request is sent.
  server_.route("POST", "/auth/v1/otp", {429, R"({"error_code":"over_email_send_rate_limit","msg":"slow"})"});
  struct Case {
    VelkaAuthFlow mode;
    Key error;
  };
  for (const auto& row : {Case{VelkaAuthFlow::register_, Key::eulaAcceptanceRequired},
                          Case{VelkaAuthFlow::signIn, Key::rateLimited}}) {
    auto& sheet = open(row.mode);
    auto* email = find<QLineEdit>(text(Key::email));
    type(email, "ada@example.org");
    QTest::keyClick(email, Qt::Key_Return);
    pump([&] { return find<QLabel>(text(row.error)) != nullptr; });
    QLabel* error = find<QLabel>(text(row.error));
    const QFontMetrics metrics(error->font());
    // Wraps the text at the label's present width. The height of 10000 is just room to spare, so
    // the result is the height the text really needs.
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, error->width(), 10000), Qt::TextWordWrap | Qt::AlignLeft, error->text());
    // Two lines take two line heights plus one leading. With a height of 14 and a leading of 2,
    // the spacing is 16 and the sum 2 * 16 - 2 = 30. If the message fitted on one line, the checks
    // below would prove nothing.
    ASSERT_GE(needed.height(), 2 * metrics.lineSpacing() - metrics.leading()) << "the error takes two lines";
    EXPECT_GE(error->height(), needed.height()) << VelkaUpdateL10n::rawValue(row.error);
    // The label's position is relative to its parent, so it is mapped into the sheet before being
    // compared with the sheet's height.
    const QRect inSheet(error->mapTo(&sheet, QPoint(0, 0)), error->size());
    EXPECT_LE(inSheet.bottom(), sheet.height() - 20) << "the sheet keeps its margin below";
    // Both lines are drawn: rows of the error's red in two bands.
    const QImage image = sheet.grab().toImage();
    int redRows = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // One red pixel is enough for a row, and the break moves on to the next, so redRows counts
        // rows and not pixels.
        if (c.red() > 150 && c.green() < 110 && c.blue() < 110) {
          ++redRows;
          break;
        }
      }
    }
    // One line cannot reach one and a half ascents. With an ascent of 12 and a descent of 3 it
    // covers at most 15 rows, while 18 are required, so a clipped second line fails here.
    EXPECT_GE(redRows, metrics.ascent() + metrics.ascent() / 2) << VelkaUpdateL10n::rawValue(row.error);
  }
}

}  // namespace
}  // namespace velka
