#include "Engine/Composition/StickerImageCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>

#include "Platform/ImageIO/StillImageReader.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/PixelBufferLimits.h"
#include "Platform/Media/PixelFormatLayout.h"

namespace tamrin {
namespace {

using platform::StillImageReader;

// The file as it stands: a file saved again (by an atomic rename: another inode) or written over
// (another size or time) is another version.
struct Version {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified = 0;  // nanoseconds

  bool operator==(const Version&) const = default;
};

struct Key {
  Version file;
  double limit = 0;

  bool operator==(const Key&) const = default;
};

struct Entry {
  Key key;
  platform::StillImage still;
  std::size_t bytes = 0;
  std::uint64_t used = 0;
};

struct Stated {
  Version file;
  StillImageReader::Size size;
};

struct Store {
  std::mutex mutex;
  std::vector<Entry> entries;  // a few dozen at most: looked through in turn
  std::size_t bytes = 0;
  std::uint64_t clock = 0;
  std::vector<Key> held;       // the files of the project built last, at the size it decodes them at
  std::vector<Stated> stated;  // the header sizes of those files
  std::atomic<std::uint64_t> decodes{0};

  bool isHeld(const Key& key) const { return std::find(held.begin(), held.end(), key) != held.end(); }
};

Store& store() {
  static Store instance;
  return instance;
}

std::optional<Version> versionOf(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return Version{file.string(), status.st_dev, status.st_ino, status.st_size,
                 std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec};
}

// What a picture of `stated` size takes decoded at `limit`, its rows padded as a pixel buffer
// pads them. A format that states no size up front is counted as the largest it could be.
double decodedBytes(const StillImageReader::Size& stated, double limit) {
  StillImageReader::Size size = stated;
  if (size.width <= 0 || size.height <= 0) {
    const int side = static_cast<int>(std::min(std::max(std::floor(limit), 1.0), double(platform::kPixelBufferMaxSide)));
    size = {side, side, true};
  }
  const auto fitted = StillImageReader::thumbnailSize(size, limit);
  const double row = double(fitted.width) * (fitted.deep ? 8 : 4) + double(platform::kPixelRowAlignment);
  return row * fitted.height + 4096;
}

// The longest limit, at most `canvas`, at which the pictures of `sizes` together fit the budget.
double fittingLimit(const std::vector<StillImageReader::Size>& sizes, double canvas) {
  const auto total = [&](double limit) {
    double bytes = 0;
    for (const auto& size : sizes) bytes += decodedBytes(size, limit);
    return bytes;
  };
  constexpr double budget = double(StickerImageCache::kBudgetBytes);
  if (total(canvas) <= budget) return canvas;
  double fits = 1, over = canvas;  // whole pixels: the reader floors the limit
  while (over - fits > 1) {
    const double middle = std::floor((fits + over) / 2);
    (total(middle) <= budget ? fits : over) = middle;
  }
  return fits;
}

// The header size of each version, read outside the lock where the store has none yet.
std::vector<StillImageReader::Size> statedSizes(Store& kept, const std::vector<Version>& files) {
  std::vector<Stated> known;
  {
    std::lock_guard lock(kept.mutex);
    known = kept.stated;
  }
  std::vector<Stated> now;
  std::vector<StillImageReader::Size> sizes;
  for (const auto& file : files) {
    const auto found = std::find_if(known.begin(), known.end(), [&](const Stated& s) { return s.file == file; });
    StillImageReader::Size size;
    if (found != known.end()) {
      size = found->size;
    } else {
      try {
        size = StillImageReader::statedSize(file.path);
      } catch (const std::exception&) {
        continue;  // not drawn, so it takes nothing
      }
    }
    now.push_back({file, size});
    sizes.push_back(size);
  }
  std::lock_guard lock(kept.mutex);
  kept.stated = std::move(now);
  return sizes;
}

// Room for `bytes` more, made by letting go of pictures no project holds, the least recently used
// first; false where there is none to be made.
bool makeRoom(Store& kept, std::size_t bytes) {
  while (kept.bytes + bytes > StickerImageCache::kBudgetBytes) {
    auto oldest = kept.entries.end();
    for (auto it = kept.entries.begin(); it != kept.entries.end(); ++it)
      if (!kept.isHeld(it->key) && (oldest == kept.entries.end() || it->used < oldest->used)) oldest = it;
    if (oldest == kept.entries.end()) return false;
    kept.bytes -= oldest->bytes;
    kept.entries.erase(oldest);
  }
  return true;
}

}  // namespace

double StickerImageCache::holdProjectFiles(const std::vector<std::filesystem::path>& files,
                                           const platform::CGSize& renderSize) {
  const double canvas = canvasLimit(renderSize);
  std::vector<Version> versions;
  for (const auto& file : files) {
    auto version = versionOf(file);
    if (version && std::find(versions.begin(), versions.end(), *version) == versions.end())
      versions.push_back(std::move(*version));
  }
  auto& kept = store();
  const double limit = fittingLimit(statedSizes(kept, versions), canvas);
  std::lock_guard lock(kept.mutex);
  kept.held.clear();
  for (auto& version : versions) kept.held.push_back({std::move(version), limit});
  return limit;
}

double StickerImageCache::canvasLimit(const platform::CGSize& renderSize) {
  return std::max(std::max(std::floor(renderSize.width), std::floor(renderSize.height)), 1.0);
}

std::vector<std::filesystem::path> StickerImageCache::filesOf(const std::vector<Sticker>& stickers) {
  std::vector<std::filesystem::path> files;
  for (const auto& sticker : stickers)
    if (auto url = sticker.source.resolve()) files.push_back(std::move(*url));
  return files;
}

std::optional<platform::Image> StickerImageCache::image(const std::filesystem::path& file, double limit) {
  auto decoded = still(file, limit);
  if (!decoded) return std::nullopt;
  return decoded->image();
}

std::optional<platform::StillImage> StickerImageCache::still(const std::filesystem::path& file, double limit) {
  auto version = versionOf(file);
  auto& kept = store();
  if (version) {
    const Key key{*version, limit};
    std::lock_guard lock(kept.mutex);
    for (auto& entry : kept.entries) {
      if (entry.key != key) continue;
      entry.used = ++kept.clock;
      return entry.still;
    }
  }
  platform::StillImage still;
  try {
    kept.decodes.fetch_add(1, std::memory_order_relaxed);
    still = StillImageReader::readThumbnail(file, limit);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!version) return still;
  const Key key{std::move(*version), limit};
  const std::size_t bytes = still.pixels->bytesPerRow() * static_cast<std::size_t>(still.pixels->height());
  std::lock_guard lock(kept.mutex);
  std::erase_if(kept.entries, [&](const Entry& entry) {
    const bool goes = entry.key.file.path == key.file.path && entry.key.limit == key.limit;  // an older version
    if (goes) kept.bytes -= entry.bytes;
    return goes;
  });
  if (makeRoom(kept, bytes)) {
    kept.entries.push_back({key, still, bytes, ++kept.clock});
    kept.bytes += bytes;
  }
  return still;
}

std::uint64_t StickerImageCache::decodeCount() { return store().decodes.load(std::memory_order_relaxed); }

std::size_t StickerImageCache::keptBytes() {
  auto& kept = store();
  std::lock_guard lock(kept.mutex);
  return kept.bytes;
}

}  // namespace tamrin
