/*
 * Shows a long list through a small, fixed pool of row widgets. The scroll bar's value is the
 * index of the first entry in view: a change of it sets first_ and rebinds the pool, and both
 * scrollTo and the wheel go through the bar to get there. setCount has to be called before
 * anything shows, and again when the entries change.
 */
#include "UI/Inspector/InspectorWindowedRows.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include "UI/Inspector/InspectorWidgets.h"

namespace tamrin {

InspectorWindowedRows::InspectorWindowedRows(std::size_t visibleRows, std::function<QWidget*(QWidget*)> makeRow,
                                             std::function<void(QWidget&, std::size_t)> bindRow, QWidget* parent)
    : QWidget(parent), visible_(std::max<std::size_t>(visibleRows, 1)), makeRow_(std::move(makeRow)),
      bindRow_(std::move(bindRow)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  column_ = new QVBoxLayout;
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(4);
  row->addLayout(column_, 1);
  bar_ = new QScrollBar(Qt::Vertical, this);
  bar_->setAccessibleName(InspectorWidgets::loc("Rows", "Inspector row list scroll bar"));
  row->addWidget(bar_);
  bar_->hide();
  connect(bar_, &QScrollBar::valueChanged, this, [this](int value) {
    first_ = static_cast<std::size_t>(std::max(value, 0));
    rebind();
  });
}

// Rows are made up to the window size and kept when the count falls. With 10 entries and 4 visible
// rows the last valid first entry is 6, so a position of 8 left from a longer list becomes 6.
void InspectorWindowedRows::setCount(std::size_t count) {
  count_ = count;
  const std::size_t shown = std::min(count_, visible_);
  while (rows_.size() < shown) {
    auto* widget = makeRow_(this);
    column_->addWidget(widget);
    rows_.push_back(widget);
  }
  const std::size_t lastFirst = count_ > shown ? count_ - shown : 0;
  first_ = std::min(first_, lastFirst);
  {
    // Blocked so that changing the range or value does not rebind halfway; the call at the end
    // does it once. The cap on the range keeps the cast within int.
    const QSignalBlocker blocker(bar_);
    bar_->setRange(0, static_cast<int>(std::min<std::size_t>(lastFirst, 1u << 30)));
    bar_->setPageStep(static_cast<int>(shown));
    bar_->setValue(static_cast<int>(first_));
  }
  bar_->setVisible(lastFirst > 0);
  rebind();
}

void InspectorWindowedRows::rebind() {
  const std::size_t shown = std::min(count_, visible_);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const bool used = i < shown;
    if (used) bindRow_(*rows_[i], first_ + i);
    // Asks for visibility relative to this widget, so the test also holds while the whole
    // inspector is hidden.
    if (rows_[i]->isVisibleTo(this) != used) rows_[i]->setVisible(used);
  }
}

QWidget* InspectorWindowedRows::rowFor(std::size_t index) const {
  if (index < first_ || index >= first_ + std::min(count_, visible_)) return nullptr;
  return rows_[index - first_];
}

void InspectorWindowedRows::scrollTo(std::size_t index) {
  if (rowFor(index)) return;
  // Moves as little as needed: an entry above the window becomes the first row, one below it the
  // last. With 4 rows and entry 9 the bar goes to 9 + 1 - 4 = 6, showing 6 to 9.
  bar_->setValue(static_cast<int>(index < first_ ? index : index + 1 - std::min(count_, visible_)));
}

void InspectorWindowedRows::wheelEvent(QWheelEvent* event) {
  if (!bar_->isVisible()) return QWidget::wheelEvent(event);
  const int steps = event->angleDelta().y() / 120;
  bar_->setValue(bar_->value() - steps);
  event->accept();
}

}  // namespace tamrin
