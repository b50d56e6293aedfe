// Where the selected title's text is in the picture: the opaque pixels of its rendered image,
// measured once per rendered-title object, then moved as the compositor moves the title.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Engine/Color/VideoRenderContext.h"
#include "Engine/Compositor/RenderedOverlays.h"
#include "Engine/Compositor/ViziVideoCompositor.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/VideoComposition.h"
#include "UI/Canvas/TitleOffsetOverlay.h"

namespace tamrin {

using platform::CGRect;

namespace {

// One measurement. An empty box is a result too: a title with no opaque pixel, or one that could
// not be rendered, is remembered as such and not scanned again while its entry holds. The weak
// pointer keeps no title alive.
struct Measured {
  std::weak_ptr<const RenderedTitle> rendered;
  std::optional<CGRect> box;
};

// Keyed by address; an entry counts only while its object is still that very one.
std::unordered_map<const RenderedTitle*, Measured>& cache() {
  static std::unordered_map<const RenderedTitle*, Measured> entries;
  return entries;
}

constexpr std::uint8_t kTransparentAlpha = 8;
constexpr double kLongestScan = 1024;

}  // namespace

std::size_t TitleOffsetOverlay::cacheCount() { return cache().size(); }

std::shared_ptr<const RenderedTitle> TitleOffsetOverlay::installedTitle(const platform::CMTime& time,
                                                                        const platform::VideoComposition* composition) {
  if (!composition) return nullptr;
  for (const auto& instruction : composition->instructions) {
    const auto* ours = dynamic_cast<const ViziPlatformInstruction*>(instruction.get());
    if (!ours || !ours->vizi) continue;
    if (ours->vizi->timeRange().containsTime(time)) return ours->vizi->title();
  }
  return nullptr;
}

// Only the box of the still image is measured; the motion is applied to that box as a rectangle.
// So a playing title costs one scan and then two transforms per call, not a scan per frame.
std::optional<CGRect> TitleOffsetOverlay::renderRect(const std::shared_ptr<const RenderedTitle>& rendered,
                                                     const platform::CMTime& time,
                                                     const platform::CGSize& renderSize) {
  if (!rendered || !(renderSize.width > 0 && renderSize.height > 0)) return std::nullopt;
  auto box = alphaBox(rendered);
  if (!box) return std::nullopt;
  // The entrance first, then the tracked object's translation, as the compositor draws it.
  const auto entrance = rendered->transform(time, renderSize);
  if (!entrance.isIdentity()) box = box->applying(entrance);
  const auto pin = rendered->trackingTransform(time, renderSize, CropSuspensionState::none());
  if (!pin.isIdentity()) box = box->applying(pin);
  return box;
}

std::optional<CGRect> TitleOffsetOverlay::alphaBox(const std::shared_ptr<const RenderedTitle>& rendered) {
  if (!rendered) return std::nullopt;
  auto& entries = cache();
  if (const auto hit = entries.find(rendered.get()); hit != entries.end()) {
    // A new title can be allocated at the address of a freed one. The old entry's weak pointer
    // then locks to null, the comparison fails, and the title is measured anew, overwriting the
    // entry below.
    if (hit->second.rendered.lock() == rendered) return hit->second.box;
  }
  ++alphaScanCount;
  const auto box = alphaBox(rendered->image);
  // The size is tested before the insertion, so the map can reach 33 entries; the next store then
  // empties it and leaves one. Titles still in use are dropped too and simply measured again.
  if (entries.size() > cacheLimit) entries.clear();
  entries[rendered.get()] = Measured{rendered, box};
  return box;
}

std::optional<CGRect> TitleOffsetOverlay::alphaBox(const platform::Image& image) {
  if (image.isEmpty() || image.isInfinite()) return std::nullopt;
  const CGRect extent = image.extent();
  const double width = extent.width();
  const double height = extent.height();
  // Written as a negated whole so that a NaN, which fails each comparison, is turned away with the
  // infinite and the too small.
  if (!(std::isfinite(width) && std::isfinite(height) && std::isfinite(extent.minX()) &&
        std::isfinite(extent.minY()) && width >= 1 && height >= 1))
    return std::nullopt;
  // A large image is shrunk for the scan and the box found is scaled back. At 4096 by 2048 the
  // scale is 0.25 and 1024 by 512 pixels are read; a found box of (100, 40, 200, 50) returns as
  // (400, 160, 800, 200), exact to about 4 pixels. A smaller image has a scale above 1 and is read
  // as it is.
  const double scale = kLongestScan / std::max(width, height);
  const double s = std::min(scale, 1.0);
  const platform::Image scanned = scale < 1 ? image.transformed(platform::CGAffineTransform::makeScale(scale, scale))
                                            : image;
  const CGRect bounds = platform::CGRectMake(std::floor(s * extent.minX()), std::floor(s * extent.minY()),
                                             std::max(std::ceil(s * width), 1.0), std::max(std::ceil(s * height), 1.0));
  const auto found = alphaBounds(scanned, bounds);
  if (!found || !(scale < 1)) return found;
  return platform::CGRectMake(found->minX() / scale, found->minY() / scale, found->width() / scale,
                              found->height() / scale);
}

// Returns the box in the coordinates of the image, with y up. With H = 100 and opaque pixels in
// buffer rows 10 to 29, the box starts 100 - 1 - 29 = 70 above the lower edge of the bounds and is
// 20 high.
std::optional<CGRect> TitleOffsetOverlay::alphaBounds(const platform::Image& image, const CGRect& bounds) {
  const double w = std::round(bounds.width());
  const double h = std::round(bounds.height());
  if (!(w >= 1 && h >= 1) || w > 16384 || h > 16384) return std::nullopt;
  const int W = static_cast<int>(w);
  const int H = static_cast<int>(h);
  // 8-bit BGRA: the alpha byte sits where RGBA keeps it.
  auto buffer = platform::PixelBuffer::create(platform::kCVPixelFormatType_32BGRA, W, H);
  if (!buffer) return std::nullopt;
  // Cleared row by row, because a row may be longer in memory than its W * 4 bytes of pixels.
  // Whatever the render leaves untouched then reads as transparent.
  for (int row = 0; row < H; ++row)
    std::fill_n(buffer->baseAddress() + static_cast<std::size_t>(row) * buffer->bytesPerRow(),
                static_cast<std::size_t>(W) * 4, std::uint8_t{0});
  try {
    VideoRenderContext::context().render(image, *buffer, platform::CGRectMake(bounds.minX(), bounds.minY(), w, h),
                                         VideoRenderContext::rec709());
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // The limits start inverted, so the first opaque pixel sets all four, and a maxColumn still at
  // -1 means that none was found.
  int minColumn = W, maxColumn = -1, minRow = H, maxRow = -1;
  for (int row = 0; row < H; ++row) {
    const std::uint8_t* pixels = buffer->baseAddress() + static_cast<std::size_t>(row) * buffer->bytesPerRow();
    for (int column = 0; column < W; ++column) {
      if (pixels[4 * column + 3] <= kTransparentAlpha) continue;
      minColumn = std::min(minColumn, column);
      maxColumn = std::max(maxColumn, column);
      minRow = std::min(minRow, row);
      maxRow = std::max(maxRow, row);
    }
  }
  if (maxColumn < 0) return std::nullopt;
  // Buffer rows run top-down; the image's y runs up.
  return platform::CGRectMake(bounds.minX() + minColumn, bounds.minY() + (H - 1 - maxRow), maxColumn - minColumn + 1,
                              maxRow - minRow + 1);
}

}  // namespace tamrin
