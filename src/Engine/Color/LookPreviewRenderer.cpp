/*
 * Sends a small bitmap through a clip's colour steps: bytes become a float image in Rec.709, the
 * input conversion is applied, VideoColorPipeline lays the look on, and the rendered floats go
 * back to bytes. referenceChart paints a bitmap that can serve as the source. An input LUT that
 * throws on loading leaves the picture unconverted, whereas an unusable size ends the call with
 * nothing.
 */
#include "Engine/Color/LookPreviewRenderer.h"

#include <algorithm>
#include <cmath>

#include "Engine/Color/LogTransfer.h"
#include "Engine/Color/VideoColorPipeline.h"
#include "Engine/Color/VideoCubeLUT.h"
#include "Engine/Color/VideoRenderContext.h"
#include "Platform/Image/RenderContext.h"

namespace tamrin {

namespace {

// byte scales these values straight to 0…255 with no transfer curve, so 0.18 is stored as 46.
constexpr std::array<std::array<double, 3>, 8> kBars{{
    {0.76, 0.57, 0.47},
    {0.62, 0.42, 0.31},
    {0.36, 0.22, 0.15},
    {0.18, 0.18, 0.18},
    {0.5, 0.5, 0.5},
    {0.85, 0.85, 0.85},
    {0.2, 0.35, 0.55},
    {0.2, 0.4, 0.18},
}};

std::uint8_t byte(double v) {
  // Written as a negated test so that NaN becomes 0 along with negative values. Values above 1 end
  // at 255, and 0.5 gives 128.
  if (!(v > 0)) return 0;
  return static_cast<std::uint8_t>(std::lround(std::min(v, 1.0) * 255));
}

platform::Image imageOf(const LookBitmap& bitmap) {
  std::vector<float> rgba(bitmap.rgba.size());
  std::transform(bitmap.rgba.begin(), bitmap.rgba.end(), rgba.begin(), [](std::uint8_t v) { return v / 255.0f; });
  return platform::Image::fromRGBA(bitmap.width, bitmap.height, std::move(rgba), VideoRenderContext::rec709());
}

}  // namespace

// x must be in 0…width − 1 and y in 0…height − 1, as the offset is not checked. The cast makes the
// whole product a size_t, so it cannot overflow int.
std::array<double, 4> LookBitmap::pixel(int x, int y) const {
  const auto* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
  return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
}

namespace LookPreviewRenderer {

LookBitmap referenceChart(int width, int height) {
  LookBitmap chart{std::max(width, 1), std::max(height, 1), {}};
  const int w = chart.width, h = chart.height;
  chart.rgba.assign(static_cast<std::size_t>(w) * h * 4, 0);
  for (int i = 0; i < 8; ++i) {
    const double x0 = i * w / 8.0;
    // Rounding outwards and adding a pixel leaves no gap when the width is not a multiple of 8. At
    // w = 100, bar 1 covers columns 12 to 25 and bar 2 starts at 25; the last bar would end at 101
    // and is cut to 100.
    const int first = static_cast<int>(std::floor(x0));
    const int last = std::min(w, static_cast<int>(std::ceil(x0 + w / 8.0 + 1)));
    for (int y = 0; y < h; ++y) {
      for (int x = first; x < last; ++x) {
        auto* p = &chart.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
        p[0] = byte(kBars[i][0]);
        p[1] = byte(kBars[i][1]);
        p[2] = byte(kBars[i][2]);
        p[3] = 255;
      }
    }
  }
  return chart;
}

std::optional<LookBitmap> tile(const LookBitmap& source, const std::filesystem::path& lookURL,
                               const InputColorSpace& inputSpace) {
  // The buffer must hold exactly four bytes per pixel, because imageOf passes it on with the
  // stated width and height.
  if (source.width < 1 || source.height < 1 ||
      source.rgba.size() != static_cast<std::size_t>(source.width) * source.height * 4) {
    return std::nullopt;
  }
  const platform::Image image = imageOf(source);
  const auto extent = image.extent();
  platform::Image converted = image;
  switch (inputSpace.kind) {
    // These kinds need no step here, since the bitmap already holds Rec.709 colour.
    case InputColorSpace::Kind::rec709:
    case InputColorSpace::Kind::hlg: break;
    // Cropping holds the converted picture to the source's extent, which decides the tile's size.
    case InputColorSpace::Kind::slog3: converted = LogTransfer::sLog3SGamut3ToRec709(image).cropped(extent); break;
    case InputColorSpace::Kind::logWithInputLUT:
      try {
        const auto table = VideoCubeLUT::load(inputSpace.path);
        if (auto out = table.apply(image, VideoRenderContext::rec709())) converted = out->cropped(extent);
      } catch (const std::exception&) {
        // The tile goes on unconverted.
      }
      break;
  }
  ClipColorParams params;
  params.look = LUTRef{lookURL.string(), 1.0};
  const auto result = VideoColorPipeline::process(converted, params, DeliveryTarget::sdrRec709);
  const auto bounds = result.extent();
  // The extent must be finite before it is rounded to int below, and the negated comparisons
  // refuse an empty one.
  if (!std::isfinite(bounds.width()) || !std::isfinite(bounds.height()) || !(bounds.width() > 0) ||
      !(bounds.height() > 0)) {
    return std::nullopt;
  }
  const auto floats = VideoRenderContext::context().renderRGBA(result, bounds, VideoRenderContext::rec709());
  LookBitmap out{static_cast<int>(std::lround(bounds.width())), static_cast<int>(std::lround(bounds.height())), {}};
  out.rgba.resize(floats.size());
  std::transform(floats.begin(), floats.end(), out.rgba.begin(), byte);
  return out;
}

}  // namespace LookPreviewRenderer

}  // namespace tamrin
