/*
 * Shows the start sheet: the product's name, the New, Open and Close actions, and a grid of recent
 * projects. refresh() matches the cells to the editor state's recents, realizeVisibleCells()
 * creates row widgets as they come into view, and placeCells() positions them from the offsets of
 * gridRowTops(). order_ holds the sequence and cells_ the entry and optional widget for each id;
 * the two must change together. Activating a row opens its project and closes the sheet, or shows
 * the error in an alert here.
 */
#include "UI/Panels/ProjectLibraryView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Panels/PanelStyle.h"
#include "UI/Panels/ProjectLibraryScrollBar.h"
#include "UI/Panels/RecentRow.h"
#include "UI/Panels/StartScreenContract.h"
#include "UI/ShortcutHelp/KeyboardShortcutsView.h"
#include "UI/ShortcutHelp/ShortcutHelpController.h"

namespace tamrin {
namespace {

using PanelStyle::Font;
namespace Layout = StartScreenLayout;

// A null symbol gives a button without an icon. Auto-default is off so that Return does not press
// whichever button the dialog would pick.
QPushButton* action(QWidget* parent, const char* symbol, std::string_view key) {
  auto* button = new QPushButton(PanelStyle::localized(key, "Project library action"), parent);
  if (symbol) button->setIcon(chromeSymbol(QString::fromLatin1(symbol)));
  button->setAutoDefault(false);
  return button;
}

// Uses the application's icon if one is set, else a symbol drawn on a transparent pixmap, centred
// in the same fixed square so the header keeps its size.
QWidget* productMark(QWidget* parent) {
  auto* mark = new QLabel(parent);
  mark->setFixedSize(Layout::productIconSide, Layout::productIconSide);
  mark->setAlignment(Qt::AlignCenter);
  const QIcon appIcon = QApplication::windowIcon();
  if (!appIcon.isNull()) {
    mark->setPixmap(appIcon.pixmap(Layout::productIconSide, Layout::productIconSide));
  } else {
    QPixmap symbol(30, 30);
    symbol.fill(Qt::transparent);
    QPainter painter(&symbol);
    paintChromeSymbol(painter, QRectF(0, 0, 30, 30), QStringLiteral("film.stack"), PanelStyle::white(0.75));
    // Painting has to end before the pixmap is handed on, since a pixmap should not be copied
    // while a painter is active on it.
    painter.end();
    mark->setPixmap(symbol);
  }
  return mark;
}

}  // namespace

// A null shortcutHelp selects the shared controller, so the reference member is bound either way.
ProjectLibraryView::ProjectLibraryView(ViziState& state, std::function<void()> onClose, QWidget* parent,
                                       ShortcutHelpController* shortcutHelp)
    : QDialog(parent), state_(state), onClose_(std::move(onClose)),
      shortcutHelp_(shortcutHelp ? *shortcutHelp : ShortcutHelpController::shared()) {
  setFixedSize(Layout::sheetWidth, Layout::sheetHeight);
  setWindowTitle(QString::fromStdString(StartScreenIdentity::productName()));
  PanelStyle::fillBackground(*this, PanelStyle::grey(0.1));
  PanelStyle::setForeground(*this, Qt::white);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* identityAndActions = new QVBoxLayout;
  identityAndActions->setContentsMargins(Layout::contentInset, Layout::contentInset, Layout::contentInset,
                                         Layout::sectionSpacing);
  identityAndActions->setSpacing(Layout::sectionSpacing);
  auto* identity = new QHBoxLayout;
  identity->setSpacing(Layout::relatedSpacing);
  identity->addWidget(productMark(this));
  auto* names = new QVBoxLayout;
  names->setSpacing(Layout::tightSpacing);
  auto* product = PanelStyle::plainLabel(QString::fromStdString(StartScreenIdentity::productName()), this, Font::title2,
                                         Qt::white, true);
  names->addWidget(product);
  names->addWidget(PanelStyle::plainLabel(QString::fromStdString(StartScreenIdentity::purpose()), this, Font::callout,
                                          PanelStyle::white(0.55)));
  identity->addLayout(names);
  identity->addStretch();
  identityAndActions->addLayout(identity);
  auto* actions = new QHBoxLayout;
  actions->setSpacing(Layout::relatedSpacing);
  new_ = action(this, "doc.badge.plus", "New");
  open_ = action(this, "folder", "Open\u2026");
  close_ = action(this, nullptr, "Close");
  connect(new_, &QPushButton::clicked, this, [this] {
    // Kept work keeps the start screen open.
    if (!state_.mayLetUntitledWorkGo()) return;
    state_.newProject();
    reject();
  });
  connect(open_, &QPushButton::clicked, this, [this] {
    // The sheet goes first, so the open panel runs over the editor window alone.
    ViziState& state = state_;
    // reject() runs the owner's callback, so what follows uses the local reference and no member
    // of this sheet.
    reject();
    state.presentOpenProjectPanel();
  });
  connect(close_, &QPushButton::clicked, this, [this] { reject(); });
  actions->addWidget(new_);
  actions->addWidget(open_);
  actions->addStretch();
  actions->addWidget(close_);
  identityAndActions->addLayout(actions);
  root->addLayout(identityAndActions);
  root->addWidget(PanelStyle::divider(this));

  auto* recent = new QVBoxLayout;
  recent->setContentsMargins(Layout::contentInset, Layout::contentInset, Layout::contentInset, Layout::contentInset);
  recent->setSpacing(Layout::tightSpacing);
  auto* heading = PanelStyle::plainLabel(PanelStyle::localized("Recent Projects", "Project library section heading"), this,
                                         Font::caption, PanelStyle::white(0.45));
  QFont semibold = heading->font();
  semibold.setWeight(QFont::DemiBold);
  heading->setFont(semibold);
  recent->addWidget(heading);

  // This and the scroll area take the same place with equal stretch; refresh() shows one and hides
  // the other.
  empty_ = PanelStyle::emptyState(
      this, "square.grid.2x2", PanelStyle::localized("No recent projects", "Project library empty state"),
      PanelStyle::localized("Save a project, or open one \u2014 it'll appear here.", "Project library empty-state hint"), 8,
      0.4);
  recent->addWidget(empty_, 1);

  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Shown only while the grid overflows; the column count keeps its room either way.
  scroll_->setVerticalScrollBar(new ProjectLibraryScrollBar(scroll_));
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The grid is placed by hand: a layout over every cell cost the first frame more than its rows.
  gridHost_ = new QWidget(scroll_);
  // The scroll area resizes this widget, and with no layout inside it the rows have to be placed
  // again from the event filter.
  gridHost_->installEventFilter(this);
  scroll_->setWidget(gridHost_);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { realizeVisibleCells(); });
  recent->addWidget(scroll_, 1);
  root->addLayout(recent, 1);

  subscriptions_.push_back(PanelStyle::refreshOnChange(*this, state_, [this] { refresh(); }));
  // The call is queued, so a dialog is opened or closed after the notification has returned. Using
  // this sheet as its context drops the call if the sheet is destroyed first.
  subscriptions_.push_back(shortcutHelp_.isOpen.subscribe([this](const bool&) {
    QMetaObject::invokeMethod(this, [this] { syncShortcutSheet(); }, Qt::QueuedConnection);
  }));
  // Runs last because it touches empty_, scroll_ and gridHost_, which must exist by then.
  refresh();
}

// Ends the callbacks before any member they use is destroyed.
ProjectLibraryView::~ProjectLibraryView() { subscriptions_.clear(); }

// The sheet's width is fixed, so the count does not change when the scroll bar appears. A grid of
// n columns has n - 1 gaps, hence the one gap added to the width: with 620 pixels, columns of at
// least 200 and gaps of 10, 630 / 210 gives 3. The floor of 1 protects the divisions by this
// count.
int ProjectLibraryView::columnCount() const {
  const int width = Layout::sheetWidth - 2 * Layout::contentInset - scroll_->verticalScrollBar()->sizeHint().width();
  return std::max(1, (width + Layout::gridSpacing) / (Layout::minimumColumnWidth + Layout::gridSpacing));
}

// Lists the rows created so far, in the order of the recents; cells not yet scrolled to are left
// out.
std::vector<RecentRow*> ProjectLibraryView::rows() const {
  std::vector<RecentRow*> out;
  for (const auto& id : order_)
    if (auto* row = cells_.at(id).row) out.push_back(row);
  return out;
}

void ProjectLibraryView::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  // Each show that the program itself causes gets a new number. Existing rows are told here, and
  // later ones receive it when they are created.
  ++probeGeneration_;
  for (auto& [id, cell] : cells_)
    if (cell.row) cell.row->setProbeGeneration(probeGeneration_);
  // The layout has given the viewport its height: the rows in view are made before the first
  // frame, the next grid row after it.
  realizeVisibleCells(0);
  QTimer::singleShot(0, this, [this] { realizeVisibleCells(); });
  // Help may have been opened while this sheet was hidden, when syncShortcutSheet() does not
  // create its window.
  syncShortcutSheet();
}

// A resize changes the column widths, and a layout request arrives when a row's size hint changes.
// The event is passed on, not consumed.
bool ProjectLibraryView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == gridHost_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
    placeCells();
  return QDialog::eventFilter(watched, event);
}

// Carries unchanged cells over with their widgets, so a refresh does not rebuild the grid. If A is
// unchanged, B edited and D removed, A keeps its row, B gets an empty cell, and the old rows of B
// and D are deleted.
void ProjectLibraryView::refresh() {
  const auto& recents = state_.recents();
  empty_->setVisible(recents.empty());
  scroll_->setVisible(!recents.empty());
  std::map<platform::UUID, Cell> kept;
  std::vector<platform::UUID> order;
  for (const RecentEntry& entry : recents) {
    // The first entry with a given id wins; a repeat would put one widget in two places.
    if (kept.contains(entry.id)) continue;
    order.push_back(entry.id);
    auto found = cells_.find(entry.id);
    if (found != cells_.end() && found->second.entry == entry) {
      kept.emplace(entry.id, found->second);
      // Taking the reused cell out leaves in cells_ just those whose widgets must go.
      cells_.erase(found);
      continue;
    }
    kept.emplace(entry.id, Cell{entry, nullptr});
  }
  for (auto& [id, cell] : cells_) {
    if (!cell.row) continue;
    // Hidden at once, because deleteLater() waits for the event loop and the row would stay
    // visible until then.
    cell.row->hide();
    cell.row->deleteLater();
  }
  cells_ = std::move(kept);
  order_ = std::move(order);
  placeCells();
  realizeVisibleCells();
}

// Returns the top of each grid row, then the height of the whole grid. Five entries in 2 columns
// make (5 + 1) / 2 = 3 rows; with rows 100 high and gaps of 10 the result is 8, 118, 228 and 336.
// With no entries it is the two margins, 16.
std::vector<int> ProjectLibraryView::gridRowTops() const {
  constexpr int margin = 8;
  const int columns = columnCount();
  const int gridRows = (static_cast<int>(order_.size()) + columns - 1) / columns;
  std::vector<int> tops;
  tops.reserve(static_cast<std::size_t>(gridRows) + 1);
  int top = margin;
  for (int r = 0; r < gridRows; ++r) {
    tops.push_back(top);
    // A cell without a widget counts as one card high, so the scroll range covers entries not yet
    // created. A taller widget raises its whole grid row.
    int height = ProjectCard::height();
    for (int c = 0; c < columns; ++c) {
      const auto i = static_cast<std::size_t>(r * columns + c);
      if (i >= order_.size()) break;
      if (const RecentRow* row = cells_.at(order_[i]).row) height = std::max(height, row->sizeHint().height());
    }
    top += height + (r + 1 < gridRows ? Layout::gridSpacing : 0);
  }
  // The end of the last grid row, with the bottom margin.
  tops.push_back(top + margin);
  return tops;
}

void ProjectLibraryView::placeCells() {
  const auto tops = gridRowTops();
  // Set only on a change: this also runs from the host's resize event, and a needless new minimum
  // could cause further layout work.
  if (gridHost_->minimumHeight() != tops.back()) gridHost_->setMinimumHeight(tops.back());
  const int columns = columnCount();
  const int width = gridHost_->width();
  for (std::size_t i = 0; i < order_.size(); ++i) {
    RecentRow* row = cells_.at(order_[i]).row;
    if (!row) continue;
    const int column = static_cast<int>(i) % columns;
    // Equal columns; the pixels left over go to the first ones, as a grid layout gives them.
    const int base = (width - (columns - 1) * Layout::gridSpacing) / columns;
    const int extra = (width - (columns - 1) * Layout::gridSpacing) % columns;
    const int left = column * (base + Layout::gridSpacing) + std::min(column, extra);
    row->setGeometry(left, tops[i / static_cast<std::size_t>(columns)], base + (column < extra ? 1 : 0),
                     row->sizeHint().height());
  }
}

// Creates the missing widgets from the top of the grid down to the last row in view, plus
// rowsAhead more. Scrolling away does not remove them; refresh() does that.
void ProjectLibraryView::realizeVisibleCells(int rowsAhead) {
  // Until the sheet is shown the viewport has no height: nothing is in view yet.
  if (!isVisible() || order_.empty()) return;
  const int columns = columnCount();
  const auto tops = gridRowTops();
  const int bottom = scroll_->verticalScrollBar()->value() + scroll_->viewport()->height();
  // The last entry of tops is the grid's end, not a row, so the loop stops before it. With tops 8,
  // 118, 228 and 336 and a bottom edge at 200, the last row in view is index 1.
  int lastRow = 0;
  while (lastRow + 1 < static_cast<int>(tops.size()) - 1 && tops[static_cast<std::size_t>(lastRow) + 1] < bottom) ++lastRow;
  lastRow += rowsAhead;
  bool made = false;
  for (std::size_t i = 0; i < order_.size(); ++i) {
    if (static_cast<int>(i) / columns > lastRow) break;
    Cell& cell = cells_[order_[i]];
    if (cell.row) continue;
    // Copied so that the row's callbacks do not refer to a cell that refresh() may replace.
    const RecentEntry entry = cell.entry;
    // The button keeps the value it was built from: activation resolves that entry again.
    cell.row = new RecentRow(entry, probeGeneration_, [this, entry] { activate(entry); },
                             [this, entry] { state_.removeRecent(entry); }, gridHost_);
    made = true;
  }
  if (!made) return;
  // Placed before being shown, so that a new row does not flash at the host's corner. Existing
  // rows move too, since a new one can be taller than the height assumed for it.
  placeCells();
  for (const auto& id : order_)
    if (auto* row = cells_[id].row; row && row->isHidden()) row->show();
}

// Closes the sheet on success. A failure that left no error changes nothing and keeps the sheet
// open.
void ProjectLibraryView::activate(const RecentEntry& entry) {
  if (state_.openRecent(entry)) {
    reject();
    return;
  }
  const auto& error = state_.lastError();
  if (!error) return;
  openError_ = error;
  // This sheet's alert shows it; the editor window's must not.
  state_.setLastError(std::nullopt);
  const QString title =
      QString::fromStdString(openError_->title.empty() ? L10n::tr("Error", {}, "Generic alert title") : openError_->title);
  if (alert_) alert_->close();
  auto* box = new QMessageBox(this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setTextFormat(Qt::PlainText);
  box->setWindowTitle(title);
  box->setText(title);
  box->setInformativeText(QString::fromStdString(openError_->message));
  box->addButton(PanelStyle::localized("OK", "Alert dismissal"), QMessageBox::AcceptRole);
  connect(box, &QMessageBox::finished, this, [this, box](int) {
    if (alert_ == box) openError_.reset();
  });
  alert_ = box;
  box->open();
}

void ProjectLibraryView::syncShortcutSheet() {
  // Reads the current value instead of taking one from the notification, so late or repeated calls
  // settle on the same result.
  const bool wanted = shortcutHelp_.isOpen.value() && isVisible();
  if (wanted && !shortcutSheet_) {
    shortcutSheet_ = new KeyboardShortcutsView(shortcutHelp_, this);
    shortcutSheet_->setAttribute(Qt::WA_DeleteOnClose);
    shortcutSheet_->setWindowModality(Qt::WindowModal);
    shortcutSheet_->open();
  } else if (!wanted && shortcutSheet_ && shortcutSheet_->isVisible() && !shortcutHelp_.isOpen.value()) {
    // Reached when help was switched off while its window was showing; hiding this sheet alone
    // does not lead here.
    shortcutSheet_->close();
  }
}

// Each way of closing the sheet comes through here, so the owner is told before the dialog hides.
void ProjectLibraryView::reject() {
  if (onClose_) onClose_();
  QDialog::reject();
}

}  // namespace tamrin
