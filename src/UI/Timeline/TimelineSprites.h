#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <map>
#include <tuple>

class QPainter;
class QTransform;

namespace tamrin {

// Small antialiased shapes drawn once into an image and then blitted, for layers that repeat one
// shape hundreds of times a frame: the rasterizer's set-up per shape costs far more than copying
// its few pixels. A shape is rendered at its position's phase in eighths of a device pixel, so that a
// blit matches a fresh draw of the same shape. GUI thread only.
class TimelineSprites {
 public:
  // Draws one layer of the shape (the index counts from 0 up) into a painter whose origin is the
  // shape's origin; everything drawn lies in `reach`. Each layer is drawn into the picture alone,
  // replacing rather than blending, and laid over the layers before it: a layer is one fill (a
  // stroke as the filled shape of its outline), since where its shapes overlapped only the last
  // would show.
  using Render = std::function<void(QPainter&, int layer)>;

  // The shape named by `key` (all its looks and sizes folded in by the caller), its `layers`
  // drawn in order, with its origin at `origin` of the painter's coordinates. Under a transform
  // that scales or turns, or when `reach` is wider or taller than `maximumSide`, drawn directly.
  void paint(QPainter& painter, const QPointF& origin, const QRectF& reach, std::uint64_t key, const Render& render,
             int layers = 1);

  // Draws `layers` shapes in order onto `picture` (premultiplied ARGB32, clear), through `draw`
  // given a painter and the layer's index, each into a clear picture of its own by replacing and
  // then laid over the layers before it. The raster engine hands a translucent fill of many spans
  // to its thread pool, whose hand-off costs far more than a small picture (more still while other
  // work keeps the pool's threads waiting); a replacing fill, and a blit of a picture fewer rows
  // high than such a fill has spans, stay on the calling thread. `transform` and `antialiased` set
  // up each layer's painter.
  static void drawLayers(QImage& picture, const Render& draw, int layers, const QTransform& transform, bool antialiased);

  // Rendered images kept; a sweep through many sizes starts over past a bound.
  std::size_t size() const { return images_.size(); }

  static constexpr double maximumSide = 256;

 private:
  static constexpr std::size_t kMaximumImages = 512;
  std::map<std::tuple<std::uint64_t, int, int>, QImage> images_;
};

}  // namespace tamrin
