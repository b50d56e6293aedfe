#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Image/Bitmap.h"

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

// Still images in and PNG out.
namespace ImageIO {

// Any format Qt reads (PNG, JPEG, …), with its orientation applied. The space comes from an
// embedded profile when it names one we know, else sRGB. Throws `ImageIOError` for a missing,
// damaged or unsupported file, or one over `maxPixels`.
Bitmap readBitmap(const std::filesystem::path& path, long long maxPixels = 8192LL * 8192LL);

// Writes the bitmap as PNG: staged beside the destination and renamed over it, so a reader sees
// the old file or the whole new one. Values are written as they are, untagged. Throws
// `ImageIOError` when the file cannot be written.
void writePNG(const Bitmap& bitmap, const std::filesystem::path& path);

} // namespace ImageIO

} // namespace platform
