#include "UI/Timeline/TimelineOutline.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

#include <cmath>

namespace tamrin {

namespace {

// Rows per band: two antialiased edges make about six spans a row, and the engine keeps a fill of
// fewer than 96 spans on the calling thread.
constexpr double kBandRows = 12;

}  // namespace

void paintRoundedOutline(QPainter& painter, const QRectF& box, double radius, const QColor& color, double width,
                         const QRectF& clip) {
  const double half = width / 2;
  // A ring matches the stroke only where both of its edges keep their corner radius.
  const bool ringFits = radius >= half && box.width() > 2 * (radius + half) && box.height() > 2 * (radius + half);
  if (!ringFits) {
    QPen pen(color, width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    return;
  }
  QPainterPath ring;
  ring.setFillRule(Qt::OddEvenFill);
  ring.addRoundedRect(box.adjusted(-half, -half, half, half), radius + half, radius + half);
  ring.addRoundedRect(box.adjusted(half, half, -half, -half), radius - half, radius - half);
  fillInBands(painter, ring, color, clip, kBandRows);
}

void fillInBands(QPainter& painter, const QPainterPath& shape, const QColor& color, const QRectF& clip, double rows) {
  const QRectF bounds = shape.boundingRect() & clip;
  if (bounds.isEmpty()) return;
  if ((color.alpha() == 255 && painter.opacity() >= 1) || bounds.height() <= rows) {
    painter.fillPath(shape, color);
    return;
  }
  for (double top = std::floor(bounds.top()); top < bounds.bottom(); top += rows) {
    painter.setClipRect(QRectF(clip.left(), top, clip.width(), rows) & clip, Qt::ReplaceClip);
    painter.fillPath(shape, color);
  }
  painter.setClipRect(clip, Qt::ReplaceClip);
}

}  // namespace tamrin
