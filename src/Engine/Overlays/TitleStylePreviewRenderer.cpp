/*
 * Builds a tile from two layers: a gradient card at tile size, and a title drawn by
 * `TitleRenderer` at the layout size, then scaled and laid over the card. `clamped` and
 * `layoutSize` settle both sizes before anything is drawn. Once the card exists it is the fallback
 * for the later steps that report failure.
 */
#include "Engine/Overlays/TitleStylePreviewRenderer.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "Engine/Color/VideoRenderContext.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Overlays/TitleRenderer.h"
#include "Platform/Image/Filter.h"
#include "Platform/Text/TextCanvas.h"

namespace tamrin {

namespace {

using platform::CGSize;

// The card, lighter at the top, in the bitmap's own values.
const platform::Color kCardTop{0.26, 0.27, 0.30, 1, std::nullopt};
const platform::Color kCardBottom{0.09, 0.09, 0.11, 1, std::nullopt};

constexpr double kSampleSeconds = 3;

double atLeastTwo(double v) { return std::max(std::round(v), 2.0); }

platform::Image downscaled(const platform::Image& image, const CGSize& source, const CGSize& target) {
  // Keeps the divisions below from a zero or NaN side.
  if (!(source.width > 0) || !(source.height > 0)) return image;
  const double sx = target.width / source.width;
  const double sy = target.height / source.height;
  if (sx == 1 && sy == 1) return image;
  if (auto filter = platform::Filter::make("CILanczosScaleTransform")) {
    filter->setValue(platform::kCIInputImageKey, image);
    // The filter scales the height by this value and the width by this value times the aspect
    // ratio, so the width gets sy × (sx / sy) = sx.
    filter->setValue(platform::kCIInputScaleKey, sy);
    filter->setValue(platform::kCIInputAspectRatioKey, sx / sy);
    if (auto output = filter->outputImage()) return *output;
  }
  return image.transformed(platform::CGAffineTransformMakeScale(sx, sy));
}

Title sampleTitle(const TitleStyle& style, const std::string& text) {
  const Title title(platform::UUID::random(), text, platform::kCMTimeZero,
                    platform::CMTimeMake(static_cast<std::int64_t>(kSampleSeconds), 1));
  return style.apply(title);
}

}  // namespace

CGSize TitleStylePreviewRenderer::clamped(const CGSize& size) {
  if (!std::isfinite(size.width) || !(size.width > 0) || !std::isfinite(size.height) || !(size.height > 0))
    return {2, 2};
  // The longer edge sets the scale: 960 × 2 is halved to 480 × 1, and the short side is then
  // raised to 2.
  const double scale = std::min(maxPixel / std::max(size.width, size.height), 1.0);
  return {atLeastTwo(size.width * scale), atLeastTwo(size.height * scale)};
}

CGSize TitleStylePreviewRenderer::layoutSize(const CGSize& renderSize) {
  const double w = static_cast<double>(VideoProject::sanitizedDimensionFromMeasured(renderSize.width, 2));
  const double h = static_cast<double>(VideoProject::sanitizedDimensionFromMeasured(renderSize.height, 2));
  double s = std::min(layoutShortEdge / std::min(w, h), 1.0);
  const double area = (w * s) * (h * s);
  // Area grows with the square of the scale, hence the root. 8000 × 1080 passes the short-edge
  // limit at s = 1 but has 8.64 million pixels, so s becomes about 0.68 and the result is 5443 ×
  // 735.
  if (area > layoutPixelBudget) s *= std::sqrt(layoutPixelBudget / area);
  if (s >= 1) return {w, h};
  return {atLeastTwo(w * s), atLeastTwo(h * s)};
}

std::shared_ptr<platform::PixelBuffer> TitleStylePreviewRenderer::tile(const TitleStyle& style, const std::string& text,
                                                                       const CGSize& pixelSize,
                                                                       const CGSize& renderSize) {
  const CGSize size = clamped(pixelSize);
  const CGSize layout = layoutSize(renderSize);
  std::unique_ptr<platform::TextCanvas> canvas;
  try {
    canvas = std::make_unique<platform::TextCanvas>(static_cast<int>(size.width), static_cast<int>(size.height));
  } catch (const std::exception&) {
    return nullptr;
  }
  canvas->fillVerticalGradient(kCardTop, kCardBottom);
  const auto card = canvas->pixelBuffer();
  if (!card) return nullptr;

  const auto rendered = TitleRenderer::image(sampleTitle(style, text), layout);
  if (!rendered) return card;
  const platform::CGRect bounds = platform::CGRectMake(0, 0, size.width, size.height);
  // The crop holds the scaled title to the tile's bounds, whatever extent the scaling gives it.
  const platform::Image composite =
      downscaled(*rendered, layout, size).cropped(bounds).composited(canvas->image());
  // A second buffer, so that a render that throws partway leaves `card` untouched and fit to
  // return.
  auto tile = platform::PixelBuffer::create(platform::kCVPixelFormatType_32BGRA, static_cast<int>(size.width),
                                            static_cast<int>(size.height));
  if (!tile) return card;
  try {
    VideoRenderContext::context().render(composite, *tile, bounds, VideoRenderContext::rec709());
  } catch (const std::exception&) {
    return card;
  }
  return tile;
}

}  // namespace tamrin
