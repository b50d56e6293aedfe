/*
 * Turns a preview identity into a map of small bitmaps, one per look file, without blocking the
 * caller. refresh() numbers the request, empties the published tiles and detaches render(), which
 * fetches a frame and applies the looks on the worker pool, then returns to the main actor to
 * publish. Renders hold the Shared block rather than the store, so the store may be destroyed
 * while one is running. The request number decides whether a finished render still counts.
 */
#include "UI/Galleries/LookPreviewStore.h"

#include <set>
#include <utility>

#include "Engine/Thumbnails/ThumbnailService.h"

namespace tamrin {

namespace {

constexpr int kChartWidth = 160;
constexpr int kChartHeight = 90;

// The arguments are taken by value so that they live in the coroutine's own frame across the
// suspension.
platform::Task<std::optional<LookBitmap>> posterBitmap(std::filesystem::path url, platform::CMTime time,
                                                       double maxPixel) {
  const auto image = co_await ThumbnailService::poster(std::move(url), time, maxPixel);
  if (!image) co_return std::nullopt;
  co_return lookBitmap(*image);
}

}  // namespace

bool LookPreviewIdentity::operator==(const LookPreviewIdentity& other) const {
  return sourceURL == other.sourceURL && platform::CMTimeCompare(time, other.time) == 0 &&
         inputSpace == other.inputSpace && looks == other.looks && isHDR == other.isHDR;
}

// Swaps the first and third byte of each pixel: B, G, R, A of 10, 20, 30, 255 becomes 30, 20, 10,
// 255. Source rows are stepped by bytesPerRow(), which may include padding, while the result is
// packed at width * 4.
std::optional<LookBitmap> lookBitmap(const platform::PixelBuffer& bgra) {
  if (bgra.pixelFormatType() != platform::kCVPixelFormatType_32BGRA) return std::nullopt;
  LookBitmap bitmap{bgra.width(), bgra.height(), {}};
  bitmap.rgba.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height * 4);
  for (int y = 0; y < bitmap.height; ++y) {
    const std::uint8_t* from = bgra.baseAddress() + static_cast<std::size_t>(y) * bgra.bytesPerRow();
    std::uint8_t* to = &bitmap.rgba[static_cast<std::size_t>(y) * bitmap.width * 4];
    for (int x = 0; x < bitmap.width; ++x, from += 4, to += 4) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to[3] = from[3];
    }
  }
  return bitmap;
}

LookPreviewStore::Services LookPreviewStore::Services::standard() {
  return {posterBitmap, [](const LookBitmap& source, const std::filesystem::path& lookURL,
                           const InputColorSpace& inputSpace) {
            return LookPreviewRenderer::tile(source, lookURL, inputSpace);
          }};
}

// What a running render reaches back to; `store` is cleared on the main actor when the store goes.
struct LookPreviewStore::Shared {
  LookPreviewStore* store;
  Services services;
  platform::MainActor& main;
  platform::WorkerPool& workers;
};

// Holds copies of everything the render needs, because it goes on after refresh() has returned and
// the caller's identity may be gone.
struct LookPreviewStore::Job {
  std::optional<std::filesystem::path> sourceURL;
  platform::CMTime time;
  InputColorSpace inputSpace;
  bool isHDR = false;
  std::vector<LUTEntry> looks;  // valid ones, in gallery order
  std::uint64_t number = 0;
};

LookPreviewStore::LookPreviewStore() : LookPreviewStore(Services::standard()) {}

LookPreviewStore::LookPreviewStore(Services services, platform::MainActor& main, platform::WorkerPool& workers)
    : shared_(std::make_shared<Shared>(Shared{this, std::move(services), main, workers})) {}

// Does not wait for running renders: each keeps Shared alive through its own pointer and finds the
// store null once it is back on the main actor.
LookPreviewStore::~LookPreviewStore() { shared_->store = nullptr; }

platform::Task<void> LookPreviewStore::render(std::shared_ptr<Shared> shared, Job job) {
  co_await platform::resumeOn(shared->workers);
  std::optional<LookBitmap> frame;
  if (job.sourceURL) frame = co_await shared->services.frame(*job.sourceURL, job.time, LookPreviewRenderer::tileMaxPixel);
  // A missing source, a failed fetch and a frame without pixels all lead to the reference chart,
  // so the looks always have something to be applied to.
  const auto source = std::make_shared<const LookBitmap>(
      frame && frame->width > 0 && frame->height > 0 ? std::move(*frame)
                                                     : LookPreviewRenderer::referenceChart(kChartWidth, kChartHeight));
  Tiles rendered;
  if (!job.isHDR) {
    // Looks sharing a file share a tile: each path is rendered once.
    std::vector<std::string> paths;
    std::set<std::string> seen;
    for (const auto& look : job.looks) {
      if (seen.insert(look.url.string()).second) paths.push_back(look.url.string());
    }
    // One slot per path lets the workers write side by side without a lock. A look that fails
    // leaves its slot empty and gets no tile.
    std::vector<std::optional<LookBitmap>> results(paths.size());
    const auto& tile = shared->services.tile;
    shared->workers.parallelFor(0, paths.size(), 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) results[i] = tile(*source, paths[i], job.inputSpace);
    });
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (results[i]) rendered.emplace(paths[i], std::make_shared<const LookBitmap>(std::move(*results[i])));
    }
  }
  // The store pointer, its generation and its tiles are touched only from here on, on the main
  // actor, where the destructor and refresh() also run.
  co_await platform::continueOn(shared->main);
  auto* store = shared->store;
  // The null test must come first. If refresh() ran twice, the render numbered 1 finds generation
  // 2 here and drops its result.
  if (!store || store->generation() != job.number) co_return;
  if (job.isHDR) {
    // Looks are Rec.709 material: on HDR projects each tile is the plain frame.
    for (const auto& look : job.looks) {
      store->tiles.modify([&](Tiles& tiles) { tiles[look.url.string()] = source; });
    }
    co_return;
  }
  store->tiles.set(std::move(rendered));
}

void LookPreviewStore::refresh(const LookPreviewIdentity& identity) {
  // Raising the count outdates any render still running, whose own number no longer matches.
  const std::uint64_t number = ++generation_;
  tiles.set({});
  Job job{identity.sourceURL, identity.time, identity.inputSpace, identity.isHDR, {}, number};
  for (const auto& look : identity.looks) {
    // Looks that are not valid are left out here, so no tile is ever published on their behalf.
    if (look.valid) job.looks.push_back(look);
  }
  platform::detach(render(shared_, std::move(job)));
}

}  // namespace tamrin
