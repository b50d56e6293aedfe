#pragma once

// The sticker files the composition builder has decoded, kept for the builds after. The preview
// builds the whole composition again after most edits, and decoding every sticker each time was
// most of such a build (a phone's 12-megapixel HEIC takes about 0.3 s). The editor reads a new
// sticker through here too, off the main actor, so that the build after it finds it decoded.

#include <cstddef>
#include <filesystem>
#include <optional>

#include "Platform/Geometry/CGSize.h"
#include "Platform/Image/Image.h"

namespace tamrin {

class StickerImageCache {
 public:
  // Decoded pictures beyond this many bytes let go of the least recently used.
  static constexpr std::size_t kBudgetBytes = std::size_t(128) << 20;

  // The longest side a sticker file is decoded at for a canvas of `renderSize`.
  static double decodeLimit(const platform::CGSize& renderSize);

  // The file's picture at the size a canvas of `renderSize` draws it from, decoded again only
  // where the file's size or modification time has changed since; nothing for a file that does
  // not decode (which is not kept, so a file put right later is read). Any thread.
  static std::optional<platform::Image> image(const std::filesystem::path& file, const platform::CGSize& renderSize);
};

}  // namespace tamrin
