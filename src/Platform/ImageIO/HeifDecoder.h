#pragma once

// Inside the image layer only: HEIF stills (the HEIC photos phones take), which Qt's image
// plugins do not read, decoded with libheif.

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace platform {

// Whether the bytes begin a HEIF file (any brand, readable here or not).
bool looksLikeHeif(std::span<const std::uint8_t> bytes);

// The primary picture's size as shown (its rotation and crop applied), from the file's boxes
// alone: nothing is decoded. Throws ImageIOError as decodeHeif does for a file it cannot open.
QSize heifSize(std::span<const std::uint8_t> bytes);

// The primary picture, upright (its rotation, mirroring and crop applied), in 8-bit RGBA (RGBX
// when opaque) with the space of its colour profile set where that has a name here; read-only,
// over libheif's own memory. Throws ImageIOError: unsupportedFormat for a HEIF whose coding is
// not read here, tooLarge above `maxPixels` (before any pixel memory is taken), damaged for one
// that does not decode.
QImage decodeHeif(std::span<const std::uint8_t> bytes, std::size_t maxPixels);

}  // namespace platform
