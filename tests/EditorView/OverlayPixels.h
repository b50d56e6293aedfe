#pragma once

// Reading what the preview's overlays paint.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdlib>

namespace tamrin::test {

inline bool near(QRgb a, QColor b, int tolerance) {
  return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
         std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// What an overlay itself paints, children included, on black (the picture beneath has yellows
// of its own).
inline QImage overlayPixels(QWidget& overlay) {
  QImage shot(overlay.size(), QImage::Format_RGB32);
  shot.fill(Qt::black);
  overlay.render(&shot, {}, {}, QWidget::DrawChildren);
  return shot;
}

}  // namespace tamrin::test
