#pragma once

#include <QWidget>

#include <cstddef>
#include <functional>
#include <vector>

class QScrollBar;
class QVBoxLayout;

namespace tamrin {

// A list of rows of which only the ones in view exist: a few row widgets are made once and bound
// to whichever entries the scroll position shows, so a document with thousands of entries opens
// as fast as one with a few.
class InspectorWindowedRows : public QWidget {
 public:
  InspectorWindowedRows(std::size_t visibleRows, std::function<QWidget*(QWidget* parent)> makeRow,
                        std::function<void(QWidget& row, std::size_t index)> bindRow, QWidget* parent);

  // Rebinds every shown row; keeps the scroll position where it can.
  void setCount(std::size_t count);
  std::size_t count() const { return count_; }
  std::size_t firstShown() const { return first_; }
  // The row widget showing entry `index`, when it is in view.
  QWidget* rowFor(std::size_t index) const;
  void scrollTo(std::size_t index);
  const std::vector<QWidget*>& rows() const { return rows_; }

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  void rebind();

  std::size_t visible_;
  std::function<QWidget*(QWidget*)> makeRow_;
  std::function<void(QWidget&, std::size_t)> bindRow_;
  std::vector<QWidget*> rows_;
  QVBoxLayout* column_;
  QScrollBar* bar_;
  std::size_t count_ = 0;
  std::size_t first_ = 0;
};

}  // namespace tamrin
