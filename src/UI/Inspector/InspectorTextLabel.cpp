/*
 * Caches the two costly answers of a text label: its wrapped height and its painted picture.
 * Heights sit in a small ring keyed by the width and the label's own settings, and changeEvent
 * empties it for changes the key doesn't hold. Painting compares a snapshot of the label's look
 * with the one last drawn, redraws the picture on a difference, then copies it to the widget.
 * Labels that are more than simple plain text fall through to QLabel.
 */
#include "UI/Inspector/InspectorTextLabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace tamrin {

int InspectorTextLabel::heightForWidth(int width) const {
  if (!wordWrap() || !pixmap().isNull()) return QLabel::heightForWidth(width);
  const QString current = text();
  const QMargins margins = contentsMargins();
  // The key covers what the label can compare cheaply; font, style and layout direction are
  // absent, so a change of those must clear the cache instead.
  const auto matches = [&](const Entry& e) {
    return e.width == width && e.wordWrap == wordWrap() && e.alignment == alignment() && e.margin == margin() &&
           e.indent == indent() && e.format == textFormat() && e.margins == margins && e.text == current;
  };
  for (const auto& entry : cache_)
    if (matches(entry)) return entry.height;
  Entry entry{width, QLabel::heightForWidth(width), current, margins, alignment(), margin(), indent(), wordWrap(),
              textFormat()};
  const int height = entry.height;
  // Overwrites slots in turn, so the ninth distinct miss replaces the first entry.
  cache_[next_] = std::move(entry);
  next_ = (next_ + 1) % cache_.size();
  return height;
}

void InspectorTextLabel::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
      // Emptied slots carry width -1, which no real width matches, so next_ can stay where it is.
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

QRect InspectorTextLabel::textRect(Qt::Alignment align) const {
  QRect r = contentsRect();
  r.adjust(margin(), margin(), -margin(), -margin());
  int inset = indent();
  // A negative indent means automatic: half the width of an x less the margin, and only for a
  // framed label.
  if (inset < 0 && frameWidth()) inset = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin();
  if (inset > 0) {
    if (align & Qt::AlignLeft) r.setLeft(r.left() + inset);
    if (align & Qt::AlignRight) r.setRight(r.right() - inset);
    if (align & Qt::AlignTop) r.setTop(r.top() + inset);
    if (align & Qt::AlignBottom) r.setBottom(r.bottom() - inset);
  }
  return r;
}

void InspectorTextLabel::paintEvent(QPaintEvent* event) {
  // Rich text, links, selectable text, mnemonics, frames, pictures and style sheets paint as a
  // label does.
  if (textFormat() != Qt::PlainText || textInteractionFlags() != Qt::NoTextInteraction ||
      frameShape() != QFrame::NoFrame || !pixmap().isNull() || buddy() || !styleSheet().isEmpty() ||
      style()->inherits("QStyleSheetStyle") || width() <= 0 || height() <= 0)
    return QLabel::paintEvent(event);
  const Look now = look();
  if (!drawnLook_ || !(*drawnLook_ == now)) {
    // The text is drawn straight into the picture, as a plain label draws it: a widget may not
    // render itself while it paints (the window's own paint would then draw nothing).
    QPixmap image((QSizeF(size()) * now.ratio).toSize());
    image.setDevicePixelRatio(now.ratio);
    // A new pixmap holds undefined pixels, and the parent's background must show around the
    // glyphs.
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      painter.setFont(font());
      QStyleOption option;
      option.initFrom(this);
      const QString current = text();
      // The direction comes from the text itself, not from the widget's layout direction.
      const Qt::LayoutDirection direction = current.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
      Qt::Alignment align = QStyle::visualAlignment(direction, alignment());
      if (wordWrap()) align |= Qt::Alignment(Qt::TextWordWrap);
      const int flags = int(align) | (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
      style()->drawItemText(&painter, textRect(align), flags, option.palette, isEnabled(), current, foregroundRole());
    }
    drawn_ = std::move(image);
    drawnLook_ = now;
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, drawn_);
}

}  // namespace tamrin
