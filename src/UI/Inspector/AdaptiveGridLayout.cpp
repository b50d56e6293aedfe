/*
 * Flows layout items into rows of equal cells, with arrange doing both the measuring and the
 * placing. heightForWidth runs it without placing, and setGeometry runs it again to move the
 * items, so both reach the same rows for the same width. The layout owns its items by raw pointer
 * until takeAt hands one to the caller; the destructor deletes the rest.
 */
#include "UI/Inspector/AdaptiveGridLayout.h"

#include <QWidget>

#include <algorithm>

namespace tamrin {

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumnWidth, int columnSpacing, int rowSpacing)
    : minimumColumnWidth_(std::max(1, minimumColumnWidth)), columnSpacing_(columnSpacing), rowSpacing_(rowSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::~AdaptiveGridLayout() {
  for (auto* item : items_) delete item;
}

int AdaptiveGridLayout::columnCount(int width) const {
  // One spacing is added to the width because n columns need only n - 1 gaps: minimum 100, spacing
  // 10 and width 320 give 330 / 110 = 3.
  return std::max(1, (width + columnSpacing_) / (minimumColumnWidth_ + columnSpacing_));
}

void AdaptiveGridLayout::addItem(QLayoutItem* item) {
  items_.push_back(item);
  invalidate();
}

QLayoutItem* AdaptiveGridLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* AdaptiveGridLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  invalidate();
  return item;
}

int AdaptiveGridLayout::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  return arrange(QRect(0, 0, width, 0).marginsRemoved(margins), false) + margins.top() + margins.bottom();
}

QSize AdaptiveGridLayout::minimumSize() const {
  const QMargins margins = contentsMargins();
  const int width = minimumColumnWidth_ + margins.left() + margins.right();
  return {width, heightForWidth(width)};
}

QSize AdaptiveGridLayout::sizeHint() const { return minimumSize(); }

void AdaptiveGridLayout::setGeometry(const QRect& rect) {
  // The base class stores the rectangle that geometry() reports.
  QLayout::setGeometry(rect);
  arrange(rect.marginsRemoved(contentsMargins()), true);
}

int AdaptiveGridLayout::arrange(const QRect& rect, bool place) const {
  std::vector<QLayoutItem*> shown;
  for (auto* item : items_)
    if (!item->isEmpty()) shown.push_back(item);
  if (shown.empty()) return 0;
  const int columns = columnCount(rect.width());
  // Whole-pixel division can leave a remainder, which centring shares out: width 322 gives three
  // cells of 100, a row of 320 and a left offset of 1. In a rectangle narrower than the minimum,
  // the single cell keeps its minimum width and runs over the right edge.
  const int cellWidth = std::max(minimumColumnWidth_, (rect.width() - columnSpacing_ * (columns - 1)) / columns);
  const int rowWidth = cellWidth * columns + columnSpacing_ * (columns - 1);
  const int left = rect.left() + std::max(0, (rect.width() - rowWidth) / 2);
  int y = rect.top();
  for (std::size_t first = 0; first < shown.size(); first += static_cast<std::size_t>(columns)) {
    const std::size_t end = std::min(shown.size(), first + static_cast<std::size_t>(columns));
    int rowHeight = 0;
    for (std::size_t i = first; i < end; ++i) rowHeight = std::max(rowHeight, shown[i]->sizeHint().height());
    if (place) {
      for (std::size_t i = first; i < end; ++i) {
        const int column = static_cast<int>(i - first);
        shown[i]->setGeometry(QRect(left + column * (cellWidth + columnSpacing_), y, cellWidth, rowHeight));
      }
    }
    // The row spacing goes between rows only, never below the last one.
    y += rowHeight + (end < shown.size() ? rowSpacing_ : 0);
  }
  return y - rect.top();
}

}  // namespace tamrin
