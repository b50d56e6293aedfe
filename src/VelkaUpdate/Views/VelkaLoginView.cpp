/*
 * Lays out the login dialog and keeps it in step with a login flow object that holds all of its
 * state. User input goes into the flow; each change of a watched flow value then calls render,
 * which sets visibility, texts and enabled flags of all the widgets from the flow's current
 * values. Two pages share the dialog, the login form and the social terms, and one of them is
 * visible at a time. Successful sign-in paths accept the dialog through guarded callbacks, and
 * closing it cancels the flow.
 */
#include "VelkaUpdate/Views/VelkaLoginView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include "UI/DesignSystem/Chrome.h"
#include "VelkaUpdate/VelkaAuthErrors.h"
#include "VelkaUpdate/VelkaEULAAcceptance.h"
#include "VelkaUpdate/Views/VelkaWebAuthenticationAnchor.h"

namespace velka {

namespace {

QString text(VelkaUpdateL10n::Key key) { return QString::fromStdString(VelkaUpdateL10n::tr(key)); }

QLabel* wrappingLabel(Qt::TextFormat format) {
  auto* label = new QLabel;
  label->setTextFormat(format);
  label->setWordWrap(true);
  label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Only Markdown labels get clickable links, which open outside the dialog. Plain-text labels
  // show their content literally, so an email address or error message in them is never read as
  // markup.
  if (format == Qt::MarkdownText) {
    label->setOpenExternalLinks(true);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
  }
  return label;
}

void setSecondary(QLabel* label) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
  label->setPalette(palette);
}

void setFontScale(QWidget* widget, double scale, bool bold = false) {
  QFont font = widget->font();
  // Scales the font the widget has now, so a second call multiplies again: 10 points at 1.15 gives
  // 11.5, and a repeat gives 13.225.
  font.setPointSizeF(font.pointSizeF() * scale);
  font.setBold(bold);
  widget->setFont(font);
}

// Typing into a field changes the flow, which renders and comes back here with the same text.
// Setting it again would move the cursor to the end on each keystroke, so an equal value is left
// alone.
void setTextIfChanged(QLineEdit* field, const std::string& value) {
  const auto wanted = QString::fromStdString(value);
  if (field->text() != wanted) field->setText(wanted);
}

}  // namespace

// A sent code outranks the mode: both sign-in and registration then show the same headline.
VelkaUpdateL10n::Key VelkaLoginView::headlineKey(VelkaAuthFlow mode, bool codeSent) {
  if (codeSent) return Key::enterCode;
  return mode == VelkaAuthFlow::register_ ? Key::registerTitle : Key::signIn;
}

std::string VelkaLoginView::subtitleText(VelkaAuthFlow mode, bool codeSent, const std::string& email) {
  if (codeSent) return VelkaUpdateL10n::trf(Key::codeSent, email);
  return VelkaUpdateL10n::tr(mode == VelkaAuthFlow::register_ ? Key::registerForUpdates : Key::signInForUpdates);
}

VelkaUpdateL10n::Key VelkaLoginView::socialButtonKey(VelkaSocialProvider provider) {
  return provider == VelkaSocialProvider::apple ? Key::continueWithApple : Key::continueWithGoogle;
}

// Before a code is sent the button asks for one in either mode; only afterwards does the mode
// choose its label.
VelkaUpdateL10n::Key VelkaLoginView::submitButtonKey(VelkaAuthFlow mode, bool codeSent) {
  if (!codeSent) return Key::sendCode;
  return mode == VelkaAuthFlow::register_ ? Key::submitRegister : Key::submitSignIn;
}

VelkaLoginView::VelkaLoginView(VelkaAuth& auth, VelkaAuthFlow mode, QWidget* parent)
    : QDialog(parent), anchor_(std::make_shared<VelkaWebAuthenticationAnchor>()) {
  // The web session asks the anchor for its window when an attempt starts, so it can be made here,
  // before the anchor reader is attached to the dialog.
  auto web =
      std::make_shared<VelkaWebAuthenticationSession>(VelkaWebAuthenticationAnchor::presentingWindow(anchor_));
  flow_ = VelkaLoginFlow::make(auth, mode, std::move(web));
  setWindowModality(Qt::WindowModal);
  setWindowTitle(text(headlineKey(mode, false)));
  setFixedWidth(kWidth);
  // Comes before the subscriptions, since render dereferences the widgets created here.
  build();
  new VelkaWebAuthenticationAnchorReader(this, anchor_);

  // Ignores the value it is handed and renders everything from the flow, so one handler serves
  // properties of different types.
  const auto rerender = [this](const auto&) { render(); };
  subscriptions_.push_back(flow_->phase.subscribe(rerender));
  subscriptions_.push_back(flow_->email.subscribe(rerender));
  subscriptions_.push_back(flow_->code.subscribe(rerender));
  subscriptions_.push_back(flow_->eulaAccepted.subscribe(rerender));
  subscriptions_.push_back(flow_->socialTermsAccepted.subscribe(rerender));
  subscriptions_.push_back(flow_->errorText.subscribe(rerender));
  subscriptions_.push_back(flow_->socialProviders.subscribe(rerender));
  render();
}

VelkaLoginView::~VelkaLoginView() {
  // Dropped before the flow is cancelled, so a change made by the cancellation cannot call render
  // on a view that is being destroyed.
  subscriptions_.clear();
  flow_->cancel();
}

// Both pages are built once and stay in the layout; render only switches their visibility, so the
// widget pointers remain valid for the view's lifetime.
void VelkaLoginView::build() {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(20, 20, 20, 20);
  stack->setSpacing(16);
  login_ = buildLoginContent();
  terms_ = buildSocialTermsContent();
  stack->addWidget(login_);
  stack->addWidget(terms_);
}

QWidget* VelkaLoginView::buildLoginContent() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  modeSwitcher_ = new QWidget;
  modeSwitcher_->setAccessibleName(text(Key::accountAction));
  auto* segments = new QHBoxLayout(modeSwitcher_);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(0);
  // Takes the button by reference to fill the member. It listens to clicked, which setChecked does
  // not emit, so render can set the tabs without changing the mode again.
  const auto segment = [&](QToolButton*& button, Key key, VelkaAuthFlow mode) {
    button = new QToolButton;
    button->setText(text(key));
    button->setCheckable(true);
    button->setAutoExclusive(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(button, &QToolButton::clicked, this, [this, mode] { flow_->setMode(mode); });
    segments->addWidget(button);
  };
  segment(signInTab_, Key::signInTab, VelkaAuthFlow::signIn);
  segment(registerTab_, Key::registerTab, VelkaAuthFlow::register_);
  column->addWidget(modeSwitcher_);

  title_ = wrappingLabel(Qt::PlainText);
  setFontScale(title_, 1.15, true);
  column->addWidget(title_);
  message_ = wrappingLabel(Qt::PlainText);
  setSecondary(message_);
  column->addWidget(message_);

  socialBox_ = new QWidget;
  auto* socialColumn = new QVBoxLayout(socialBox_);
  socialColumn->setContentsMargins(0, 0, 0, 0);
  socialButtons_ = new QVBoxLayout;
  socialColumn->addLayout(socialButtons_);
  auto* caption = wrappingLabel(Qt::PlainText);
  caption->setText(text(Key::continueWithEmail));
  caption->setAlignment(Qt::AlignHCenter);
  setSecondary(caption);
  setFontScale(caption, 0.85);
  socialColumn->addWidget(caption);
  column->addWidget(socialBox_);

  emailField_ = new QLineEdit;
  emailField_->setPlaceholderText(text(Key::email));
  emailField_->setAccessibleName(text(Key::email));
  emailField_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  // textEdited fires for the user's edits but not for setText, so a value written by render does
  // not travel back into the flow.
  connect(emailField_, &QLineEdit::textEdited, this, [this](const QString& typed) { flow_->email.set(typed.toStdString()); });
  connect(emailField_, &QLineEdit::returnPressed, this, [this] { flow_->send(); });
  column->addWidget(emailField_);

  eulaRow_ = eulaConsentRow(eulaBox_);
  connect(eulaBox_, &QCheckBox::clicked, this, [this](bool ticked) { flow_->eulaAccepted.set(ticked); });
  column->addWidget(eulaRow_);
  privacy_ = privacyNotice();
  column->addWidget(privacy_);

  codeField_ = new QLineEdit;
  codeField_->setPlaceholderText(text(Key::code));
  codeField_->setAccessibleName(text(Key::code));
  codeField_->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
  connect(codeField_, &QLineEdit::textEdited, this, [this](const QString& typed) { flow_->code.set(typed.toStdString()); });
  connect(codeField_, &QLineEdit::returnPressed, this, [this] {
    // The result may arrive after the dialog is gone. The QPointer becomes null when the view is
    // deleted, and the callback then does nothing.
    QPointer<VelkaLoginView> self(this);
    flow_->verify([self] {
      if (self) self->accept();
    });
  });
  column->addWidget(codeField_);
  anotherCode_ = new QPushButton(text(Key::requestAnotherCode));
  anotherCode_->setFlat(true);
  // Push buttons in a dialog are auto-default, so this one would become the default button on
  // gaining focus and react to Return.
  anotherCode_->setAutoDefault(false);
  setFontScale(anotherCode_, 0.9);
  connect(anotherCode_, &QPushButton::clicked, this, [this] { flow_->requestAnotherCode(); });
  column->addWidget(anotherCode_, 0, Qt::AlignLeft);

  error_ = wrappingLabel(Qt::PlainText);
  QPalette red = error_->palette();
  red.setColor(QPalette::WindowText, QColor(0xd7, 0x2c, 0x2c));
  error_->setPalette(red);
  column->addWidget(error_);

  auto* footer = new QHBoxLayout;
  cancel_ = new QPushButton(text(Key::cancel));
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    flow_->cancel();
    reject();
  });
  footer->addWidget(cancel_);
  footer->addStretch(1);
  loginBusy_ = busyIndicator();
  footer->addWidget(loginBusy_);
  submit_ = new QPushButton;
  submit_->setDefault(true);
  connect(submit_, &QPushButton::clicked, this, [this] { submit(); });
  footer->addWidget(submit_);
  column->addLayout(footer);
  return content;
}

QWidget* VelkaLoginView::buildSocialTermsContent() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  auto* title = wrappingLabel(Qt::PlainText);
  title->setText(text(Key::socialTermsTitle));
  setFontScale(title, 1.15, true);
  column->addWidget(title);
  auto* message = wrappingLabel(Qt::PlainText);
  message->setText(text(Key::socialTermsMessage));
  setSecondary(message);
  column->addWidget(message);
  column->addWidget(eulaConsentRow(termsBox_));
  connect(termsBox_, &QCheckBox::clicked, this, [this](bool ticked) { flow_->socialTermsAccepted.set(ticked); });
  column->addWidget(privacyNotice());
  termsBusy_ = busyIndicator();
  column->addWidget(termsBusy_, 0, Qt::AlignLeft);

  auto* row = new QHBoxLayout;
  termsCancel_ = new QPushButton(text(Key::cancel));
  termsCancel_->setAutoDefault(false);
  connect(termsCancel_, &QPushButton::clicked, this, [this] {
    flow_->cancel();
    reject();
  });
  row->addWidget(termsCancel_);
  row->addStretch(1);
  continue_ = new QPushButton(text(Key::continueAction));
  continue_->setDefault(true);
  connect(continue_, &QPushButton::clicked, this, [this] {
    QPointer<VelkaLoginView> self(this);
    flow_->continueSocialTerms([self] {
      if (self) self->accept();
    });
  });
  row->addWidget(continue_);
  column->addLayout(row);
  return content;
}

// Builds one consent row and hands its check box back through the reference. Each page gets its
// own row, so eulaBox_ and termsBox_ are separate boxes backed by separate flow values. The caller
// connects the box.
QWidget* VelkaLoginView::eulaConsentRow(QCheckBox*& box) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  const auto label = QString::fromStdString(
      VelkaUpdateL10n::trf(Key::registerEULAAccept, VelkaEULAAcceptance::currentVersion));
  box = new QCheckBox;
  auto* shown = wrappingLabel(Qt::MarkdownText);
  shown->setText(label);
  setFontScale(shown, 0.85);
  // The text is a label of its own because a check box cannot show Markdown links. As its buddy,
  // the box stays tied to that label.
  shown->setBuddy(box);
  // The box's own name is the label as plain words, for assistive technology.
  QTextDocument plain;
  plain.setMarkdown(label);
  box->setAccessibleName(plain.toPlainText().trimmed());
  layout->addWidget(box, 0, Qt::AlignTop);
  layout->addWidget(shown, 1);
  return row;
}

QLabel* VelkaLoginView::privacyNotice() {
  auto* notice = wrappingLabel(Qt::MarkdownText);
  notice->setText(text(Key::registerPrivacyNotice));
  setSecondary(notice);
  setFontScale(notice, 0.85);
  return notice;
}

QProgressBar* VelkaLoginView::busyIndicator() {
  auto* indicator = new QProgressBar;
  // An empty range of 0 to 0 makes the bar show endless activity instead of a percentage.
  indicator->setRange(0, 0);
  indicator->setTextVisible(false);
  indicator->setFixedSize(48, 10);
  indicator->setAccessibleName(text(Key::inProgress));
  return indicator;
}

void VelkaLoginView::rebuildSocialButtons() {
  const auto& providers = flow_->socialProviders.value();
  // render runs on each keystroke and phase change, so an unchanged list keeps its buttons.
  // Rebuilding them each time would lose the focus and could delete a button while its own click
  // is still being handled.
  if (providers == shownProviders_) return;
  shownProviders_ = providers;
  // takeAt(0) returns null once the layout is empty, which ends the loop. A layout item does not
  // own its widget, so the two are deleted separately.
  while (auto* item = socialButtons_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const auto provider : providers) {
    auto* button = new QPushButton(text(socialButtonKey(provider)));
    button->setAutoDefault(false);
    button->setObjectName(QString::fromUtf8(VelkaSocialProviders::rawValue(provider).data()));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (provider == VelkaSocialProvider::apple) button->setIcon(tamrin::chromeSymbol("apple.logo"));
    connect(button, &QPushButton::clicked, this, [this, provider] {
      QPointer<VelkaLoginView> self(this);
      flow_->signIn(provider, [self] {
        if (self) self->accept();
      });
    });
    socialButtons_->addWidget(button);
  }
}

// Safe to repeat, as each widget property is derived afresh from the flow and nothing depends on
// the previous render. An address typed while no code has been sent, for instance, keeps the email
// row visible and only re-evaluates the submit button.
void VelkaLoginView::render() {
  const auto& phase = flow_->phase.value();
  const bool busy = phase.isBusy();
  const bool sent = phase.codeSent();
  const auto mode = phase.mode();
  const auto& email = flow_->email.value();

  terms_->setVisible(phase.awaitsSocialTerms());
  login_->setVisible(!phase.awaitsSocialTerms());

  modeSwitcher_->setVisible(showsModeSwitcher(sent));
  // The tabs are auto-exclusive, and Qt refuses to uncheck the checked one directly. Going from
  // sign-in to registration, this line has no effect and the next one checks registerTab_, which
  // unchecks signInTab_.
  signInTab_->setChecked(mode == VelkaAuthFlow::signIn);
  registerTab_->setChecked(mode == VelkaAuthFlow::register_);
  modeSwitcher_->setEnabled(!busy);
  title_->setText(text(headlineKey(mode, sent)));
  message_->setText(QString::fromStdString(subtitleText(mode, sent, email)));

  // Done before the loop below, so buttons created in this pass also get the right enabled state.
  rebuildSocialButtons();
  socialBox_->setVisible(!sent && !flow_->socialProviders->empty());
  for (int i = 0; i < socialButtons_->count(); ++i) {
    if (auto* button = socialButtons_->itemAt(i)->widget()) button->setEnabled(!busy);
  }

  emailField_->setVisible(!sent);
  emailField_->setEnabled(!busy);
  setTextIfChanged(emailField_, email);
  eulaRow_->setVisible(showsEULAConsent(mode, sent));
  eulaBox_->setChecked(flow_->eulaAccepted.value());
  eulaBox_->setEnabled(!busy);
  privacy_->setVisible(showsPrivacyNotice(mode, sent));

  codeField_->setVisible(sent);
  codeField_->setEnabled(!busy);
  setTextIfChanged(codeField_, flow_->code.value());
  anotherCode_->setVisible(sent);
  anotherCode_->setEnabled(!busy);

  const auto& errorText = flow_->errorText.value();
  error_->setVisible(errorText.has_value());
  error_->setText(QString::fromStdString(errorText.value_or("")));

  loginBusy_->setVisible(busy);
  submit_->setText(text(submitButtonKey(mode, sent)));
  // The code is not trimmed here: a code of spaces may be sent, and the service judges it.
  const bool filled = sent ? !flow_->code->empty() : VelkaAuthEmailAddress::isPlausible(email);
  // Three conditions must hold together: no request running, the visible field filled, and consent
  // given as the mode and step require. With a plausible address but a request in flight, the
  // button stays disabled.
  submit_->setEnabled(!busy && filled && consentSatisfied(mode, sent, flow_->eulaAccepted.value()));

  termsBox_->setChecked(flow_->socialTermsAccepted.value());
  termsBox_->setEnabled(!busy);
  // The phase can be busy on either page; this indicator runs only for work on the terms page.
  termsBusy_->setVisible(busy && phase.awaitsSocialTerms());
  continue_->setEnabled(flow_->socialTermsAccepted.value() && !busy);
  // Last, because the visibilities and texts set above decide how tall the content is.
  fitHeight();
}

void VelkaLoginView::fitHeight() {
  // Fixed width; the height follows the content, wrapped lines included. A text set just now has
  // told only the box around it; the boxes further out keep their former heights until their
  // layouts' next turn, so every box is asked afresh before the height is taken.
  for (QWidget* box : findChildren<QWidget*>())
    if (box->layout()) box->updateGeometry();
  auto* stack = layout();
  stack->activate();
  // Wrapped labels make the height depend on the width, so it is asked for at the fixed width. The
  // plain size hint serves only a layout without such content.
  const int height = stack->hasHeightForWidth() ? stack->totalHeightForWidth(kWidth) : stack->totalSizeHint().height();
  setFixedHeight(height);
}

// One button serves both steps: the first press sends the code and, once the phase reports it
// sent, the next verifies what was typed. Verification accepts the dialog only through its
// callback, so until that runs the sheet stays open.
void VelkaLoginView::submit() {
  if (!flow_->phase->codeSent()) {
    flow_->send();
    return;
  }
  QPointer<VelkaLoginView> self(this);
  flow_->verify([self] {
    if (self) self->accept();
  });
}

void VelkaLoginView::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Requested when the sheet is shown, not when it is built; the buttons appear once the provider
  // list changes and render runs again.
  flow_->loadSocialProviders();
}

// accept and reject both pass through here, and so does closing the window, which QDialog turns
// into a reject. Cancelling at this point therefore covers success and dismissal alike.
void VelkaLoginView::done(int result) {
  // However the sheet closes, nothing of its flow keeps running.
  flow_->cancel();
  QDialog::done(result);
}

}  // namespace velka
