#pragma once

#include <QLabel>
#include <QMargins>

#include <array>

namespace tamrin {

// A label that remembers its wrapped height per width. Layouts ask a wrapping label for its
// height at the same width many times in one pass (Qt's layout items do not cache the minimum),
// and each answer lays the text out anew. One pass of the panel asks a label at up to five
// widths, so a memory of fewer would lay every label out again on each pass.
class InspectorTextLabel : public QLabel {
 public:
  explicit InspectorTextLabel(QWidget* parent = nullptr) : QLabel(parent) {}

  int heightForWidth(int width) const override;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  struct Entry {
    int width = -1;
    int height = 0;
    QString text;
    QMargins margins;
    Qt::Alignment alignment;
    int margin = 0;
    int indent = 0;
    bool wordWrap = false;
    Qt::TextFormat format = Qt::AutoText;
  };
  mutable std::array<Entry, 8> cache_;
  mutable std::size_t next_ = 0;
};

}  // namespace tamrin
