/*
 * Renders a tinted symbol once for each combination of name, colour and rounded size, then draws
 * the stored image again on later calls.
 */
#include "UI/Timeline/TimelineGlyphs.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <map>
#include <tuple>

#include "UI/DesignSystem/Chrome.h"

namespace tamrin {

void paintCachedSymbol(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
  static std::map<std::tuple<QString, QRgb, int, int>, QImage> glyphs;
  // Rounding up leaves room for a fractional size: a width of 12.2 gets a 13 pixel image, drawn
  // unscaled.
  const int width = static_cast<int>(std::ceil(rect.width()));
  const int height = static_cast<int>(std::ceil(rect.height()));
  if (width <= 0 || height <= 0) return;
  auto& glyph = glyphs[{name, color.rgba(), width, height}];
  if (glyph.isNull()) {
    glyph = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    QPainter tint(&glyph);
    paintChromeSymbol(tint, QRectF(0, 0, width, height), name, color);
  }
  painter.drawImage(rect.topLeft(), glyph);
}

}  // namespace tamrin
