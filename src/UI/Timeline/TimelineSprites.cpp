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
                            const Render& render) {
  const auto placed = place(painter, origin, reach, key, render);
  if (!placed) {
    painter.save();
    painter.translate(origin);
    render(painter);
    painter.restore();
    return;
  }
  // The blit lands on whole device pixels: back from device to the painter's coordinates by the
  // translation alone.
  const QTransform& device = painter.deviceTransform();
  painter.drawImage(QPointF(placed->device.x() - device.dx(), placed->device.y() - device.dy()), *placed->image);
}

std::optional<TimelineSprites::Placed> TimelineSprites::place(const QPainter& painter, const QPointF& origin,
                                                              const QRectF& reach, std::uint64_t key,
                                                              const Render& render) {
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
  QImage& image = images_[{key, phaseX, phaseY}];
  if (image.isNull()) {
    // Whole groups of eight pixels, clear at the end, so that a band lays rows over without a tail.
    const int width = (static_cast<int>(std::ceil(reach.right()) - left) + 1 + 7) / 8 * 8;
    const int height = static_cast<int>(std::ceil(reach.bottom()) - top) + 1;
    image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter into(&image);
    into.setRenderHints(painter.renderHints());
    into.translate(phaseX / static_cast<double>(kPhases) - left, phaseY / static_cast<double>(kPhases) - top);
    render(into);
  }
  return Placed{&image, QPoint(static_cast<int>(wholeX + static_cast<std::int64_t>(left)),
                               static_cast<int>(wholeY + static_cast<std::int64_t>(top)))};
}

void TimelineSpriteBand::begin(const QRect& device) {
  area_ = device;
  touched_ = false;
  if (device.isEmpty()) return;
  if (band_.width() < device.width() || band_.height() < device.height()) {
    band_ = QImage(std::max(device.width(), band_.width()), std::max(device.height(), band_.height()),
                   QImage::Format_ARGB32_Premultiplied);
  }
  auto* bits = band_.bits();
  for (int y = 0; y < device.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(bits + static_cast<std::ptrdiff_t>(y) * band_.bytesPerLine());
    std::fill(row, row + device.width(), 0u);
  }
}

void TimelineSpriteBand::add(const QImage& image, const QPoint& at) {
  if (area_.isEmpty() || image.format() != QImage::Format_ARGB32_Premultiplied) return;
  const QRect covered = QRect(at, image.size()) & area_;
  if (covered.isEmpty()) return;
  touched_ = true;
  const qsizetype fromStride = image.bytesPerLine() / 4;
  const qsizetype intoStride = band_.bytesPerLine() / 4;
  const auto* from = reinterpret_cast<const QRgb*>(image.constBits()) + (covered.top() - at.y()) * fromStride +
                     (covered.left() - at.x());
  auto* into = reinterpret_cast<QRgb*>(band_.bits()) + (covered.top() - area_.top()) * intoStride +
               (covered.left() - area_.left());
  const int width = covered.width();
  for (int rows = covered.height(); rows > 0; --rows, from += fromStride, into += intoStride) {
    TimelineRaster::layOver(from, into, width);
  }
}

void TimelineSpriteBand::paint(QPainter& painter, const QPoint& shift) {
  if (!touched_ || area_.isEmpty()) return;
  const QTransform& device = painter.deviceTransform();
  painter.drawImage(QPointF(area_.left() + shift.x() - device.dx(), area_.top() + shift.y() - device.dy()), band_,
                    QRectF(0, 0, area_.width(), area_.height()));
}

}  // namespace tamrin
