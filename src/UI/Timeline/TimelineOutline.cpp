#include "UI/Timeline/TimelineOutline.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "Platform/Json/SaturatingCast.h"
#include "UI/Timeline/TimelineSprites.h"

namespace tamrin {

namespace {

// Rows per band: two antialiased edges make about six spans a row, and the engine keeps a fill of
// fewer than 96 spans on the calling thread.
constexpr double kBandRows = 12;
// Outline stamps are drawn from images made at positions rounded to this fraction of a pixel.
constexpr double kSteps = 16;
// Beyond this many stamps a cache starts over. The ends of wide blocks depend only on phase and
// colour and are kept apart from whole narrow blocks, whose widths change with every zoom step.
constexpr std::size_t kMaximumEndStamps = 512;
constexpr std::size_t kMaximumWholeStamps = 1024;

// What a stamp shows: the outline ring, the rounded rectangle filled, or the filled rectangle with
// its outline over it.
enum class Shape { outline, fill, body };

bool ringFits(const QRectF& box, double radius, double half) {
  // A ring matches the stroke only where both of its edges keep their corner radius.
  return radius >= half && box.width() > 2 * (radius + half) && box.height() > 2 * (radius + half);
}

QPainterPath ringPath(const QRectF& box, double radius, double half) {
  QPainterPath ring;
  ring.setFillRule(Qt::OddEvenFill);
  ring.addRoundedRect(box.adjusted(-half, -half, half, half), radius + half, radius + half);
  ring.addRoundedRect(box.adjusted(half, half, -half, -half), radius - half, radius - half);
  return ring;
}

// The outline as the engine draws it: a ring where it fits, else the stroke of the rounded
// rectangle; `banded` keeps a translucent ring's fill on the calling thread.
void paintOutlineShape(QPainter& painter, const QRectF& box, double radius, const QColor& color, double width,
                       const QRectF* bandClip) {
  const double half = width / 2;
  const auto fillRing = [&](const QPainterPath& ring) {
    if (bandClip) {
      fillInBands(painter, ring, color, *bandClip, kBandRows);
    } else {
      painter.fillPath(ring, color);
    }
  };
  if (!ringFits(box, radius, half) && box.height() > 2 * (radius + half) && radius >= half && box.width() >= radius) {
    // Narrower than its corners: the path's corners are narrowed to half the width, and the
    // stroke's edges lie half the line out and in from them. Filled as such a ring, it costs a
    // fraction of the stroker; only far narrower corners, nearly flat, differ from the stroke.
    const double across = std::min(radius, box.width() / 2);
    QPainterPath ring;
    ring.setFillRule(Qt::OddEvenFill);
    ring.addRoundedRect(box.adjusted(-half, -half, half, half), across + half, radius + half);
    ring.addRoundedRect(box.adjusted(half, half, -half, -half), across - half, radius - half);
    fillRing(ring);
    return;
  }
  if (!ringFits(box, radius, half)) {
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
  fillRing(ringPath(box, radius, half));
}

double quantized(double value) { return std::round(value * kSteps) / kSteps; }
std::int64_t steps(double value) { return platform::saturatingInt64(std::round(value * kSteps)); }

// A filled rounded rectangle has straight columns between its corners once it is wider than both.
bool fillFits(const QRectF& box, double radius) { return box.width() > 2 * radius + 2 && box.height() > 2 * radius; }

// `under` is the fill of a body; `color` the outline's, or the fill's alone.
void paintShape(QPainter& painter, Shape shape, const QRectF& box, double radius, const QColor& color, double width,
                const QRectF* bandClip, const QColor& under = {}) {
  if (shape == Shape::outline) {
    paintOutlineShape(painter, box, radius, color, width, bandClip);
    return;
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(shape == Shape::body ? under : color);
  painter.drawRoundedRect(box, radius, radius);
  if (shape == Shape::body) {
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintOutlineShape(painter, box, radius, color, width, bandClip);
  }
}

// An outline or a fill, or its left or right end, drawn once into a transparent image at a pixel
// phase; the straight rows between the two ends are read from the left end's last column, rows of
// one colour run together.
struct Stamp {
  struct Run {
    int row = 0;
    int count = 0;
    QColor color;
    QRgb premultiplied = 0;
  };
  QImage image;
  QPointF box;  // where the outlined box's top-left (or top-right) corner lies in the image
  std::vector<Run> rows;
};

enum class Portion { whole, left, right };

using StampKey =
    std::tuple<Shape, Portion, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, QRgb, QRgb>;

// `edgeX`, `top`: the outline's left (or, for the right end, right) edge and top in device pixels,
// already rounded to the phase steps.
const Stamp& stamp(Shape shape, Portion part, double edgeX, double top, double width, double height, double radius, double line,
                   const QColor& color, const QColor& under = {}) {
  static std::map<StampKey, Stamp> endStamps;
  static std::map<StampKey, Stamp> wholeStamps;
  auto& stamps = part == Portion::whole ? wholeStamps : endStamps;
  const std::size_t limit = part == Portion::whole ? kMaximumWholeStamps : kMaximumEndStamps;
  const double half = line / 2;
  const double cornerReach = radius + half;
  // The image's origin lies a pixel before the outline's reach, so the phase alone sets the layout.
  const double originX = std::floor(part == Portion::right ? edgeX - cornerReach : edgeX - half) - 1;
  const double originY = std::floor(top - half) - 1;
  const double localX = edgeX - originX;
  const double localY = top - originY;
  const StampKey key{shape, part, steps(localX), steps(localY), part == Portion::whole ? steps(width) : 0, steps(height),
                     steps(radius), steps(line), color.rgba(), shape == Shape::body ? under.rgba() : 0u};
  if (const auto known = stamps.find(key); known != stamps.end()) return known->second;
  if (stamps.size() >= limit) stamps.clear();

  Stamp made;
  QRectF box;
  int columns = 0;
  // Far enough that the other end of a reference box stays outside the image.
  const double reference = localX + 2 * cornerReach + 4;
  switch (part) {
    case Portion::whole:
      box = QRectF(localX, localY, width, height);
      columns = static_cast<int>(std::ceil(localX + width + half)) + 1;
      made.box = box.topLeft();
      break;
    case Portion::left:
      box = QRectF(localX, localY, reference, height);
      // The last column lies wholly in the straight run.
      columns = static_cast<int>(std::ceil(localX + cornerReach)) + 1;
      made.box = box.topLeft();
      break;
    case Portion::right:
      box = QRectF(localX - reference, localY, reference, height);
      columns = static_cast<int>(std::ceil(localX + half)) + 1;
      made.box = box.topRight();
      break;
  }
  const int rows = static_cast<int>(std::ceil(localY + height + half)) + 1;
  made.image = QImage(columns, rows, QImage::Format_ARGB32_Premultiplied);
  made.image.fill(Qt::transparent);
  // A body is its fill and then its outline, each drawn alone and laid over the one before.
  TimelineSprites::drawLayers(
      made.image,
      [&](QPainter& into, int layer) {
        if (shape != Shape::body) {
          paintShape(into, shape, box, radius, color, line, nullptr);
        } else if (layer == 0) {
          paintShape(into, Shape::fill, box, radius, under, line, nullptr);
        } else {
          paintOutlineShape(into, box, radius, color, line, nullptr);
        }
      },
      shape == Shape::body ? 2 : 1, QTransform(), true);
  if (part == Portion::left) {
    for (int y = 0; y < rows; ++y) {
      const QRgb value = made.image.pixel(columns - 1, y);
      if (qAlpha(value) == 0) continue;
      if (!made.rows.empty() && made.rows.back().row + made.rows.back().count == y &&
          made.rows.back().premultiplied == value) {
        ++made.rows.back().count;
      } else {
        made.rows.push_back({y, 1, QColor::fromRgba(qUnpremultiply(value)), value});
      }
    }
  }
  return stamps.emplace(key, std::move(made)).first->second;
}

// Lays out `shape` of a box whose device edges are `left`, `right` and `top` (in phase steps) from
// cached stamps: `place(stamp, x, y)` for each stamp with its device pixel, and
// `rows(left, top, right, run)` for each run of straight rows between two ends. `under` is a
// body's fill.
template <class Place, class Rows>
void layStamps(Shape shape, bool endsFit, double left, double right, double top, double height, double radius,
               double width, const QColor& color, const QColor& under, Place place, Rows rows) {
  const auto at = [](const Stamp& made, double x, double y) {
    return QPoint(static_cast<int>(std::round(x - made.box.x())), static_cast<int>(std::round(y - made.box.y())));
  };
  if (endsFit) {
    const Stamp& start = stamp(shape, Portion::left, left, top, 0, height, radius, width, color, under);
    const Stamp& end = stamp(shape, Portion::right, right, top, 0, height, radius, width, color, under);
    const QPoint startAt = at(start, left, top);
    const QPoint endAt = at(end, right, top);
    const int firstMiddle = startAt.x() + start.image.width();
    // The two ends side by side, or apart with the straight rows between them.
    if (firstMiddle <= endAt.x()) {
      place(start, startAt);
      place(end, endAt);
      for (const auto& run : start.rows) rows(firstMiddle, startAt.y() + run.row, endAt.x(), run);
      return;
    }
  }
  const Stamp& whole = stamp(shape, Portion::whole, left, top, right - left, height, radius, width, color, under);
  place(whole, at(whole, left, top));
}

bool stampable(const QRectF& box, double deviceX) {
  return box.isValid() && std::isfinite(box.left()) && std::isfinite(box.right()) && std::isfinite(box.top()) &&
         box.height() < 4096 && std::abs(box.left() + deviceX) < 1e7 && std::abs(box.right() + deviceX) < 1e7;
}

// Draws `shape` of the box from cached stamps where the painter only translates by whole pixels,
// else directly. `under` is a body's fill.
void paintFromStamps(QPainter& painter, Shape shape, const QRectF& box, double radius, const QColor& color,
                     double width, const QRectF& clip, const QColor& under = {}) {
  const QTransform world = painter.worldTransform();
  const QTransform combined = painter.combinedTransform();
  const double viewX = combined.dx() - world.dx();
  const double viewY = combined.dy() - world.dy();
  const bool placeable = combined.type() <= QTransform::TxTranslate && world.type() <= QTransform::TxTranslate &&
                         viewX == std::round(viewX) && viewY == std::round(viewY) && stampable(box, combined.dx());
  if (!placeable) {
    paintShape(painter, shape, box, radius, color, width, &clip, under);
    return;
  }
  const bool endsFit = shape == Shape::outline ? ringFits(box, radius, width / 2)
                       : shape == Shape::fill  ? fillFits(box, radius)
                                               : ringFits(box, radius, width / 2) && fillFits(box, radius);
  // Pixel positions in the painter's coordinates without its world transform.
  painter.setWorldTransform(QTransform());
  layStamps(
      shape, endsFit, quantized(box.left() + combined.dx()), quantized(box.right() + combined.dx()),
      quantized(box.top() + combined.dy()), quantized(box.height()), radius, width, color, under,
      [&](const Stamp& made, const QPoint& at) { painter.drawImage(QPointF(at.x() - viewX, at.y() - viewY), made.image); },
      [&](int from, int y, int to, const Stamp::Run& run) {
        painter.fillRect(QRectF(from - viewX, y - viewY, to - from, run.count), run.color);
      });
  painter.setWorldTransform(world);
}

}  // namespace

void paintRoundedOutline(QPainter& painter, const QRectF& box, double radius, const QColor& color, double width,
                         const QRectF& clip) {
  paintFromStamps(painter, Shape::outline, box, radius, color, width, clip);
}

void paintRoundedFill(QPainter& painter, const QRectF& box, double radius, const QColor& color, const QRectF& clip) {
  paintFromStamps(painter, Shape::fill, box, radius, color, 0, clip);
}

void paintRoundedBody(QPainter& painter, const QRectF& box, double radius, const QColor& fill, const QColor& outline,
                      double width, const QRectF& clip) {
  // Under a painter's opacity the outline shows the fill through it, as two layers do.
  if (painter.opacity() >= 1) {
    paintFromStamps(painter, Shape::body, box, radius, outline, width, clip, fill);
    return;
  }
  paintRoundedFill(painter, box, radius, fill, clip);
  paintRoundedOutline(painter, box, radius, outline, width, clip);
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
