#include "UI/Timeline/TimelineRaster.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tamrin {

namespace {

// The raster engine's multiply of four 8-bit channels by a / 255, rounded as it rounds.
inline QRgb byteMul(QRgb x, std::uint32_t a) {
  std::uint32_t t = (x & 0xff00ffu) * a;
  t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
  t &= 0xff00ffu;
  x = ((x >> 8) & 0xff00ffu) * a;
  x = x + ((x >> 8) & 0xff00ffu) + 0x800080u;
  x &= 0xff00ff00u;
  return x | t;
}

// Premultiplied source-over.
inline QRgb over(QRgb source, QRgb under) { return source + byteMul(under, 255u - qAlpha(source)); }

}  // namespace

TimelineRaster::TimelineRaster(uchar* bits, qsizetype stride, const QSize& size)
    : bits_(bits), stride_(stride), size_(size), clip_(QPoint(0, 0), size) {}

std::optional<TimelineRaster> TimelineRaster::of(QImage& image) {
  if (image.isNull() ||
      (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)) {
    return std::nullopt;
  }
  return TimelineRaster(image.bits(), image.bytesPerLine(), image.size());
}

void TimelineRaster::setClip(const QRect& device) { clip_ = device & QRect(QPoint(0, 0), size_); }

std::optional<QPointF> TimelineRaster::deviceOrigin(const QPainter& painter) {
  const QTransform& device = painter.deviceTransform();
  if (device.type() > QTransform::TxTranslate || !std::isfinite(device.dx()) || !std::isfinite(device.dy()) ||
      std::abs(device.dx()) > 1e7 || std::abs(device.dy()) > 1e7) {
    return std::nullopt;
  }
  return QPointF(device.dx(), device.dy());
}

std::vector<TimelineRaster::Row> TimelineRaster::rowsOf(const QImage& premultiplied) {
  std::vector<Row> rows(static_cast<std::size_t>(std::max(premultiplied.height(), 0)));
  for (int y = 0; y < premultiplied.height(); ++y) {
    const auto* pixels = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(y));
    Row& row = rows[static_cast<std::size_t>(y)];
    int begin = 0;
    int end = premultiplied.width();
    while (begin < end && qAlpha(pixels[begin]) == 0) ++begin;
    while (end > begin && qAlpha(pixels[end - 1]) == 0) --end;
    row.begin = begin;
    row.end = end;
    row.opaqueBegin = row.opaqueEnd = begin;
    for (int x = begin; x < end;) {
      if (qAlpha(pixels[x]) != 255) {
        ++x;
        continue;
      }
      int stop = x;
      while (stop < end && qAlpha(pixels[stop]) == 255) ++stop;
      if (stop - x > row.opaqueEnd - row.opaqueBegin) {
        row.opaqueBegin = x;
        row.opaqueEnd = stop;
      }
      x = stop;
    }
  }
  return rows;
}

void TimelineRaster::blend(const QImage& picture, std::span<const Row> rows, const QPoint& at) {
  const int firstRow = std::max(clip_.top() - at.y(), 0);
  const int lastRow = std::min(clip_.bottom() + 1 - at.y(), static_cast<int>(rows.size()));
  const int clipLeft = clip_.left() - at.x();
  const int clipRight = clip_.right() + 1 - at.x();
  for (int y = firstRow; y < lastRow; ++y) {
    const Row& row = rows[static_cast<std::size_t>(y)];
    const int begin = std::max(row.begin, clipLeft);
    const int end = std::min(row.end, clipRight);
    if (begin >= end) continue;
    const auto* source = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    QRgb* target = line(at.y() + y) + at.x();
    const int opaqueBegin = std::clamp(row.opaqueBegin, begin, end);
    const int opaqueEnd = std::clamp(row.opaqueEnd, opaqueBegin, end);
    for (int x = begin; x < opaqueBegin; ++x) target[x] = over(source[x], target[x]);
    if (opaqueEnd > opaqueBegin) {
      std::memcpy(target + opaqueBegin, source + opaqueBegin, sizeof(QRgb) * static_cast<std::size_t>(opaqueEnd - opaqueBegin));
    }
    for (int x = opaqueEnd; x < end; ++x) target[x] = over(source[x], target[x]);
  }
}

void TimelineRaster::fillRow(int y, int left, int right, QRgb color) {
  if (y < clip_.top() || y > clip_.bottom()) return;
  left = std::max(left, clip_.left());
  right = std::min(right, clip_.right() + 1);
  if (left >= right || qAlpha(color) == 0) return;
  QRgb* target = line(y);
  if (qAlpha(color) == 255) {
    std::fill(target + left, target + right, color);
    return;
  }
  for (int x = left; x < right; ++x) target[x] = over(color, target[x]);
}

void TimelineRaster::blendPixel(int x, int y, QRgb color, int coverage) {
  if (!clip_.contains(x, y) || coverage <= 0) return;
  QRgb& target = line(y)[x];
  target = over(coverage >= 255 ? color : byteMul(color, static_cast<std::uint32_t>(coverage)), target);
}

void TimelineRaster::fillColumn(int x, double top, double bottom, QRgb color) {
  if (x < clip_.left() || x > clip_.right() || !(bottom > top) || !std::isfinite(top) || !std::isfinite(bottom)) return;
  top = std::max(top, static_cast<double>(clip_.top()));
  bottom = std::min(bottom, static_cast<double>(clip_.bottom() + 1));
  if (!(bottom > top)) return;
  const int first = static_cast<int>(std::floor(top));
  const int last = static_cast<int>(std::ceil(bottom)) - 1;
  const auto coverage = [](double share) { return static_cast<int>(std::lround(std::clamp(share, 0.0, 1.0) * 255)); };
  if (first == last) {
    blendPixel(x, first, color, coverage(bottom - top));
    return;
  }
  blendPixel(x, first, color, coverage(first + 1 - top));
  const bool opaque = qAlpha(color) == 255;
  for (int y = first + 1; y < last; ++y) {
    QRgb& target = line(y)[x];
    target = opaque ? color : over(color, target);
  }
  blendPixel(x, last, color, coverage(bottom - last));
}

}  // namespace tamrin
