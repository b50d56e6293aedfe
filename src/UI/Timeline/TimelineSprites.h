#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <tuple>

class QPainter;

namespace tamrin {

// Small antialiased shapes drawn once into an image and then blitted, for layers that repeat one
// shape hundreds of times a frame: the rasterizer's set-up per shape costs far more than copying
// its few pixels. A shape is rendered at its position's phase in eighths of a device pixel, so that a
// blit matches a fresh draw of the same shape. GUI thread only.
class TimelineSprites {
 public:
  // Draws into a painter whose origin is the shape's origin; everything drawn lies in `reach`.
  using Render = std::function<void(QPainter&)>;

  // The shape named by `key` (all its looks and sizes folded in by the caller) with its origin at
  // `origin` of the painter's coordinates. Under a transform that scales or turns, or when `reach`
  // is wider or taller than `maximumSide`, drawn directly.
  void paint(QPainter& painter, const QPointF& origin, const QRectF& reach, std::uint64_t key, const Render& render);

  // The picture `paint` would blit and the device pixel of its top-left; none where it would draw
  // in place. The picture lives until the next call.
  struct Placed {
    const QImage* image = nullptr;
    QPoint device;
  };
  std::optional<Placed> place(const QPainter& painter, const QPointF& origin, const QRectF& reach, std::uint64_t key,
                              const Render& render);

  // Rendered images kept; a sweep through many sizes starts over past a bound.
  std::size_t size() const { return images_.size(); }

  static constexpr double maximumSide = 256;

 private:
  static constexpr std::size_t kMaximumImages = 512;
  std::map<std::tuple<std::uint64_t, int, int>, QImage> images_;
};

// Sprites that overlap along one row (a long project's transition markers at a low zoom, several
// deep on every column), laid over each other in drawing order in one band and blitted once: each
// pixel column reaches the painter once, where a blit per sprite pays the raster engine's set-up
// each time. Laying a translucent picture over the band blends as the engine's source-over does;
// the band over the painter blends once more, so a pixel may differ from sprites blitted one by
// one by a level or two of rounding. GUI thread only.
class TimelineSpriteBand {
 public:
  // A transparent band over `device` (device pixels), wider than needed kept for the next row.
  void begin(const QRect& device);
  // `image` laid over the band at device pixel `at`; what lies outside the band is left out.
  void add(const QImage& image, const QPoint& at);
  // The band blitted at its device place, moved by `shift` device pixels, through a painter that
  // only translates; kept until `begin`.
  void paint(QPainter& painter, const QPoint& shift = {});
  const QRect& area() const { return area_; }

 private:
  QImage band_;
  QRect area_;
  bool touched_ = false;
};

}  // namespace tamrin
