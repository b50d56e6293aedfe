#pragma once

// The sticker files the composition builder has decoded, kept for the builds after. The preview
// builds the whole composition again after most edits, and decoding every sticker each time was
// most of such a build (a phone's 48-megapixel photo takes 0.3 s as a JPEG, 0.7 s as a HEIC). The
// editor reads a new sticker through here too, off the main actor, so that the build after it
// finds it decoded.
//
// Each build names the sticker files of its project first; those, at the size that build decodes
// them at, are held: the store lets go of a held picture only for a newer version of its file.
// Pictures no longer held stay while there is room, so that undoing a removal finds its sticker.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "Engine/Document/Sticker.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/Image/Image.h"
#include "Platform/ImageIO/StillImageReader.h"

namespace tamrin {

class StickerImageCache {
 public:
  // The decoded pictures together never take more than this many bytes: a phone's 48-megapixel
  // photo drawn on an 8K canvas takes 142 MB, on a 4K one 44 MB.
  static constexpr std::size_t kBudgetBytes = std::size_t(384) << 20;

  // The longest side a project's sticker `files` are decoded at on a canvas of `renderSize`, and
  // they become the files the store holds. It is the canvas's longest side (a sticker is drawn at
  // most as wide as the canvas), or, where their pictures would together take more than the
  // budget, the longest side at which they fit it, the same for all. Reads each file's header
  // once for each version of the file. Any thread.
  static double holdProjectFiles(const std::vector<std::filesystem::path>& files, const platform::CGSize& renderSize);

  // The longest side a sticker is drawn at on a canvas of `renderSize`, its longest side (at least 1):
  // the size a sticker file is decoded at where room allows.
  static double canvasLimit(const platform::CGSize& renderSize);

  // The files of the stickers whose source resolves.
  static std::vector<std::filesystem::path> filesOf(const std::vector<Sticker>& stickers);

  // The file's picture no longer than `limit` on its longest side, decoded again only where the
  // file's size or modification time has changed since or the store had to let it go; nothing
  // for a file that does not decode (which is not kept, so a file put right later is read).
  // Any thread.
  static std::optional<platform::Image> image(const std::filesystem::path& file, double limit);
  // The same decoded still, with the space its pixels are in.
  static std::optional<platform::StillImage> still(const std::filesystem::path& file, double limit);

  // How many pictures have been decoded through the store since the process began, and the
  // bytes of those it keeps.
  static std::uint64_t decodeCount();
  static std::size_t keptBytes();
};

}  // namespace tamrin
