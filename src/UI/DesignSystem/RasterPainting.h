#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRegion>

#include <algorithm>

namespace tamrin {

// Qt's raster engine blits images and fills quickly only under a rectangular clip: under a
// region of several rectangles it takes a per-pixel path, several times slower over the same
// pixels. A paint of such a region is therefore made once per rectangle, each clipped to it;
// `paint` receives the rectangle it is drawing (widget coordinates).
template <class Paint>
void paintExposed(QPainter& painter, const QRegion& exposed, Paint&& paint) {
  if (exposed.rectCount() <= 1) {
    paint(exposed.boundingRect());
    return;
  }
  for (const QRect& part : exposed) {
    painter.save();
    painter.setClipRect(part);
    paint(part);
    painter.restore();
  }
}

// A translucent colour laid over rectangles. The raster engine's translucent solid fill pays a
// fixed cost per scanline, so a tall narrow band costs as much as the whole picture; blending a
// premultiplied tile of the colour costs only its pixels.
class TranslucentFill {
 public:
  explicit TranslucentFill(const QColor& color) : tile_(kTile, kTile, QImage::Format_ARGB32_Premultiplied) {
    tile_.fill(color);
  }
  void fill(QPainter& painter, const QRect& area) const {
    for (int y = area.top(); y <= area.bottom(); y += kTile) {
      const int rows = std::min(kTile, area.bottom() + 1 - y);
      for (int x = area.left(); x <= area.right(); x += kTile)
        painter.drawImage(QPoint(x, y), tile_, QRect(0, 0, std::min(kTile, area.right() + 1 - x), rows));
    }
  }

 private:
  static constexpr int kTile = 128;
  QImage tile_;
};

}  // namespace tamrin
