#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QPixmap>

#include <array>
#include <optional>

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
  // Plain text is drawn once per look (size, text, font, palette, state) and then copied: the
  // panel repaints its whole column on each step, and shaping every label's text anew costs
  // more than the rest of the paint.
  void paintEvent(QPaintEvent* event) override;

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

  struct Look {
    QSize size;
    qreal ratio = 0;
    QString text;
    QString styleSheet;
    QFont font;
    qint64 palette = 0;
    bool enabled = false;
    bool active = false;
    Qt::Alignment alignment;
    bool wordWrap = false;
    int margin = 0;
    int indent = 0;
    QMargins margins;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    bool operator==(const Look&) const = default;
  };
  Look look() const;
  // Where a plain label lays its text out: the contents less the margin and the indent.
  QRect textRect(Qt::Alignment align) const;
  std::optional<Look> drawnLook_;
  QPixmap drawn_;
};

}  // namespace tamrin
