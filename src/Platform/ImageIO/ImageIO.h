#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Geometry/CGRect.h"
#include "Platform/Image/ColorSpace.h"
#include "Platform/Image/Image.h"
#include "Platform/Image/RenderContext.h"

namespace platform {

class ImageIOError : public std::runtime_error {
public:
    enum class Code { unreadable, tooLarge, writeFailed };
    ImageIOError(Code code, const std::string& detail) : std::runtime_error(detail), code_(code) {}
    Code code() const noexcept { return code_; }
    std::string errorDescription() const { return what(); }

private:
    Code code_;
};

// An 8-bit premultiplied RGBA bitmap, top row first, with the space its values are in.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    ColorSpace space = ColorSpace::sRGB();

    bool operator==(const Bitmap&) const = default;
};

// Still images in and PNG out.
namespace ImageIO {

// Any format Qt reads (PNG, JPEG, …), with its orientation applied. The space comes from an
// embedded profile when it names one we know, else sRGB. Throws `ImageIOError` for a missing,
// damaged or unsupported file, or one over `maxPixels`.
Bitmap readBitmap(const std::filesystem::path& path, long long maxPixels = 8192LL * 8192LL);

Image image(const Bitmap& bitmap);

// Renders `bounds` of the image into a bitmap in `space` (integer values clamp to 0…1).
Bitmap render(const RenderContext& context, const Image& image, const CGRect& bounds, const ColorSpace& space);

// Writes the bitmap as PNG: staged beside the destination and renamed over it, so a reader sees
// the old file or the whole new one. Values are written as they are, untagged. Throws
// `ImageIOError` when the file cannot be written.
void writePNG(const Bitmap& bitmap, const std::filesystem::path& path);

} // namespace ImageIO

} // namespace platform
