#pragma once

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Observation/Subscription.h"
#include "VelkaUpdate/VelkaLoginFlow.h"
#include "VelkaUpdate/VelkaUpdateL10n.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The sign-in sheet: a window-modal panel, 360 wide, over the window it is given, showing the
// e-mail, code or terms screen of its login flow. Every control calls a flow operation and every
// enabled or visible state follows from the flow's fields; the sheet closes itself on success or
// cancel, and closing cancels whatever the flow still runs. Each sheet has a flow of its own.
// Main thread.

namespace velka {

class VelkaWebAuthenticationAnchor;

class VelkaLoginView final : public QDialog {
 public:
  using Key = VelkaUpdateL10n::Key;

  VelkaLoginView(VelkaAuth& auth, VelkaAuthFlow mode, QWidget* parent = nullptr);
  ~VelkaLoginView() override;

  VelkaLoginFlow& flow() { return *flow_; }
  const std::shared_ptr<VelkaWebAuthenticationAnchor>& authenticationAnchor() const { return anchor_; }

  static constexpr int kWidth = 360;

  static bool showsModeSwitcher(bool codeSent) { return !codeSent; }
  static Key headlineKey(VelkaAuthFlow mode, bool codeSent);
  static std::string subtitleText(VelkaAuthFlow mode, bool codeSent, const std::string& email);
  static Key socialButtonKey(VelkaSocialProvider provider);
  static bool showsEULAConsent(VelkaAuthFlow mode, bool codeSent) {
    return mode == VelkaAuthFlow::register_ && !codeSent;
  }
  static bool showsPrivacyNotice(VelkaAuthFlow mode, bool codeSent) { return showsEULAConsent(mode, codeSent); }
  static Key submitButtonKey(VelkaAuthFlow mode, bool codeSent);
  static bool consentSatisfied(VelkaAuthFlow mode, bool codeSent, bool eulaAccepted) {
    return mode == VelkaAuthFlow::signIn || codeSent || eulaAccepted;
  }

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void build();
  QWidget* buildLoginContent();
  QWidget* buildSocialTermsContent();
  QWidget* eulaConsentRow(QCheckBox*& box);
  QLabel* privacyNotice();
  QProgressBar* busyIndicator();
  void rebuildSocialButtons();
  void render();
  void fitHeight();
  void submit();

  std::shared_ptr<VelkaLoginFlow> flow_;
  std::shared_ptr<VelkaWebAuthenticationAnchor> anchor_;
  std::vector<platform::Subscription> subscriptions_;
  std::vector<VelkaSocialProvider> shownProviders_;

  QWidget* login_ = nullptr;
  QWidget* modeSwitcher_ = nullptr;
  QToolButton* signInTab_ = nullptr;
  QToolButton* registerTab_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* message_ = nullptr;
  QWidget* socialBox_ = nullptr;
  QVBoxLayout* socialButtons_ = nullptr;
  QLineEdit* emailField_ = nullptr;
  QWidget* eulaRow_ = nullptr;
  QCheckBox* eulaBox_ = nullptr;
  QLabel* privacy_ = nullptr;
  QLineEdit* codeField_ = nullptr;
  QPushButton* anotherCode_ = nullptr;
  QLabel* error_ = nullptr;
  QProgressBar* loginBusy_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* submit_ = nullptr;

  QWidget* terms_ = nullptr;
  QCheckBox* termsBox_ = nullptr;
  QProgressBar* termsBusy_ = nullptr;
  QPushButton* termsCancel_ = nullptr;
  QPushButton* continue_ = nullptr;
};

}  // namespace velka
