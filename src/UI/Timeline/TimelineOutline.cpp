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

// What a stamp shows: the outline ring, or the rounded rectangle filled.
enum class Shape { outline, fill };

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
  const QPainterPath ring = ringPath(box, radius, half);
  if (bandClip) {
    fillInBands(painter, ring, color, *bandClip, kBandRows);
  } else {
    painter.fillPath(ring, color);
  }
}

double quantized(double value) { return std::round(value * kSteps) / kSteps; }
std::int64_t steps(double value) { return platform::saturatingInt64(std::round(value * kSteps)); }

// A filled rounded rectangle has straight columns between its corners once it is wider than both.
bool fillFits(const QRectF& box, double radius) { return box.width() > 2 * radius + 2 && box.height() > 2 * radius; }

void paintShape(QPainter& painter, Shape shape, const QRectF& box, double radius, const QColor& color, double width,
                const QRectF* bandClip) {
  if (shape == Shape::outline) {
    paintOutlineShape(painter, box, radius, color, width, bandClip);
    return;
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawRoundedRect(box, radius, radius);
}

// An outline or a fill, or its left or right end, drawn once into a transparent image at a pixel
// phase; the straight rows between the two ends are read from the left end's last column, rows of
// one colour run together.
struct Stamp {
  struct Run {
    int row = 0;
    int count = 0;
    QColor color;
  };
  QImage image;
  QPointF box;  // where the outlined box's top-left (or top-right) corner lies in the image
  std::vector<Run> rows;
};

enum class Portion { whole, left, right };

using StampKey = std::tuple<Shape, Portion, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, QRgb>;

// `edgeX`, `top`: the outline's left (or, for the right end, right) edge and top in device pixels,
// already rounded to the phase steps.
const Stamp& stamp(Shape shape, Portion part, double edgeX, double top, double width, double height, double radius, double line,
                   const QColor& color) {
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
                     steps(radius), steps(line), color.rgba()};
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
  {
    QPainter into(&made.image);
    into.setRenderHint(QPainter::Antialiasing);
    // Into a transparent image, replacing equals blending, and keeps the fill off the thread pool.
    into.setCompositionMode(QPainter::CompositionMode_Source);
    paintShape(into, shape, box, radius, color, line, nullptr);
  }
  if (part == Portion::left) {
    for (int y = 0; y < rows; ++y) {
      const QRgb value = made.image.pixel(columns - 1, y);
      if (qAlpha(value) == 0) continue;
      if (!made.rows.empty() && made.rows.back().row + made.rows.back().count == y &&
          made.rows.back().color.rgba() == qUnpremultiply(value)) {
        ++made.rows.back().count;
      } else {
        made.rows.push_back({y, 1, QColor::fromRgba(qUnpremultiply(value))});
      }
    }
  }
  return stamps.emplace(key, std::move(made)).first->second;
}

// Draws `shape` of the box from cached stamps where the painter only translates by whole pixels,
// else directly.
void paintFromStamps(QPainter& painter, Shape shape, const QRectF& box, double radius, const QColor& color,
                     double width, const QRectF& clip) {
  const QTransform world = painter.worldTransform();
  const QTransform combined = painter.combinedTransform();
  const double viewX = combined.dx() - world.dx();
  const double viewY = combined.dy() - world.dy();
  const bool placeable = combined.type() <= QTransform::TxTranslate && world.type() <= QTransform::TxTranslate &&
                         viewX == std::round(viewX) && viewY == std::round(viewY) && box.isValid() &&
                         std::isfinite(box.left()) && std::isfinite(box.right()) && box.height() < 4096;
  if (!placeable) {
    paintShape(painter, shape, box, radius, color, width, &clip);
    return;
  }
  const double half = shape == Shape::outline ? width / 2 : 0;
  const double left = quantized(box.left() + combined.dx());
  const double right = quantized(box.right() + combined.dx());
  const double top = quantized(box.top() + combined.dy());
  const double height = quantized(box.height());
  // Pixel positions in the painter's coordinates without its world transform.
  painter.setWorldTransform(QTransform());
  const auto place = [&](const Stamp& made, double x, double y) {
    painter.drawImage(QPointF(std::round(x - made.box.x()) - viewX, std::round(y - made.box.y()) - viewY), made.image);
  };

  bool drawn = false;
  if (shape == Shape::outline ? ringFits(box, radius, half) : fillFits(box, radius)) {
    const Stamp& start = stamp(shape, Portion::left, left, top, 0, height, radius, width, color);
    const Stamp& end = stamp(shape, Portion::right, right, top, 0, height, radius, width, color);
    const double startX = std::round(left - start.box.x());
    const double endX = std::round(right - end.box.x());
    const double firstMiddle = startX + start.image.width();
    // The two ends side by side, or apart with the straight rows between them.
    if (firstMiddle <= endX) {
      place(start, left, top);
      place(end, right, top);
      const double originY = std::round(top - start.box.y());
      for (const auto& run : start.rows) {
        painter.fillRect(QRectF(firstMiddle - viewX, originY + run.row - viewY, endX - firstMiddle, run.count), run.color);
      }
      drawn = true;
    }
  }
  if (!drawn) place(stamp(shape, Portion::whole, left, top, right - left, height, radius, width, color), left, top);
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
