/*
 * Computes font sizes, box positions and pixel counts for overlays from the render size, with y
 * up. The functions keep no state, and makeOverlayCanvas takes its refusal from overlayPixelSize,
 * so both turn down the same sizes.
 */
#include "Engine/Overlays/OverlayCanvas.h"

#include <algorithm>
#include <cmath>

#include "Platform/Json/SaturatingCast.h"

namespace tamrin {

namespace {

constexpr double kMaxPixels = 32768;

}  // namespace

platform::Color overlayColor(const RGBColor& color) {
  return platform::Color{color.r, color.g, color.b, 1, platform::ColorSpace::sRGB()};
}

double overlayFontSize(double fontScale, double height) {
  // NaN is tested apart because std::clamp's comparisons with it are false and would hand it back
  // unchanged.
  const double scale = std::isnan(fontScale) ? 0.01 : std::clamp(fontScale, 0.01, 1.0);
  return std::max(8.0, height * scale);
}

double overlayBoxBottom(TitlePosition position, double boxHeight, double height) {
  const double h = std::min(boxHeight, height);
  // The lower third is the default when neither test below matches. On a height of 1920 a box of
  // 100 gets its bottom at 230.4, at 1589.6 in the upper third and at 910 in the centre.
  double y = 0.12 * height;
  if (position == TitlePosition::upperThird) y = 0.88 * height - h;
  if (position == TitlePosition::center) y = (height - h) / 2;
  return std::max(y, 0.0);
}

std::optional<platform::CGRect> overlayBackgroundBox(const platform::CGRect& text, double fontSize,
                                                     const platform::CGSize& renderSize) {
  const double pad = 0.25 * fontSize;
  const platform::CGRect box = text.insetBy(-pad, -pad).intersection(
      platform::CGRectMake(0, 0, renderSize.width, renderSize.height));
  if (box.isEmpty()) return std::nullopt;
  return box;
}

std::optional<platform::CGSize> overlayPixelSize(const platform::CGSize& renderSize) {
  const auto side = [](double value) -> std::optional<double> {
    if (!std::isfinite(value)) return std::nullopt;
    // A side that is zero, negative or under half a pixel becomes 1. The limit is tested after
    // rounding, so 32768.4 still passes.
    const double pixels = std::max(1.0, std::round(value));
    if (pixels > kMaxPixels) return std::nullopt;
    return pixels;
  };
  const auto width = side(renderSize.width);
  const auto height = side(renderSize.height);
  if (!width || !height) return std::nullopt;
  return platform::CGSize{*width, *height};
}

std::unique_ptr<platform::TextCanvas> makeOverlayCanvas(const platform::CGSize& renderSize) {
  const auto pixels = overlayPixelSize(renderSize);
  if (!pixels) return nullptr;
  return std::make_unique<platform::TextCanvas>(platform::saturatingInt32(pixels->width),
                                                platform::saturatingInt32(pixels->height));
}

}  // namespace tamrin
