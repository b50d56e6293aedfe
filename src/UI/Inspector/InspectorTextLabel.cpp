#include "UI/Inspector/InspectorTextLabel.h"

#include <QEvent>
#include <QPainter>

namespace tamrin {

int InspectorTextLabel::heightForWidth(int width) const {
  if (!wordWrap() || !pixmap().isNull()) return QLabel::heightForWidth(width);
  const QString current = text();
  const QMargins margins = contentsMargins();
  const auto matches = [&](const Entry& e) {
    return e.width == width && e.wordWrap == wordWrap() && e.alignment == alignment() && e.margin == margin() &&
           e.indent == indent() && e.format == textFormat() && e.margins == margins && e.text == current;
  };
  for (const auto& entry : cache_)
    if (matches(entry)) return entry.height;
  Entry entry{width, QLabel::heightForWidth(width), current, margins, alignment(), margin(), indent(), wordWrap(),
              textFormat()};
  const int height = entry.height;
  cache_[next_] = std::move(entry);
  next_ = (next_ + 1) % cache_.size();
  return height;
}

void InspectorTextLabel::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
      cache_ = {};
      break;
    default:
      break;
  }
  QLabel::changeEvent(event);
}

InspectorTextLabel::Look InspectorTextLabel::look() const {
  return {size(),          devicePixelRatioF(), text(),    styleSheet(), font(),      palette().cacheKey(),
          isEnabled(),     isActiveWindow(),    alignment(), wordWrap(), margin(),    indent(),
          contentsMargins(), layoutDirection()};
}

void InspectorTextLabel::paintEvent(QPaintEvent* event) {
  // Rich text, links, selectable text, frames and pictures paint as a label does.
  if (drawing_ || textFormat() != Qt::PlainText || textInteractionFlags() != Qt::NoTextInteraction ||
      frameShape() != QFrame::NoFrame || !pixmap().isNull() || width() <= 0 || height() <= 0)
    return QLabel::paintEvent(event);
  const Look now = look();
  if (!drawnLook_ || !(*drawnLook_ == now)) {
    QPixmap image((QSizeF(size()) * now.ratio).toSize());
    image.setDevicePixelRatio(now.ratio);
    image.fill(Qt::transparent);
    drawing_ = true;
    render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    drawing_ = false;
    drawn_ = std::move(image);
    drawnLook_ = now;
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, drawn_);
}

}  // namespace tamrin
