/*
 * Turns the platform's fonts, colours and device settings into Qt's, for the layouts and the
 * canvas to share. The layout device carries the same dots per metre as the canvas, so what is
 * measured on one holds when painted on the other.
 */
#include "Platform/Text/QtText.h"

#include <QGuiApplication>

#include <algorithm>
#include <array>

#include "Platform/Image/ColorSpace.h"
#include "Platform/Text/TextError.h"

namespace platform::text {

void requireGuiApplication() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
    throw TextError(TextError::Code::noApplication, {});
}

const QImage& layoutDevice() {
  // Built once, at the first call; C++ makes that initialisation thread-safe, and callers only get
  // a const reference.
  static const QImage device = [] {
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    return image;
  }();
  return device;
}

QFont makeQFont(const ResolvedFont& resolved) {
  QFont font(QString::fromStdString(resolved.family));
  // Point size stands in for pixel size, which holds only at 72 dpi: on a 96 dpi device 12 would
  // come out 16 pixels high.
  font.setPointSizeF(resolved.pixelSize);
  font.setWeight(static_cast<QFont::Weight>(resolved.weight));
  // Unhinted outlines scale linearly, so widths and line breaks follow the size exactly.
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setKerning(true);
  return font;
}

QColor canvasColor(const Color& color) {
  std::array<float, 4> rgba{static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), 1.0f};
  const ColorSpace rec709 = ColorSpace::rec709();
  // Alpha goes in as 1, so the components are converted unmultiplied; the real alpha joins below.
  // A colour without a space is treated as BT.709 already.
  ColorConversion(color.space.value_or(rec709), rec709).apply(rgba.data(), 1);
  const auto unit = [](double v) { return std::clamp(v, 0.0, 1.0); };
  return QColor::fromRgbF(static_cast<float>(unit(rgba[0])), static_cast<float>(unit(rgba[1])),
                          static_cast<float>(unit(rgba[2])), static_cast<float>(unit(color.alpha)));
}

}  // namespace platform::text
