/*
 * Lists the saved snapshots of the open project and restores one after a confirmation. The change
 * subscription, showEvent() and a timer that renews itself all lead to reload(), which builds the
 * rows again if the list differs from the one held. A Restore click runs requestRestore(), whose
 * alert ends in confirmRestore() or in dropping the choice. That choice is kept in pendingRestore_
 * rather than in a row, so the rows may be replaced while the alert is open.
 */
#include "UI/Panels/ProjectHistoryView.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Editor/ViziState.h"
#include "Engine/History/ProjectHistoryStore.h"
#include "Localization/L10n.h"
#include "Platform/Concurrency/MainActor.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Panels/PanelStyle.h"
#include "UI/Panels/PanelTexts.h"

namespace tamrin {
namespace {

using PanelStyle::Font;

std::string dateText(const std::filesystem::path& snapshot) {
  return PanelTexts::snapshotDateText(ProjectHistoryStore::snapshotDate(snapshot));
}

// A row's card: white 0.16 in a rounded rectangle of radius 8.
class RowCard : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PanelStyle::grey(0.16));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
  }
};

// The box deletes itself when closed, which is why the view holds it through a QPointer. Plain
// text format keeps a title or message containing "<" from being read as markup. The title is set
// twice because macOS does not show a message box's window title.
QMessageBox* plainAlert(QWidget* parent, const QString& title, const QString& message) {
  auto* box = new QMessageBox(parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setTextFormat(Qt::PlainText);
  box->setWindowTitle(title);
  box->setText(title);
  box->setInformativeText(message);
  return box;
}

}  // namespace

// The header is built once here; content_ is the slot whose single widget rebuild() swaps.
ProjectHistoryView::ProjectHistoryView(ViziState& state, std::function<void()> onClose, QWidget* parent)
    : QDialog(parent), state_(state), onClose_(std::move(onClose)) {
  setFixedSize(sheetWidth, sheetHeight);
  setWindowTitle(PanelStyle::localized("Previous Versions", "Project history sheet title"));
  PanelStyle::fillBackground(*this, PanelStyle::grey(0.1));
  PanelStyle::setForeground(*this, Qt::white);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 16, 16, 16);
  header->addWidget(PanelStyle::plainLabel(PanelStyle::localized("Previous Versions", "Project history sheet title"), this, Font::title3,
                                           Qt::white, true));
  header->addStretch();
  close_ = new QPushButton(PanelStyle::localized("Close", "Project history sheet action"), this);
  // Push buttons in a QDialog are auto-default otherwise, and Return could then press this one.
  close_->setAutoDefault(false);
  connect(close_, &QPushButton::clicked, this, [this] { reject(); });
  header->addWidget(close_);
  root->addLayout(header);
  root->addWidget(PanelStyle::divider(this));
  content_ = new QVBoxLayout;
  content_->setContentsMargins(0, 0, 0, 0);
  root->addLayout(content_, 1);

  subscription_ = PanelStyle::refreshOnChange(*this, state_, [this] {
    // The document's location is not announced: compare it on every change.
    if (state_.projectURL != shownURL_) reload();
  });
  // Gives the sheet a body before it is first shown. If the read in showEvent() then finds no
  // snapshots, this body simply stays.
  rebuild();
}

// Drops the pending tick along with the view. The tick's own QPointer check covers a callback that
// runs regardless.
ProjectHistoryView::~ProjectHistoryView() {
  if (tick_) tick_->cancel();
}

void ProjectHistoryView::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous events come from the window system, such as restoring a minimised window. The
  // timer was not stopped for those, so there is nothing to start again.
  if (event->spontaneous()) return;
  reload();
  scheduleTick();
}

void ProjectHistoryView::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (event->spontaneous()) return;
  if (tick_) tick_->cancel();
  tick_.reset();
}

// Arms one single-shot tick, which reloads and then arms the next. Cancelling the earlier one
// first keeps a second call from starting a parallel chain.
void ProjectHistoryView::scheduleTick() {
  if (tick_) tick_->cancel();
  QPointer<ProjectHistoryView> self(this);
  tick_ = platform::MainActor::shared().postAfter(reloadInterval, [self] {
    if (!self) return;
    self->reload();
    self->scheduleTick();
  });
}

void ProjectHistoryView::reload() {
  // Recorded before the list is compared, so that the change subscription sees the new location as
  // handled even when both lists are equal. A project without a location has an empty list.
  shownURL_ = state_.projectURL;
  auto listed = shownURL_ ? ProjectHistoryStore::snapshots(*shownURL_) : std::vector<std::filesystem::path>{};
  // An unchanged list keeps its widgets; otherwise each tick would lose the scroll position and
  // the keyboard focus. Testing body_ lets the first build through even for an empty list.
  if (listed == snapshots_ && body_) return;
  snapshots_ = std::move(listed);
  rebuild();
  // An open confirmation quotes the snapshot's place and the list's length, and both may just have
  // changed.
  updateConfirmation();
}

void ProjectHistoryView::rebuild() {
  if (body_) {
    content_->removeWidget(body_);
    // Deletion waits for the event loop, so the old body can remain a child for a moment.
    // restoreButtons() searches body_ alone and so does not pick up its rows.
    body_->deleteLater();
  }
  if (snapshots_.empty()) {
    body_ = PanelStyle::emptyState(
        this, "clock.arrow.circlepath", PanelStyle::localized("No previous versions", "Project history empty state"),
        PanelStyle::localized("Previous versions appear after this project is saved again.", "Project history empty-state hint"),
        10, 0.5);
    content_->addWidget(body_);
    return;
  }
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget(scroll);
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(16, 16, 16, 16);
  rows->setSpacing(8);
  const auto total = static_cast<std::int64_t>(snapshots_.size());
  // Labels count from 1 in list order: three snapshots get places 1, 2 and 3 of 3.
  for (std::int64_t i = 0; i < total; ++i) {
    const auto& snapshot = snapshots_[static_cast<std::size_t>(i)];
    const QString label = QString::fromStdString(PanelTexts::versionLabel(i + 1, total, dateText(snapshot)));
    auto* row = new RowCard(list);
    row->setObjectName(QStringLiteral("historyRow"));
    row->setAccessibleName(label);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(12);
    auto* symbol = new QLabel(row);
    symbol->setPixmap(chromeSymbol(QStringLiteral("doc.badge.clock")).pixmap(18, 18));
    line->addWidget(symbol);
    line->addWidget(PanelStyle::plainLabel(label, row, Font::callout, Qt::white));
    line->addStretch();
    auto* restore = new QPushButton(PanelStyle::localized("Restore", "Project history row action"), row);
    restore->setObjectName(QStringLiteral("historyRestore"));
    restore->setAutoDefault(false);
    restore->setAccessibleName(QString::fromStdString(
        L10n::trf("Restore %@", std::nullopt, {label.toStdString()}, "Project history restore accessibility label")));
    // The lambda holds its own copy of the path, so it does not depend on snapshots_, which
    // reload() replaces.
    connect(restore, &QPushButton::clicked, this, [this, snapshot] { requestRestore(snapshot); });
    line->addWidget(restore);
    rows->addWidget(row);
  }
  rows->addStretch();
  scroll->setWidget(list);
  body_ = scroll;
  content_->addWidget(body_);
}

// Empty while the empty state is shown, since that body has no history rows.
std::vector<QPushButton*> ProjectHistoryView::restoreButtons() const {
  std::vector<QPushButton*> out;
  if (!body_) return out;
  for (auto* row : body_->findChildren<QWidget*>(QStringLiteral("historyRow"))) {
    if (row->isHidden()) continue;
    out.push_back(row->findChild<QPushButton*>(QStringLiteral("historyRestore")));
  }
  // Each button's own y() is relative to its row, so positions are mapped to the window before
  // they are compared.
  std::sort(out.begin(), out.end(), [](QPushButton* a, QPushButton* b) {
    return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
  });
  return out;
}

// In a list of three, the second snapshot gives place 2 of 3. One that has vanished from a list
// now empty gives 1 of 1.
std::string ProjectHistoryView::versionLabel(const std::filesystem::path& snapshot) const {
  const auto found = std::find(snapshots_.begin(), snapshots_.end(), snapshot);
  const std::int64_t position = found == snapshots_.end() ? 1 : (found - snapshots_.begin()) + 1;
  const auto total = std::max<std::int64_t>(1, static_cast<std::int64_t>(snapshots_.size()));
  return PanelTexts::versionLabel(position, total, dateText(snapshot));
}

void ProjectHistoryView::requestRestore(const std::filesystem::path& snapshot) {
  // One question at a time: a further request must not change pendingRestore_ under an alert that
  // names another snapshot.
  if (confirmation_) return;
  pendingRestore_ = snapshot;
  auto* box = plainAlert(this, PanelStyle::localized("Restore this version?", "Project history restore confirmation title"), {});
  auto* confirm = box->addButton(PanelStyle::localized("Restore Version", "Project history confirmed restore action"),
                                 QMessageBox::DestructiveRole);
  box->addButton(PanelStyle::localized("Cancel", "Project history restore confirmation"), QMessageBox::RejectRole);
  confirmation_ = box;
  // Needs both confirmation_ and pendingRestore_ set, or it returns without writing the message.
  updateConfirmation();
  connect(box, &QMessageBox::finished, this, [this, box, confirm](int) {
    // The clicked button is compared because the result code of a box with custom buttons is not a
    // standard one. Cancel and Escape both take the branch that forgets the snapshot.
    const bool confirmed = box->clickedButton() == confirm;
    if (confirmed && pendingRestore_) {
      confirmRestore();
    } else {
      pendingRestore_.reset();
    }
  });
  box->open();
}

void ProjectHistoryView::updateConfirmation() {
  if (!confirmation_ || !pendingRestore_) return;
  confirmation_->setInformativeText(QString::fromStdString(
      L10n::trf("%@ will replace the current project contents.", std::nullopt, {versionLabel(*pendingRestore_)},
                "Project history restore confirmation message")));
}

void ProjectHistoryView::confirmRestore() {
  // Copied, because the reset on the next line destroys the stored path.
  const auto snapshot = *pendingRestore_;
  pendingRestore_.reset();
  if (state_.restoreProjectVersion(snapshot)) {
    reject();
    return;
  }
  // A failure that left no error keeps the sheet open without an alert.
  if (!state_.lastError()) return;
  restoreError_ = state_.lastError();
  // Shown here only: the editor window's alert must not show it again.
  state_.setLastError(std::nullopt);
  presentError();
}

// restoreError_ must be set on entry; it is cleared when the alert finishes. An empty title falls
// back to the generic "Error".
void ProjectHistoryView::presentError() {
  const QString title = QString::fromStdString(restoreError_->title.empty() ? L10n::tr("Error", {}, "Generic alert title")
                                                                            : restoreError_->title);
  auto* box = plainAlert(this, title, QString::fromStdString(restoreError_->message));
  box->addButton(PanelStyle::localized("OK", "Alert dismissal"), QMessageBox::AcceptRole);
  errorAlert_ = box;
  connect(box, &QMessageBox::finished, this, [this](int) { restoreError_.reset(); });
  box->open();
}

// Close, Escape, the window's close button and a successful restore all pass through here, so
// onClose_ hears of each, before the dialog hides.
void ProjectHistoryView::reject() {
  if (onClose_) onClose_();
  QDialog::reject();
}

}  // namespace tamrin
