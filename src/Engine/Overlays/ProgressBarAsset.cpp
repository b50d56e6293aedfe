/*
 * Produces the progress bar as a PNG and reuses the one on disk when its pixels are already right.
 * write derives the geometry, names the file from it, draws the bar in memory and compares that
 * drawing with the file before writing. The name only finds a candidate; the pixels decide. A
 * failure reported as an exception or an empty step gives no path.
 */
#include "Engine/Overlays/ProgressBarAsset.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "Engine/Overlays/OverlayCanvas.h"
#include "Platform/ImageIO/PNGWriter.h"
#include "Platform/ImageIO/StillImageReader.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/System/Folders.h"
#include "Platform/System/SafeFile.h"

namespace tamrin {

namespace {

std::uint8_t code(double component) {
  const double unit = std::isnan(component) ? 0.0 : std::clamp(component, 0.0, 1.0);
  return static_cast<std::uint8_t>(std::lround(unit * 255));
}

// Drawn directly: one opaque colour below the bar line, nothing above. The values are the sRGB
// components themselves, which is what an untagged PNG is read back as.
std::shared_ptr<platform::PixelBuffer> draw(const ProgressOverlay& overlay, const ProgressBarAsset::Geometry& g) {
  auto buffer = platform::PixelBuffer::create(platform::kCVPixelFormatType_32BGRA, g.width, g.height);
  if (!buffer) return nullptr;
  // Blue comes first to match the byte order of the 32BGRA buffer.
  const std::uint8_t pixel[4] = {code(overlay.color.b), code(overlay.color.g), code(overlay.color.r), 255};
  // Row 0 is the top, so the bar fills the last rows: height 1920 and bar 12 give rows 1908 to
  // 1919. The min keeps the first row from going negative when the bar is taller than the image.
  for (int y = g.height - std::min(g.barHeight, g.height); y < g.height; ++y) {
    std::uint8_t* row = buffer->baseAddress() + y * buffer->bytesPerRow();
    for (int x = 0; x < g.width; ++x) std::memcpy(row + 4 * x, pixel, 4);
  }
  return buffer;
}

// An exception while reading counts as no match, so write makes the file anew instead of giving
// up.
bool holdsExactly(const std::filesystem::path& path, const platform::PixelBuffer& expected) {
  try {
    const platform::StillImage still = platform::StillImageReader::read(path);
    const platform::PixelBuffer& found = *still.pixels;
    // Format and size must agree first, or the row comparison below could read past the smaller
    // picture.
    if (found.pixelFormatType() != expected.pixelFormatType() || found.width() != expected.width() ||
        found.height() != expected.height())
      return false;
    // Compares only the visible four bytes per pixel; the two buffers may have different strides,
    // and padding is not part of the picture.
    const std::size_t rowBytes = static_cast<std::size_t>(expected.width()) * 4;
    for (int y = 0; y < expected.height(); ++y)
      if (std::memcmp(found.baseAddress() + y * found.bytesPerRow(), expected.baseAddress() + y * expected.bytesPerRow(),
                      rowBytes) != 0)
        return false;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::optional<ProgressBarAsset::Geometry> ProgressBarAsset::geometry(const ProgressOverlay& overlay,
                                                                     const platform::CGSize& renderSize) {
  const auto pixels = overlayPixelSize(renderSize);
  if (!pixels) return std::nullopt;
  Geometry g;
  g.width = static_cast<int>(pixels->width);
  g.height = static_cast<int>(pixels->height);
  // A fraction of 0.006 on a height of 1920 gives 11.52 and so 12 rows; a tiny fraction still
  // leaves one row.
  g.barHeight = std::max(1, static_cast<int>(std::lround(overlay.heightFraction() * pixels->height)));
  return g;
}

// Colours that differ only past the fourth decimal share a name but can still round to different
// 8-bit values, which is why write compares pixels too.
std::string ProgressBarAsset::fileName(const ProgressOverlay& overlay, const Geometry& g) {
  return fmt::format("bar_{:.4f}_{:.4f}_{:.4f}_{}_{}x{}.png", overlay.color.r, overlay.color.g, overlay.color.b,
                     g.barHeight, g.width, g.height);
}

std::filesystem::path ProgressBarAsset::folder() {
  return platform::privateTemporaryDirectory() / "tamrin-progress-overlay";
}

std::optional<std::filesystem::path> ProgressBarAsset::write(const ProgressOverlay& overlay,
                                                             const platform::CGSize& renderSize) {
  try {
    const auto g = geometry(overlay, renderSize);
    if (!g) return std::nullopt;
    const std::filesystem::path dir = folder();
    const std::filesystem::path path = dir / fileName(overlay, *g);
    // Drawn even when the file may exist already, because these pixels are the reference it is
    // checked against.
    const auto image = draw(overlay, *g);
    if (!image) return std::nullopt;
    // A match returns before the folder is prepared or the PNG written, so an unchanged bar is not
    // rewritten.
    if (holdsExactly(path, *image)) return path;
    platform::ensurePrivateDirectory(dir);
    platform::PNGWriter::write(path, *image, platform::PNGWriter::BitDepth::eight);
    return path;
  } catch (const std::exception&) {
    return std::nullopt;  // the preview or export goes on without a fresh bar
  }
}

}  // namespace tamrin
