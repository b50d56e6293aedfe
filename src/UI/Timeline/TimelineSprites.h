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
#include <vector>

class QPainter;

namespace tamrin {

class TimelineLinesDown;
class TimelineRaster;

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
  // Given the `raster` of the painter's pixels (clipped as the painter is), the picture is laid
  // straight into them rather than blitted through the painter.
  void paint(QPainter& painter, const QPointF& origin, const QRectF& reach, std::uint64_t key, const Render& render,
             int layers = 1, TimelineRaster* raster = nullptr);

  // The picture `paint` would blit and the device pixel of its top-left; none where it would draw
  // in place. Where the picture is white (every pixel's colour channels equal to its alpha, as
  // any shade of translucent white is), `alpha` holds its alpha channel in rows as long as
  // `image` is wide. Both live until the next call.
  struct Placed {
    const QImage* image = nullptr;
    QPoint device;
    const std::vector<std::uint8_t>* alpha = nullptr;
  };
  std::optional<Placed> place(const QPainter& painter, const QPointF& origin, const QRectF& reach, std::uint64_t key,
                              const Render& render, int layers = 1);

  // Rendered images kept; a sweep through many sizes starts over past a bound.
  std::size_t size() const { return images_.size(); }

  static constexpr double maximumSide = 256;

 private:
  static constexpr std::size_t kMaximumImages = 512;
  struct Sprite {
    QImage image;
    std::vector<std::uint8_t> alpha;  // empty where the picture is not white
  };
  std::map<std::tuple<std::uint64_t, int, int>, Sprite> images_;
};

// Sprites that overlap along one row (a long project's transition markers at a low zoom, several
// deep on every column), laid over each other in drawing order in one band and blitted once: each
// pixel column reaches the painter once, where a blit per sprite pays the raster engine's set-up
// each time. Laying a translucent picture over the band blends as the engine's source-over does;
// the band over the painter blends once more, so a pixel may differ from sprites blitted one by
// one by a level or two of rounding. GUI thread only.
//
// While every picture laid is white, the band holds one channel: white over white blends each
// colour channel as it blends alpha, so the one channel gives the same pixels for a quarter of
// the work.
class TimelineSpriteBand {
 public:
  // A transparent band over `device` (device pixels), wider than needed kept for the next row.
  void begin(const QRect& device);
  // `image` laid over the band at device pixel `at`; what lies outside the band is left out.
  void add(const QImage& image, const QPoint& at);
  // A placed sprite laid over the band, by its alpha alone where it is white.
  void add(const TimelineSprites::Placed& placed);
  // The band blitted at its device place, moved by `shift` device pixels, through a painter that
  // only translates, or laid straight into its pixels where `raster` has them; kept until `begin`.
  void paint(QPainter& painter, const QPoint& shift = {}, TimelineRaster* raster = nullptr);
  const QRect& area() const { return area_; }
  // The lines `lines` holds down the band's rows laid beneath what the band holds, the white of
  // them in the band and any other colour into `picture` now, so that the band's blit lays the
  // white lines with it; those rows are held no longer. Nothing is done, and false returned,
  // unless the band is of one channel and reaches over every row and column held there.
  bool layUnder(TimelineLinesDown& lines, TimelineRaster& picture);

 private:
  // The one-channel band made the full band, for a picture that is not white or for the blit.
  void expand();

  QImage band_;
  std::vector<std::uint8_t> alpha_;  // in rows as long as area_ is wide, while `white_`
  QRect area_;
  bool touched_ = false;
  bool white_ = true;
};

}  // namespace tamrin
