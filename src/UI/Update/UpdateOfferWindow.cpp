/*
 * Shows the updater's messages one dialog at a time. Each `show...` method has `present` replace
 * the previous dialog and build the heading, then appends its own widgets to the same layout and
 * opens the dialog without blocking. The user's choice comes back later through signals.
 */
#include "UI/Update/UpdateOfferWindow.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Localization/L10n.h"
#include "Platform/System/FileManagerReveal.h"

namespace tamrin {

namespace {

QString tr(const char* key) { return QString::fromStdString(L10n::tr(key, {}, "Update window")); }

}  // namespace

UpdateOfferWindow::UpdateOfferWindow(QWidget* window) : reveal(platform::revealInFileManager), window_(window) {}

UpdateOfferWindow::~UpdateOfferWindow() {
  // The "Show in Files" handler captures `this`, so a dialog must not outlive this object. The
  // guarded pointer is null if the dialog is already gone, for example deleted along with its
  // parent window.
  if (current_) delete current_.data();
}

QDialog* UpdateOfferWindow::present(const QString& title, const QString& message) {
  // Rejecting emits `finished`, so an update offer still open gets its reply, `false`, before the
  // new dialog replaces it.
  if (current_) current_->reject();
  auto* dialog = new QDialog(window_);
  // A closed dialog deletes itself, which also clears `current_`.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setWindowTitle(title);
  auto* column = new QVBoxLayout(dialog);
  auto* heading = new QLabel(message);
  // `showFailure` passes a description from outside as the message; by default a label would
  // detect and render rich text in it.
  heading->setTextFormat(Qt::PlainText);
  heading->setWordWrap(true);
  column->addWidget(heading);
  current_ = dialog;
  return dialog;
}

void UpdateOfferWindow::showUpdateFound(const platform::AppcastItem& item, std::function<void(bool)> reply) {
  auto* dialog = present(tr("Software Update"), tr("A new version of Velka Video is available."));
  auto* notes = new QPlainTextEdit;
  // Release notes come from the feed: shown as text, never as markup.
  notes->setPlainText(QString::fromStdString(item.releaseNotes));
  notes->setReadOnly(true);
  notes->setAccessibleName(tr("Release Notes"));
  dialog->layout()->addWidget(notes);
  auto* buttons = new QDialogButtonBox;
  auto* download = buttons->addButton(tr("Download"), QDialogButtonBox::AcceptRole);
  buttons->addButton(tr("Not Now"), QDialogButtonBox::RejectRole);
  download->setDefault(true);
  dialog->layout()->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // Shared because the lambda's captured copies are const; the flag limits `reply` to one call.
  auto answered = std::make_shared<bool>(false);
  // `finished` covers the buttons, Escape, closing the window and the rejection in `present`, so
  // each of these answers. Only Download yields `true`.
  QObject::connect(dialog, &QDialog::finished, dialog, [reply, answered](int result) {
    if (*answered) return;
    *answered = true;
    reply(result == QDialog::Accepted);
  });
  // Returns at once; `reply` runs after this method has ended, which is why it is captured by
  // value.
  dialog->open();
}

void UpdateOfferWindow::showUpToDate() {
  auto* dialog = present(tr("Software Update"), tr("Velka Video is up to date."));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  dialog->layout()->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  dialog->open();
}

void UpdateOfferWindow::showDownloaded(const std::filesystem::path& file) {
  auto* dialog = present(tr("Software Update"), tr("The update was downloaded to your Downloads folder."));
  auto* where = new QLabel(QString::fromStdString(file.string()));
  where->setTextFormat(Qt::PlainText);
  where->setTextInteractionFlags(Qt::TextSelectableByMouse);
  dialog->layout()->addWidget(where);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  // The action role triggers neither `accepted` nor `rejected`, so the dialog stays open after the
  // click.
  auto* show = buttons->addButton(tr("Show in Files"), QDialogButtonBox::ActionRole);
  dialog->layout()->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(show, &QPushButton::clicked, dialog, [this, file] {
    // Looked up at the click, so a replacement set after the dialog opened is used; an empty
    // function is skipped, since calling it would throw.
    if (reveal) reveal(file);
  });
  dialog->open();
}

void UpdateOfferWindow::showFailure(const std::string& description) {
  auto* dialog = present(tr("Software Update"), QString::fromStdString(description));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  dialog->layout()->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  dialog->open();
}

}  // namespace tamrin
