#pragma once

// Inside the composition builder only: the sticker files it has decoded, kept for the builds
// after. The preview builds the whole composition again after most edits, and decoding every
// sticker each time was most of such a build (a phone's 12-megapixel HEIC takes about 0.3 s).

#include <cstddef>
#include <filesystem>
#include <optional>

#include "Platform/Image/Image.h"

namespace tamrin {

class StickerImageCache {
 public:
  // Decoded pictures beyond this many bytes let go of the least recently used.
  static constexpr std::size_t kBudgetBytes = std::size_t(128) << 20;

  // The file's picture no longer than `limit` on its longest side, decoded again only where the
  // file's size or modification time has changed since; nothing for a file that does not decode
  // (which is not kept, so a file put right later is read).
  static std::optional<platform::Image> image(const std::filesystem::path& file, double limit);
};

}  // namespace tamrin
