#include "UI/Inspector/InspectorTextLabel.h"

#include <QEvent>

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

}  // namespace tamrin
