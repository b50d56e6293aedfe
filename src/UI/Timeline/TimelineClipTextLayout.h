#pragma once

#include <QFont>
#include <QStaticText>
#include <QString>

#include <cstdint>
#include <map>
#include <utility>

class QPainter;
class QRectF;

namespace tamrin {

// Block names laid out once: a name's elided form is kept per quarter point of width and drawn as
// static text, so a zoom step that changes every block's width shapes only names it has not
// seen at that width. Plain text only. GUI thread only.
class TimelineClipTextLayout {
 public:
  explicit TimelineClipTextLayout(QFont font);

  const QFont& font() const { return font_; }
  double lineHeight() const { return lineHeight_; }
  // `name` elided on the right to fit `box`, left-aligned and centred vertically; nothing when the
  // box has no width.
  void draw(QPainter& painter, const QRectF& box, const QString& name);
  // The text `draw` shows for a width.
  QString elided(const QString& name, double width);

 private:
  const QStaticText& layout(const QString& name, double width);

  QFont font_;
  double lineHeight_ = 0;
  std::map<std::pair<QString, std::int64_t>, QStaticText> laidOut_;
};

}  // namespace tamrin
