#include "Engine/Composition/StickerImageCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/ImageIO/StillImageReader.h"
#include "Platform/Media/PixelBuffer.h"

namespace tamrin {
namespace {

// The file as it stands: a file saved again (by an atomic rename: another inode) or written over
// (another size or time) is another key.
struct Key {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified = 0;  // nanoseconds
  double limit = 0;

  bool operator==(const Key&) const = default;
};

struct Entry {
  Key key;
  platform::StillImage still;
  std::size_t bytes = 0;
  std::uint64_t used = 0;
};

struct Store {
  std::mutex mutex;
  std::vector<Entry> entries;  // a few dozen at most: looked through in turn
  std::size_t bytes = 0;
  std::uint64_t clock = 0;
};

Store& store() {
  static Store instance;
  return instance;
}

std::optional<Key> keyOf(const std::filesystem::path& file, double limit) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return Key{file.string(),   status.st_dev, status.st_ino, status.st_size,
             std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec, limit};
}

}  // namespace

// A sticker is drawn at most as wide as the canvas (its scale tops out at 1), so a picture with
// its longest side no longer than the canvas's is one the canvas can use, and its memory follows
// the canvas rather than the camera: a phone's 8064x6048 photo on a 1080p canvas is decoded at
// 1920x1440 (11 MB, not 195). Stickers have always been drawn from this size, so none draws
// blurrier than it did; the reader also keeps the picture within a pixel buffer, which only the
// largest canvases reach.
double StickerImageCache::decodeLimit(const platform::CGSize& renderSize) {
  return std::max(std::max(renderSize.width, renderSize.height), 1.0);
}

std::optional<platform::Image> StickerImageCache::image(const std::filesystem::path& file,
                                                        const platform::CGSize& renderSize) {
  const double limit = decodeLimit(renderSize);
  const auto key = keyOf(file, limit);
  auto& kept = store();
  if (key) {
    std::lock_guard lock(kept.mutex);
    for (auto& entry : kept.entries) {
      if (entry.key != *key) continue;
      entry.used = ++kept.clock;
      return entry.still.image();
    }
  }
  platform::StillImage still;
  try {
    still = platform::StillImageReader::readThumbnail(file, limit);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const std::size_t bytes = still.pixels->bytesPerRow() * static_cast<std::size_t>(still.pixels->height());
  if (key && bytes <= kBudgetBytes) {
    std::lock_guard lock(kept.mutex);
    std::erase_if(kept.entries, [&](const Entry& entry) {
      const bool goes = entry.key.path == key->path && entry.key.limit == key->limit;  // an older version
      if (goes) kept.bytes -= entry.bytes;
      return goes;
    });
    while (kept.bytes + bytes > kBudgetBytes && !kept.entries.empty()) {
      auto oldest = kept.entries.begin();
      for (auto it = kept.entries.begin(); it != kept.entries.end(); ++it)
        if (it->used < oldest->used) oldest = it;
      kept.bytes -= oldest->bytes;
      kept.entries.erase(oldest);
    }
    kept.entries.push_back({*key, still, bytes, ++kept.clock});
    kept.bytes += bytes;
  }
  return still.image();
}

}  // namespace tamrin
