/*
 * Shows the template gallery as a dialog with two pages: a filterable grid of cards and the detail
 * page of the chosen template. Filter input goes to the controller, and refresh() then reads the
 * controller back into the segments, the text field and the cards, so the controller stays the
 * single source of what is listed. Cards come from a pool that only grows, and their content from
 * a cache that follows the catalogue. Opening a card copies its template into selected_, and
 * showDetail() brings the visible page in line with that value. Closing and a successful apply
 * both end in reject().
 */
#include "UI/Galleries/TrendCutGalleryView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

#include "Editor/TrendCutGalleryController.h"
#include "Editor/ViziState.h"
#include "Engine/DisplayNames/L10nDisplayNames.h"
#include "Platform/Concurrency/Clock.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Galleries/TrendCutCard.h"
#include "UI/Galleries/TrendCutDetailView.h"
#include "UI/Galleries/TrendCutGalleryA11y.h"
#include "UI/Panels/PanelStyle.h"

namespace tamrin {
namespace {

using PanelStyle::Font;
using PanelStyle::localized;
using PanelStyle::white;

// Seconds between the Unix epoch and 2001-01-01 UTC, the zero point of the template dates.
constexpr double kUnixOfReferenceDate = 978307200.0;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Takes the clock's time as counted from the Unix epoch: 978307260 there becomes 60 here.
double secondsSinceReferenceDate(const platform::Clock& clock) {
  return std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count() - kUnixOfReferenceDate;
}

// A null symbol gives a button with text only, as used for Close.
QPushButton* headerButton(QWidget* parent, const QString& text, const char* symbol) {
  auto* button = new QPushButton(text, parent);
  if (symbol) button->setIcon(chromeSymbol(QString::fromLatin1(symbol)));
  // Return belongs to the detail page's apply button.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// --- Card button -------------------------------------------------------------------------------

TrendCutGalleryView::CardButton::CardButton(QWidget* parent) : QAbstractButton(parent) {
  // Lets the card be reached with the Tab key as well as by clicking; the ring in paintEvent shows
  // where the focus is.
  setFocusPolicy(Qt::StrongFocus);
  card_ = new TrendCutCard(this);
}

// Draws nothing but the focus ring, since the card is a child widget that paints itself. The pen
// is 2 wide and centred on its path, so the inset of 1 keeps the whole stroke inside the button.
void TrendCutGalleryView::CardButton::paintEvent(QPaintEvent*) {
  if (!hasFocus()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
  painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}

void TrendCutGalleryView::CardButton::resizeEvent(QResizeEvent* event) {
  // No layout manages the card, so it has to be given the button's full size here.
  card_->setGeometry(QRect(QPoint(0, 0), event->size()));
}

// --- Sheet -------------------------------------------------------------------------------------

TrendCutGalleryView::TrendCutGalleryView(ViziState& state, std::function<void()> onClose, QWidget* parent,
                                         const platform::Clock* clock)
    : QDialog(parent),
      state_(state),
      gallery_(state.trendCut),
      onClose_(std::move(onClose)),
      now_(secondsSinceReferenceDate(clock ? *clock : platform::Clock::system())) {
  setObjectName(QStringLiteral("trendCutGallery"));
  setWindowTitle(localized("Trend Cuts", "Trend cut gallery title"));
  setFixedSize(sheetWidth, sheetHeight);
  PanelStyle::fillBackground(*this, PanelStyle::grey(0.1));
  PanelStyle::setForeground(*this, white(1));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildHeader());
  column->addWidget(PanelStyle::divider(this));

  pages_ = new QStackedWidget(this);
  gridPage_ = new QWidget(pages_);
  auto* gridColumn = new QVBoxLayout(gridPage_);
  gridColumn->setContentsMargins(0, 0, 0, 0);
  gridColumn->setSpacing(0);
  // gridPage_ must exist by now, because buildFilterBar uses it as the parent of the bar.
  gridColumn->addWidget(buildFilterBar());

  gridOrEmpty_ = new QStackedWidget(gridPage_);
  scroll_ = new QScrollArea(gridOrEmpty_);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With the bar always present, the height set by layoutGrid cannot make it appear or vanish.
  // Otherwise that could change the width of the grid and set off another layout.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->viewport()->setAutoFillBackground(false);
  grid_ = new QWidget(scroll_);
  grid_->setObjectName(QStringLiteral("trendCutGrid"));
  grid_->installEventFilter(this);
  scroll_->setWidget(grid_);
  gridOrEmpty_->addWidget(scroll_);

  empty_ = new QWidget(gridOrEmpty_);
  empty_->setObjectName(QStringLiteral("trendCutEmptyState"));
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->setSpacing(10);
  emptyColumn->addStretch(1);
  auto* flame = PanelStyle::symbolMark(empty_, QStringLiteral("flame"), 40, white(0.3));
  flame->setAlignment(Qt::AlignHCenter);
  emptyColumn->addWidget(flame);
  auto* nothing = PanelStyle::plainLabel(localized("No trend cuts match your filter.", "Trend cut gallery empty state"),
                                         empty_, Font::body, white(0.55));
  nothing->setAlignment(Qt::AlignHCenter);
  emptyColumn->addWidget(nothing);
  emptyColumn->addStretch(1);
  gridOrEmpty_->addWidget(empty_);
  gridColumn->addWidget(gridOrEmpty_, 1);
  pages_->addWidget(gridPage_);
  column->addWidget(pages_, 1);

  // Registered after the widgets are built, because refresh() uses the segments, the filter field,
  // the pool's parent and both stacked pages.
  subscriptions_.push_back(PanelStyle::refreshOnChange(*this, gallery_, [this] { refresh(); }));
  // Only whether there is something to apply to matters to the open page.
  subscriptions_.push_back(PanelStyle::refreshOnChange(*this, state_, [this] {
    // The page is rebuilt only when the answer flips: the first imported clip enables its button,
    // while a second clip leaves the page alone.
    if (selected_ && hasClips() != hadClips_) showDetail();
  }));
  // Fills the sheet for the first time; up to here there are no segments and no cards.
  refresh();
}

TrendCutGalleryView::~TrendCutGalleryView() = default;

QWidget* TrendCutGalleryView::buildHeader() {
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(16, 16, 16, 16);
  back_ = headerButton(header, localized("Back", "Trend cut gallery navigation"), "chevron.left");
  // Hidden while the grid is showing; showDetail() switches it along with the pages.
  back_->setVisible(false);
  connect(back_, &QPushButton::clicked, this, [this] { back(); });
  row->addWidget(back_);
  row->addWidget(PanelStyle::plainLabel(localized("Trend Cuts", "Trend cut gallery title"), header, Font::title3, white(1), true));
  row->addStretch(1);
  close_ = headerButton(header, localized("Close", "Project library action"), nullptr);
  // Goes through reject(), as the Escape key does in a QDialog, so both ways of closing run
  // onClose_.
  connect(close_, &QPushButton::clicked, this, [this] { reject(); });
  row->addWidget(close_);
  return header;
}

// Button ids carry the choice of category: 0 stands for "All" and n for categoryIDs_[n - 1].
// rebuildCategories() hands out the ids by the same rule, so the two must change together.
QWidget* TrendCutGalleryView::buildFilterBar() {
  auto* bar = new QWidget(gridPage_);
  auto* column = new QVBoxLayout(bar);
  column->setContentsMargins(16, 10, 16, 10);
  column->setSpacing(8);
  categoryRow_ = new QWidget(bar);
  categoryRow_->setAccessibleName(localized("Category", "Trend cut category filter"));
  auto* segments = new QHBoxLayout(categoryRow_);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(0);
  categories_ = new QButtonGroup(this);
  categories_->setExclusive(true);
  // idClicked reports clicks and not setChecked(), so rebuildCategories() can mark a segment
  // without writing the choice back to the controller.
  connect(categories_, &QButtonGroup::idClicked, this, [this](int id) {
    if (id <= 0) {
      gallery_.setSelectedCategory(std::nullopt);
    } else if (static_cast<std::size_t>(id) <= categoryIDs_.size()) {
      gallery_.setSelectedCategory(TrendCutCategory(categoryIDs_[static_cast<std::size_t>(id) - 1]));
    }
  });
  column->addWidget(categoryRow_);
  filter_ = new QLineEdit(bar);
  filter_->setObjectName(QStringLiteral("trendCutFilter"));
  filter_->setPlaceholderText(localized("Filter by name or tag", "Trend cut text filter placeholder"));
  filter_->setClearButtonEnabled(true);
  connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // refresh() also sets this field, which emits textChanged. The comparison stops that echo from
    // going back to the controller as a new filter.
    if (text.toStdString() != gallery_.filterText.value()) gallery_.setFilterText(text.toStdString());
  });
  column->addWidget(filter_);
  return bar;
}

// Works in two steps: the segments are recreated only if the list of categories has changed, then
// the checked segment is matched to the controller's choice on every call.
void TrendCutGalleryView::rebuildCategories() {
  std::vector<std::string> ids;
  for (const auto& category : gallery_.availableCategories()) ids.push_back(category.rawValue);
  // The second condition covers the first call with no categories: both lists are empty and equal,
  // yet the "All" segment still has to be made.
  if (ids != categoryIDs_ || categories_->buttons().isEmpty()) {
    categoryIDs_ = std::move(ids);
    for (QAbstractButton* button : categories_->buttons()) {
      categories_->removeButton(button);
      delete button;
    }
    // Empties the row of leftover items before the new segments go in; deleting a layout item does
    // not delete a widget. The cast relies on buildFilterBar having given this row a QHBoxLayout.
    auto* segments = static_cast<QHBoxLayout*>(categoryRow_->layout());
    while (QLayoutItem* item = segments->takeAt(0)) delete item;
    auto segment = [&](const QString& title, int id) {
      auto* button = new ChromeSegmentButton(title, categoryRow_);
      button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      categories_->addButton(button, id);
      segments->addWidget(button);
    };
    segment(localized("All", "Create Vizi clip selection"), 0);
    for (std::size_t i = 0; i < categoryIDs_.size(); ++i) {
      segment(qs(L10nDisplayNames::trendCutCategoryName(TrendCutCategory(categoryIDs_[i]))), static_cast<int>(i) + 1);
    }
  }
  // Starts at the id of "All", which holds when no category is chosen. With ids "a" and "b" and
  // "b" chosen, the index is 1 and the id 2.
  int checked = 0;
  if (const auto& chosen = gallery_.selectedCategory.value()) {
    const auto found = std::find(categoryIDs_.begin(), categoryIDs_.end(), chosen->rawValue);
    // A category no template has any more checks nothing; the filter still applies.
    checked = found == categoryIDs_.end() ? -1 : static_cast<int>(found - categoryIDs_.begin()) + 1;
  }
  if (QAbstractButton* button = categories_->button(checked)) {
    button->setChecked(true);
  } else if (QAbstractButton* current = categories_->checkedButton()) {
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // for that one call and restored at once.
    categories_->setExclusive(false);
    current->setChecked(false);
    categories_->setExclusive(true);
  }
}

// Walks the ids upwards from 0 and stops at the first one missing, which works because
// rebuildCategories() assigns them without gaps.
std::vector<QAbstractButton*> TrendCutGalleryView::categoryButtons() const {
  std::vector<QAbstractButton*> buttons;
  for (int id = 0; QAbstractButton* button = categories_->button(id); ++id) buttons.push_back(button);
  return buttons;
}

// The first video track alone decides: if it is empty the answer is false, whatever later tracks
// hold. A project without a video track also gives false.
bool TrendCutGalleryView::hasClips() const {
  for (const VideoTrack& track : state_.project().tracks)
    if (track.kind == VideoTrack::Kind::video) return !track.clips.empty();
  return false;
}

// The pool can be longer than the list after filtering, so only its leading part is returned.
// refresh() makes sure the pool is never shorter than listed_.
std::vector<TrendCutGalleryView::CardButton*> TrendCutGalleryView::cards() const {
  return {pool_.begin(), pool_.begin() + static_cast<std::ptrdiff_t>(listed_.size())};
}

// Brings every part of the grid page in line with the controller: segments, filter text, listed
// templates, card contents, and finally the layout. It leaves an open detail page as it is.
void TrendCutGalleryView::refresh() {
  rebuildCategories();
  const QString text = qs(gallery_.filterText.value());
  // setText() moves the cursor to the end, so writing an unchanged text back would disturb someone
  // typing in the middle.
  if (filter_->text() != text) filter_->setText(text);
  listed_ = gallery_.filteredTemplates();
  // Buttons are never removed, only hidden, so each keeps its position for good. A click opens
  // whatever listed_ holds at that position at that moment.
  while (pool_.size() < listed_.size()) {
    auto* button = new CardButton(grid_);
    button->position = pool_.size();
    connect(button, &QAbstractButton::clicked, this, [this, button] { open(button->position); });
    pool_.push_back(button);
  }
  const auto& all = gallery_.templates.value();
  // shown_ runs parallel to the catalogue, one entry per template. A changed catalogue empties all
  // entries, because the old indices may no longer match.
  if (all != shownFor_) {
    shownFor_ = all;
    shown_.assign(all.size(), std::nullopt);
  }
  // The filtered list keeps the catalogue's order: each item is found by walking forward.
  std::size_t source = 0;
  // For a catalogue A, B, C filtered to A, C, the first card takes entry 0 and the second skips B
  // and takes entry 2. Stepping past each entry used gives two equal templates an entry each.
  for (std::size_t i = 0; i < pool_.size(); ++i) {
    CardButton* button = pool_[i];
    if (i >= listed_.size()) {
      button->hide();
      continue;
    }
    const TrendCutTemplate& trendCut = listed_[i];
    while (source < all.size() && !(all[source] == trendCut)) ++source;
    // Stands in for the cache when a template is not found in the catalogue; its content is then
    // made anew on each refresh.
    std::optional<Shown> made;
    std::optional<Shown>& cached = source < all.size() ? shown_[source++] : made;
    // Entries are filled on first listing, so templates hidden by the filter cost nothing until
    // they appear.
    if (!cached) {
      cached = Shown{TrendCutCard::content(trendCut, TrendCutGalleryController::expiryState(trendCut, now_),
                                           TrendCutGalleryController::audioBadge(trendCut.audio, now_)),
                     qs(TrendCutGalleryA11y::label(trendCut, now_))};
    }
    button->card().setContent(cached->content);
    if (button->accessibleName() != cached->spoken) button->setAccessibleName(cached->spoken);
    button->show();
  }
  gridOrEmpty_->setCurrentWidget(listed_.empty() ? empty_ : static_cast<QWidget*>(scroll_));
  // Has to follow the loop above, as the layout reads the heights of the cards with their new
  // content.
  layoutGrid();
}

// Fits as many columns as the minimum width allows and shares out the rest. A grid 620 wide leaves
// 588 between the margins, and 604 / 196 gives 3 columns of (588 - 32) / 3 = 185, starting at 16,
// 217 and 418.
void TrendCutGalleryView::layoutGrid() {
  const int available = grid_->width() - 2 * gridSpacing;
  // n columns have only n - 1 gaps, so one gap is added to the width before dividing by column
  // plus gap. The lower limit of 1 avoids a division by zero below when the grid is still very
  // narrow.
  const int columns = std::max(1, (available + gridSpacing) / (minimumColumnWidth + gridSpacing));
  const int cellWidth = std::max(minimumColumnWidth, (available - gridSpacing * (columns - 1)) / columns);
  int y = gridSpacing;
  for (std::size_t start = 0; start < listed_.size(); start += static_cast<std::size_t>(columns)) {
    const std::size_t end = std::min(listed_.size(), start + static_cast<std::size_t>(columns));
    int rowHeight = 0;
    // The tallest card sets the distance to the next row, while each card keeps its own height:
    // with heights 150 and 170, the next row starts 186 further down.
    for (std::size_t i = start; i < end; ++i) rowHeight = std::max(rowHeight, pool_[i]->card().contentHeight());
    for (std::size_t i = start; i < end; ++i) {
      const int column = static_cast<int>(i - start);
      pool_[i]->setGeometry(gridSpacing + column * (cellWidth + gridSpacing), y, cellWidth,
                            pool_[i]->card().contentHeight());
    }
    y += rowHeight + gridSpacing;
  }
  // y already includes the gap below the last row. The minimum height is what makes the scroll
  // area scroll.
  grid_->setMinimumHeight(listed_.empty() ? 0 : y);
}

bool TrendCutGalleryView::eventFilter(QObject* watched, QEvent* event) {
  // Height changes are ignored, since layoutGrid itself causes them and the columns depend on the
  // width alone. The event is passed on in either case.
  if (watched == grid_ && event->type() == QEvent::Resize &&
      static_cast<QResizeEvent*>(event)->oldSize().width() != grid_->width()) {
    layoutGrid();
  }
  return QDialog::eventFilter(watched, event);
}

void TrendCutGalleryView::open(std::size_t position) {
  // Covers a position that is no longer listed, for instance after the filter has shortened the
  // list.
  if (position >= listed_.size()) return;
  // Stored as a copy, so the open page does not depend on later changes to listed_.
  selected_ = listed_[position];
  showDetail();
}

// Makes the visible page match selected_: the old detail page is always dropped, then either the
// grid returns or a new page is built. Called again with the same selection, it serves as a
// rebuild.
void TrendCutGalleryView::showDetail() {
  if (detail_) {
    pages_->removeWidget(detail_);
    // Deletion waits for the event loop, so a page that is still handling an event is not
    // destroyed in the middle of it.
    detail_->deleteLater();
    detail_ = nullptr;
  }
  if (!selected_) {
    pages_->setCurrentWidget(gridPage_);
    back_->setVisible(false);
    return;
  }
  // Remembers what the page was built with; the state listener compares against this to decide on
  // a rebuild.
  hadClips_ = hasClips();
  detail_ = new TrendCutDetailView(*selected_, now_, hadClips_, [this] { apply(); }, pages_);
  pages_->addWidget(detail_);
  pages_->setCurrentWidget(detail_);
  back_->setVisible(true);
  detail_->applyButton().setFocus();
}

void TrendCutGalleryView::back() {
  // The cleared selection is what sends showDetail() back to the grid. The filters are not
  // touched.
  selected_.reset();
  showDetail();
}

// Runs as the callback of the detail page's button.
void TrendCutGalleryView::apply() {
  if (!selected_) return;
  // A refusal leaves the sheet on the page; the controller has said why in the status line.
  if (gallery_.apply(*selected_)) reject();
}

// The common exit for Close, Escape and a successful apply. onClose_ runs before the dialog itself
// is closed, and may be empty.
void TrendCutGalleryView::reject() {
  if (onClose_) onClose_();
  QDialog::reject();
}

}  // namespace tamrin
