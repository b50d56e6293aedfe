/*
 * Draws a shape by copying a cached image of it onto whole device pixels. The painter's device
 * position is split into a whole pixel and a phase; the phase joins the key to choose the image,
 * and the whole pixel says where it goes. A missing image is rendered through drawLayers, and
 * positions or sizes that do not suit caching go straight to the render callback.
 */
#include "UI/Timeline/TimelineSprites.h"

#include <QPainter>

#include <cmath>

#include "Platform/Json/SaturatingCast.h"

namespace tamrin {

namespace {

constexpr std::int64_t kPhases = 8;

// A device coordinate as whole pixels and a phase in eighths of a pixel.
std::pair<std::int64_t, int> split(double device) {
  const std::int64_t eighths = platform::saturatingInt64(std::round(device * static_cast<double>(kPhases)));
  // Rounds down for negatives too, which keeps the phase within 0 to 7: -3 eighths become pixel -1
  // and phase 5, where plain division would give phase -3.
  const std::int64_t whole = eighths >= 0 ? eighths / kPhases : -((-eighths + kPhases - 1) / kPhases);
  return {whole, static_cast<int>(eighths - whole * kPhases)};
}

}  // namespace

void TimelineSprites::paint(QPainter& painter, const QPointF& origin, const QRectF& reach, std::uint64_t key,
                            const Render& render, int layers) {
  const QTransform& device = painter.deviceTransform();
  const QPointF at = device.map(origin);
  if (device.type() > QTransform::TxTranslate || !std::isfinite(at.x()) || !std::isfinite(at.y()) ||
      std::abs(at.x()) > 1e7 || std::abs(at.y()) > 1e7 || reach.isEmpty() || reach.width() > maximumSide ||
      reach.height() > maximumSide) {
    painter.save();
    painter.translate(origin);
    for (int layer = 0; layer < layers; ++layer) render(painter, layer);
    painter.restore();
    return;
  }
  const auto [wholeX, phaseX] = split(at.x());
  const auto [wholeY, phaseY] = split(at.y());
  const double left = std::floor(reach.left());
  const double top = std::floor(reach.top());
  // Emptied before the lookup, since clearing later would destroy the image the reference names.
  if (images_.size() >= kMaximumImages) images_.clear();
  QImage& image = images_[{key, phaseX, phaseY}];
  if (image.isNull()) {
    // The extra pixel makes room for the phase's shift of up to 7/8: a reach from -3.5 to 3.5
    // gives 4 + 4 + 1 = 9 pixels.
    image = QImage(static_cast<int>(std::ceil(reach.right()) - left) + 1,
                   static_cast<int>(std::ceil(reach.bottom()) - top) + 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    drawLayers(
        image, render, layers,
        QTransform::fromTranslate(phaseX / static_cast<double>(kPhases) - left, phaseY / static_cast<double>(kPhases) - top),
        painter.testRenderHint(QPainter::Antialiasing));
  }
  // The blit lands on whole device pixels: back from device to the painter's coordinates by the
  // translation alone.
  painter.drawImage(QPointF(static_cast<double>(wholeX) + left - device.dx(), static_cast<double>(wholeY) + top - device.dy()),
                    image);
}

void TimelineSprites::drawLayers(QImage& picture, const Render& draw, int layers, const QTransform& transform,
                                 bool antialiased) {
  if (picture.isNull() || picture.format() != QImage::Format_ARGB32_Premultiplied) return;
  QImage scratch;
  for (int layer = 0; layer < layers; ++layer) {
    // The first layer lands on the clear picture itself: replacing a clear pixel equals blending.
    QImage& into = layer == 0 ? picture : scratch;
    if (layer == 1) scratch = QImage(picture.size(), QImage::Format_ARGB32_Premultiplied);
    // Replacing touches just the pixels a layer covers, so the former layer must be wiped first.
    if (layer > 0) scratch.fill(Qt::transparent);
    {
      QPainter painter(&into);
      painter.setRenderHint(QPainter::Antialiasing, antialiased);
      painter.setTransform(transform);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      draw(painter, layer);
    }
    // A fresh painter has no transform and blends by default, so the layer lies over the picture
    // pixel for pixel.
    if (layer > 0) QPainter(&picture).drawImage(0, 0, scratch);
  }
}

}  // namespace tamrin
