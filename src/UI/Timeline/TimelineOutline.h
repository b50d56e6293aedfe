#pragma once

class QColor;
class QPainter;
class QPainterPath;
class QRectF;

namespace tamrin {

// The outline of a rounded rectangle, `width` wide and centred on its edge, as a stroke of the
// rectangle's path draws it. Drawn as a filled ring, and where the colour is translucent in bands
// a few rows high: the raster engine hands any translucent fill of many spans to its thread pool,
// a hand-off that costs more than a thin outline itself. `clip` is the painter's clip rectangle in
// its current coordinates, put back afterwards.
void paintRoundedOutline(QPainter& painter, const QRectF& box, double radius, const QColor& color, double width,
                         const QRectF& clip);

// The rounded rectangle filled, as the engine's antialiased rounded rectangle draws it, from the
// same cached stamps: the two ends as images, the straight middle as plain rows.
void paintRoundedFill(QPainter& painter, const QRectF& box, double radius, const QColor& color, const QRectF& clip);

// The rounded rectangle filled with its outline over it, as the two calls above draw them, from
// stamps of the two together where the painter draws opaquely.
void paintRoundedBody(QPainter& painter, const QRectF& box, double radius, const QColor& fill, const QColor& outline,
                      double width, const QRectF& clip);

// Fills `shape` through clip bands `rows` high where the fill is translucent, so that no band
// makes the spans that send a fill to the raster engine's thread pool; `clip` as above.
void fillInBands(QPainter& painter, const QPainterPath& shape, const QColor& color, const QRectF& clip, double rows);

}  // namespace tamrin
