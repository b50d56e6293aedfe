#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "Platform/Image/ColorSpace.h"
#include "Platform/Image/Image.h"

namespace platform {

class PixelBuffer;

// A decoded still: premultiplied pixels, top row first, upright (EXIF orientation, or HEIF's own
// rotation and mirroring, applied), and the space their values are in (the embedded profile where
// we know it, sRGB otherwise: an untagged file is sRGB, and an unknown profile is converted to
// sRGB on load).
struct StillImage {
  std::shared_ptr<PixelBuffer> pixels;  // BGRA, or l64r for files deeper than 8 bits
  ColorSpace colorSpace;

  Image image() const { return Image::fromPixelBuffer(pixels, colorSpace); }
};

// Reads PNG, JPEG, WebP, GIF (first frame), BMP, TIFF and HEIF (a phone's HEIC photos). Files named by documents and agents are
// outside input: opened as regular files only, refused above `maxFileBytes` (FileError), and
// refused above `maxPixels` before any pixel memory is taken (ImageIOError::tooLarge).
struct StillImageReader {
  static constexpr std::size_t kDefaultMaxFileBytes = 64u << 20;
  static constexpr std::size_t kDefaultMaxPixels = 64u << 20;

  static StillImage read(const std::filesystem::path& path, std::size_t maxFileBytes = kDefaultMaxFileBytes,
                         std::size_t maxPixels = kDefaultMaxPixels);
  static StillImage decode(std::span<const std::uint8_t> bytes, std::size_t maxPixels = kDefaultMaxPixels);
  // As read, but no longer than `maxPixelSize` on its longest side and no larger than a pixel
  // buffer holds (never enlarged). Decoders that can (JPEG) decode at that size and never hold
  // the full picture; the pixel cap then applies to what is decoded.
  static StillImage readThumbnail(const std::filesystem::path& path, double maxPixelSize,
                                  std::size_t maxFileBytes = kDefaultMaxFileBytes,
                                  std::size_t maxPixels = kDefaultMaxPixels);
  // readThumbnail's decode of a file's `bytes`.
  static StillImage decodeThumbnail(std::span<const std::uint8_t> bytes, double maxPixelSize,
                                    std::size_t maxPixels = kDefaultMaxPixels);
  // What read refuses before it decodes anything, from the file's header alone: throws as read
  // does for a file that is not a regular one, above `maxFileBytes`, in a format not read here or
  // stating more than `maxPixels` (JPEG included).
  static void preflight(const std::filesystem::path& path, std::size_t maxFileBytes = kDefaultMaxFileBytes,
                        std::size_t maxPixels = kDefaultMaxPixels);

  // A picture's size in pixels and whether it is decoded at 16 bits a channel; a width of 0 where
  // the format states no size up front.
  struct Size {
    int width = 0;
    int height = 0;
    bool deep = false;
  };
  // The size the file's header states, read as preflight reads it (and throwing as it does).
  static Size statedSize(const std::filesystem::path& path, std::size_t maxFileBytes = kDefaultMaxFileBytes);
  // The size readThumbnail decodes a picture of `stated` size at, for `maxPixelSize`.
  static Size thumbnailSize(const Size& stated, double maxPixelSize);
};

}  // namespace platform
