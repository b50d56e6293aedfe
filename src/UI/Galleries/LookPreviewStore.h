#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Color/LookPreviewRenderer.h"
#include "Engine/Document/InputColorSpace.h"
#include "Engine/Document/LUTEntry.h"
#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Observation/Published.h"

namespace tamrin {

// Everything the look tiles depend on; a different identity makes every tile stale.
struct LookPreviewIdentity {
  std::optional<std::filesystem::path> sourceURL;
  platform::CMTime time = platform::kCMTimeZero;
  InputColorSpace inputSpace = InputColorSpace::rec709();
  std::vector<LUTEntry> looks;
  bool isHDR = false;

  // Times compare by value (one second at 600 equals one second at 1000).
  bool operator==(const LookPreviewIdentity& other) const;
};

// The looks gallery's tiles: one frame of the clip (or the reference chart) seen through every
// valid look, rendered in parallel on the worker pool and published on the main actor all at once.
// Only the latest refresh publishes; older renders run to their end and are dropped. HDR
// identities show the plain frame and render no look. Main actor only; no Qt.
class LookPreviewStore {
 public:
  using Tile = std::shared_ptr<const LookBitmap>;
  // Keyed by the look file's path.
  using Tiles = std::map<std::string, Tile>;

  // What a tile is made with; the defaults are the thumbnail service and the colour core.
  struct Services {
    // One frame of the file near `time`, at most `maxPixel` on its longer side, or nothing.
    std::function<platform::Task<std::optional<LookBitmap>>(std::filesystem::path url, platform::CMTime time,
                                                            double maxPixel)>
        frame;
    // Any thread, several at once.
    std::function<std::optional<LookBitmap>(const LookBitmap& source, const std::filesystem::path& lookURL,
                                            const InputColorSpace& inputSpace)>
        tile;
    static Services standard();
  };

  LookPreviewStore();
  explicit LookPreviewStore(Services services, platform::MainActor& main = platform::MainActor::shared(),
                            platform::WorkerPool& workers = platform::WorkerPool::shared());
  ~LookPreviewStore();
  LookPreviewStore(const LookPreviewStore&) = delete;
  LookPreviewStore& operator=(const LookPreviewStore&) = delete;

  // Empties the tiles at once and starts rendering them for `identity`; returns at once.
  void refresh(const LookPreviewIdentity& identity);

  platform::Published<Tiles> tiles;
  std::uint64_t generation() const { return generation_; }

 private:
  struct Shared;
  struct Job;
  static platform::Task<void> render(std::shared_ptr<Shared> shared, Job job);

  std::shared_ptr<Shared> shared_;
  std::uint64_t generation_ = 0;
};

// A BGRA frame as the gallery's RGBA bitmap; nothing for another format.
std::optional<LookBitmap> lookBitmap(const platform::PixelBuffer& bgra);

}  // namespace tamrin
