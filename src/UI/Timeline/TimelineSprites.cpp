#include "UI/Timeline/TimelineSprites.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstddef>


#include "Platform/Json/SaturatingCast.h"
#include "UI/Timeline/TimelineRaster.h"

namespace tamrin {

namespace {

constexpr std::int64_t kPhases = 8;

// A device coordinate as whole pixels and a phase in eighths of a pixel.
std::pair<std::int64_t, int> split(double device) {
  const std::int64_t eighths = platform::saturatingInt64(std::round(device * static_cast<double>(kPhases)));
  const std::int64_t whole = eighths >= 0 ? eighths / kPhases : -((-eighths + kPhases - 1) / kPhases);
  return {whole, static_cast<int>(eighths - whole * kPhases)};
}

}  // namespace

void TimelineSprites::paint(QPainter& painter, const QPointF& origin, const QRectF& reach, std::uint64_t key,
                            const Render& render, int layers, TimelineRaster* raster) {
  const auto placed = place(painter, origin, reach, key, render, layers);
  if (!placed) {
    painter.save();
    painter.translate(origin);
    for (int layer = 0; layer < layers; ++layer) render(painter, layer);
    painter.restore();
    return;
  }
  if (raster) {
    raster->blend(*placed->image, placed->device);
    return;
  }
  // The blit lands on whole device pixels: back from device to the painter's coordinates by the
  // translation alone.
  const QTransform& device = painter.deviceTransform();
  painter.drawImage(QPointF(placed->device.x() - device.dx(), placed->device.y() - device.dy()), *placed->image);
}

std::optional<TimelineSprites::Placed> TimelineSprites::place(const QPainter& painter, const QPointF& origin,
                                                              const QRectF& reach, std::uint64_t key,
                                                              const Render& render, int layers) {
  const QTransform& device = painter.deviceTransform();
  const QPointF at = device.map(origin);
  if (device.type() > QTransform::TxTranslate || !std::isfinite(at.x()) || !std::isfinite(at.y()) ||
      std::abs(at.x()) > 1e7 || std::abs(at.y()) > 1e7 || reach.isEmpty() || reach.width() > maximumSide ||
      reach.height() > maximumSide) {
    return std::nullopt;
  }
  const auto [wholeX, phaseX] = split(at.x());
  const auto [wholeY, phaseY] = split(at.y());
  const double left = std::floor(reach.left());
  const double top = std::floor(reach.top());
  if (images_.size() >= kMaximumImages) images_.clear();
  Sprite& sprite = images_[{key, phaseX, phaseY}];
  QImage& image = sprite.image;
  if (image.isNull()) {
    // Whole groups of eight pixels, clear at the end, so that a band lays rows over without a tail.
    const int width = (static_cast<int>(std::ceil(reach.right()) - left) + 1 + 7) / 8 * 8;
    const int height = static_cast<int>(std::ceil(reach.bottom()) - top) + 1;
    image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    TimelineRaster::drawLayers(
        image, render, layers,
        QTransform::fromTranslate(phaseX / static_cast<double>(kPhases) - left, phaseY / static_cast<double>(kPhases) - top),
        painter.testRenderHint(QPainter::Antialiasing));
    sprite.alpha.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height && !sprite.alpha.empty(); ++y) {
      const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < width; ++x) {
        const QRgb pixel = pixels[x];
        if (qRed(pixel) != qAlpha(pixel) || qGreen(pixel) != qAlpha(pixel) || qBlue(pixel) != qAlpha(pixel)) {
          sprite.alpha.clear();
          break;
        }
        sprite.alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
            static_cast<std::uint8_t>(qAlpha(pixel));
      }
    }
  }
  return Placed{&image,
                QPoint(static_cast<int>(wholeX + static_cast<std::int64_t>(left)),
                       static_cast<int>(wholeY + static_cast<std::int64_t>(top))),
                sprite.alpha.empty() ? nullptr : &sprite.alpha};
}

void TimelineSpriteBand::begin(const QRect& device) {
  area_ = device;
  touched_ = false;
  white_ = true;
  if (device.isEmpty()) return;
  alpha_.assign(static_cast<std::size_t>(device.width()) * static_cast<std::size_t>(device.height()), 0);
}

void TimelineSpriteBand::expand() {
  if (band_.width() < area_.width() || band_.height() < area_.height()) {
    band_ = QImage(std::max(area_.width(), band_.width()), std::max(area_.height(), band_.height()),
                   QImage::Format_ARGB32_Premultiplied);
  }
  for (int y = 0; y < area_.height(); ++y) {
    TimelineRaster::whiteOfAlpha(alpha_.data() + static_cast<std::ptrdiff_t>(y) * area_.width(),
                                 reinterpret_cast<QRgb*>(band_.scanLine(y)), area_.width());
  }
}

void TimelineSpriteBand::add(const QImage& image, const QPoint& at) {
  if (area_.isEmpty() || image.format() != QImage::Format_ARGB32_Premultiplied) return;
  const QRect covered = QRect(at, image.size()) & area_;
  if (covered.isEmpty()) return;
  if (white_) {
    expand();
    white_ = false;
  }
  touched_ = true;
  // The band as pixels of its own, its area's top-left at (0, 0).
  if (auto raster = TimelineRaster::of(band_)) {
    raster->setClip(QRect(QPoint(0, 0), area_.size()));
    raster->blend(image, at - area_.topLeft());
  }
}

void TimelineSpriteBand::add(const TimelineSprites::Placed& placed) {
  if (!placed.image) return;
  if (!white_ || !placed.alpha) {
    add(*placed.image, placed.device);
    return;
  }
  if (area_.isEmpty()) return;
  const QRect covered = QRect(placed.device, placed.image->size()) & area_;
  if (covered.isEmpty()) return;
  touched_ = true;
  const int fromStride = placed.image->width();
  const std::uint8_t* from = placed.alpha->data() + static_cast<std::ptrdiff_t>(covered.top() - placed.device.y()) * fromStride +
                             (covered.left() - placed.device.x());
  std::uint8_t* into = alpha_.data() + static_cast<std::ptrdiff_t>(covered.top() - area_.top()) * area_.width() +
                       (covered.left() - area_.left());
  TimelineRaster::layOverAlphaRows(from, fromStride, into, area_.width(), covered.width(), covered.height());
}

bool TimelineSpriteBand::layUnder(TimelineLinesDown& lines, TimelineRaster& picture) {
  const auto& row = lines.row();
  const int count = static_cast<int>(row.size());
  if (area_.isEmpty() || !white_ || count == 0 || lines.left() < area_.left() ||
      std::int64_t{lines.left()} + count > std::int64_t{area_.right()} + 1 ||
      !lines.holdsAll(area_.top(), area_.bottom() + 1)) {
    return false;
  }
  // The white lines as one channel across the band, the others as a row of their own.
  std::vector<std::uint8_t> white(static_cast<std::size_t>(area_.width()), 0);
  std::vector<QRgb> others;
  for (int x = 0; x < count; ++x) {
    const QRgb pixel = row[static_cast<std::size_t>(x)];
    const int alpha = qAlpha(pixel);
    if (qRed(pixel) == alpha && qGreen(pixel) == alpha && qBlue(pixel) == alpha) {
      white[static_cast<std::size_t>(lines.left() - area_.left() + x)] = static_cast<std::uint8_t>(alpha);
      continue;
    }
    if (others.empty()) others.assign(row.size(), 0);
    others[static_cast<std::size_t>(x)] = pixel;
  }
  if (!others.empty()) {
    const QRect clip = picture.clip();
    picture.setClip(area_ & clip);
    picture.layRowDown(others.data(), lines.left(), count, area_.top(), area_.bottom() + 1);
    picture.setClip(clip);
  }
  TimelineRaster::layUnderAlphaRows(white.data(), alpha_.data(), area_.width(), area_.width(), area_.height());
  lines.handOver(area_.top(), area_.bottom() + 1);
  touched_ = true;
  return true;
}

void TimelineSpriteBand::paint(QPainter& painter, const QPoint& shift, TimelineRaster* raster) {
  if (!touched_ || area_.isEmpty()) return;
  if (raster) {
    const QPoint at = area_.topLeft() + shift;
    if (white_) {
      raster->blendWhite(alpha_.data(), area_.width(), area_.size(), at);
    } else {
      raster->blend(band_, at, area_.size());
    }
    return;
  }
  if (white_) {
    expand();
    white_ = false;
  }
  const QTransform& device = painter.deviceTransform();
  painter.drawImage(QPointF(area_.left() + shift.x() - device.dx(), area_.top() + shift.y() - device.dy()), band_,
                    QRectF(0, 0, area_.width(), area_.height()));
}

}  // namespace tamrin
