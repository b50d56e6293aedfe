#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace tamrin {

// Symbols drawn from a small cache of tinted glyphs: the theme lookup and the vector render of a
// symbol cost more than a frame of a thousand blocks allows. GUI thread only.
void paintCachedSymbol(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);

}  // namespace tamrin
