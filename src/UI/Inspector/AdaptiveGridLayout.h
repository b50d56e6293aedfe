#pragma once

#include <QLayout>

#include <vector>

namespace tamrin {

// Rows of equal cells: as many columns of at least `minimumColumnWidth` as the width holds
// (never fewer than one), sharing the width; re-flowed whenever the width changes. Each row is
// as tall as its tallest cell, and the whole centred. Its height follows its width.
class AdaptiveGridLayout final : public QLayout {
 public:
  AdaptiveGridLayout(int minimumColumnWidth, int columnSpacing, int rowSpacing);
  ~AdaptiveGridLayout() override;

  int columnCount(int width) const;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Lays the cells out in `rect` (only measures when `place` is false); returns the height used.
  int arrange(const QRect& rect, bool place) const;

  std::vector<QLayoutItem*> items_;
  int minimumColumnWidth_;
  int columnSpacing_;
  int rowSpacing_;
};

}  // namespace tamrin
