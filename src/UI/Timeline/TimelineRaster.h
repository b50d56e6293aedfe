#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class QPainter;
class QRectF;
class QTransform;

namespace tamrin {

// Writes straight into the pixels of a 32-bit image that a painter is drawing on, for the layers
// that repeat one small shape a thousand times a frame: each blit through the painter pays its
// set-up and a call per scan line, where these loops pay a few pixel operations. Blending is the
// raster engine's own source-over on premultiplied pixels, so that what lands here matches what
// the painter would draw. Only for a painter whose device transform moves by whole pixels.
// GUI thread only.
class TimelineRaster {
 public:
  // The pixels of `image` (RGB32 or premultiplied ARGB32; none for any other format or none at
  // all). `image` must outlive the raster and not be copied meanwhile.
  static std::optional<TimelineRaster> of(QImage& image);

  // The device rectangle writes stay in: the image's bounds intersected with `device`.
  void setClip(const QRect& device);
  const QRect& clip() const { return clip_; }

  // The device pixel of the painter's coordinates (x, y) where the painter only translates, and
  // by a whole number of pixels in y; none otherwise (scaled, turned, or out of reach).
  static std::optional<QPointF> deviceOrigin(const QPainter& painter);

  // Per row of a premultiplied picture, the columns that are not transparent, and within them
  // the longest run of opaque pixels, copied as it stands; the pixels either side are blended.
  struct Row {
    int begin = 0;
    int end = 0;
    int opaqueBegin = 0;
    int opaqueEnd = 0;
  };
  static std::vector<Row> rowsOf(const QImage& premultiplied);

  // `picture` (premultiplied ARGB32, with its `rows`) laid over the pixels with its top-left at
  // device pixel `at`.
  void blend(const QImage& picture, std::span<const Row> rows, const QPoint& at);

  // `picture` (premultiplied ARGB32) laid over the pixels with its top-left at device pixel `at`,
  // in one pass over its rectangle: for small pictures, whose rows are too short to pay for
  // finding their clear and opaque runs. Only the top-left `size` of the picture where given.
  void blend(const QImage& picture, const QPoint& at, const std::optional<QSize>& size = std::nullopt);
  // Premultiplied white of `size` alpha values in rows of `stride` laid over the pixels with their
  // top-left at device pixel `at`.
  void blendWhite(const std::uint8_t* alpha, qsizetype stride, const QSize& size, const QPoint& at);

  // Draws `layers` shapes in order onto `picture` (premultiplied ARGB32, clear), through `draw`
  // given a painter and the layer's index, each into a clear picture of its own by replacing
  // and then laid over the layers before it. The result is the layers blended as a painter blends
  // them; but the raster engine hands a translucent blend of more than a few rows to its thread
  // pool, whose hand-off costs far more than a small picture, and a replacing fill stays on the
  // calling thread. `transform` and `antialiased` set up each layer's painter.
  static void drawLayers(QImage& picture, const std::function<void(QPainter&, int)>& draw, int layers,
                         const QTransform& transform, bool antialiased);

  // `count` premultiplied pixels of `from` laid over `into`, eight at a time where the processor
  // has the lanes.
  static void layOver(const QRgb* from, QRgb* into, int count);
  // The same for `rows` rows of `count` pixels, the rows starting every `fromStride` and `intoStride`
  // pixels.
  static void layOverRows(const QRgb* from, qsizetype fromStride, QRgb* into, qsizetype intoStride, int count, int rows);

  // One channel of `rows` rows of `count` values laid over another as `layOver` lays a channel
  // over its alpha: for pictures whose colour channels all equal their alpha.
  static void layOverAlphaRows(const std::uint8_t* from, qsizetype fromStride, std::uint8_t* into, qsizetype intoStride,
                               int count, int rows);

  // One row of `count` values laid beneath each of `rows` rows of one channel, the rows starting
  // every `intoStride` values: what lies in `into` stays over it.
  static void layUnderAlphaRows(const std::uint8_t* under, std::uint8_t* into, qsizetype intoStride, int count,
                                int rows);

  // `count` premultiplied white pixels of the alpha values `from`.
  static void whiteOfAlpha(const std::uint8_t* from, QRgb* into, int count);

  // One row of `count` premultiplied pixels laid over each device row from `top` up to `bottom`
  // (exclusive), from column `left`, within the clip. Clear runs of the row leave the pixels
  // under them untouched, so that sparse lines cost their columns rather than the whole width.
  void layRowDown(const QRgb* row, int left, int count, int top, int bottom);

  // Device row `y` from column `left` up to `right` (exclusive) in one premultiplied colour.
  void fillRow(int y, int left, int right, QRgb color);

  // A premultiplied colour laid over the pixel at `coverage` of 255.
  void blendPixel(int x, int y, QRgb color, int coverage);

  // A filled shape between two edges down device column `x`: the rows from `top` to `bottom`
  // (device y, fractional), their end pixels at the share of the pixel they cover.
  void fillColumn(int x, double top, double bottom, QRgb color);

 private:
  TimelineRaster(uchar* bits, qsizetype stride, const QSize& size);
  QRgb* line(int y) const { return reinterpret_cast<QRgb*>(bits_ + stride_ * y); }

  uchar* bits_ = nullptr;
  qsizetype stride_ = 0;
  QSize size_;
  QRect clip_;
};

// One row of lines held back from a picture, for the device rows it runs down, and laid as the
// picture is copied to where it is shown. Most rows under beat lines are of one colour (an empty
// lane's, the background below the last lane); such a row is written with a row worked out once
// for its colour in place of its copy, so its lines cost nothing beyond the copy, where laying
// them into the picture would read and write every row once more. Whatever is drawn over the
// lines in the picture afterwards must first have them laid under it (`layInto`).
// GUI thread only.
class TimelineLinesDown {
 public:
  // Holds `count` premultiplied pixels from device column `left`, to lie down the device rows
  // from `top` up to `bottom` (exclusive) of `picture`, within its clip. Anything still held
  // from before is laid into `picture` first.
  void hold(TimelineRaster& picture, const QRgb* row, int left, int count, int top, int bottom);
  // The held rows from device row `top` up to `bottom` laid into `picture` now, and held no
  // longer.
  void layInto(TimelineRaster& picture, int top = INT_MIN, int bottom = INT_MAX);
  bool holds() const { return held_ > 0; }
  // Whether every device row from `top` up to `bottom` (exclusive) is still held.
  bool holdsAll(int top, int bottom) const;
  // The held row, its first pixel at device column `left()`.
  const std::vector<QRgb>& row() const { return row_; }
  int left() const { return left_; }
  // The rows from `top` up to `bottom` handed to a caller that lays them itself, beneath a layer
  // of its own; held no longer.
  void handOver(int top, int bottom);
  // The rectangle `rect` of `picture` copied into `into` with its top-left at `at`, the held rows
  // with their lines, within both images. Both are RGB32 or premultiplied ARGB32.
  void copy(const QImage& picture, const QRect& rect, QImage& into, const QPoint& at) const;
  void clear();

 private:
  // The row laid over a row of `colour` alone; none past a handful of colours.
  const QRgb* laidOver(QRgb colour) const;

  std::vector<QRgb> row_;
  int left_ = 0;
  int top_ = 0;
  // Per row from `top_`, whether it is still held; and how many are.
  std::vector<std::uint8_t> rows_;
  int held_ = 0;
  mutable std::vector<std::pair<QRgb, std::vector<QRgb>>> ofColour_;
};

}  // namespace tamrin
