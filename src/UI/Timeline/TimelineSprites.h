#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <map>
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

  // Rendered images kept; a sweep through many sizes starts over past a bound.
  std::size_t size() const { return images_.size(); }

  static constexpr double maximumSide = 256;

 private:
  static constexpr std::size_t kMaximumImages = 512;
  std::map<std::tuple<std::uint64_t, int, int>, QImage> images_;
};

}  // namespace tamrin
