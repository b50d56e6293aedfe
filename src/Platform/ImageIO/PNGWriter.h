#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace platform {

class Image;
class PixelBuffer;
class RenderContext;

// PNG files from premultiplied BGRA, l64r, RGhA or RGfA buffers (top row first), written
// straight (unpremultiplied) RGBA, untagged: the values are read back as sRGB. Nothing but the
// image goes into the file.
struct PNGWriter {
  enum class BitDepth { eight = 8, sixteen = 16 };

  // ImageIOError for a planar buffer or a failed encode.
  static std::vector<std::uint8_t> encode(const PixelBuffer& pixels, BitDepth depth);
  // Staged beside `path` and renamed over it, so readers see the old file or the whole new one.
  static void write(const std::filesystem::path& path, const PixelBuffer& pixels, BitDepth depth);
  // The image's extent (finite, whole pixels after rounding) rendered into sRGB and written as
  // above. ImageError for an empty or infinite image.
  static void write(const std::filesystem::path& path, const Image& image, const RenderContext& context,
                    BitDepth depth);
};

}  // namespace platform
