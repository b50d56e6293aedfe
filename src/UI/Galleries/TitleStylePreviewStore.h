#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/Titles/TitleStyle.h"
#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Observation/Published.h"

namespace tamrin {

// What one set of style tiles is drawn for: the sample text, the tile in pixels and the
// project's render size.
struct TitleStylePreviewRequest {
  std::string text;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t projectWidth = 0;
  std::int64_t projectHeight = 0;

  // Each tile side rounded (halves away from zero) and kept to at most 100,000; a side that is not
  // positive and finite is 0. The project sides are kept as given.
  static TitleStylePreviewRequest make(std::string text, const platform::CGSize& pixelSize, std::int64_t projectWidth,
                                       std::int64_t projectHeight);
  platform::CGSize pixelSize() const;
  platform::CGSize renderSize() const;
  bool operator==(const TitleStylePreviewRequest&) const = default;
};

// A finished tile's cache key: styles are known by name, so two styles of one name share tiles.
struct TitleStylePreviewKey {
  std::string style;
  TitleStylePreviewRequest request;

  TitleStylePreviewKey(const TitleStyle& style, TitleStylePreviewRequest request);
  TitleStylePreviewKey(std::string styleName, TitleStylePreviewRequest request);
  bool operator==(const TitleStylePreviewKey&) const = default;
};

struct TitleStylePreviewKeyHash {
  std::size_t operator()(const TitleStylePreviewKey& key) const noexcept;
};

namespace TitleStylePreviewWork {

inline constexpr std::uint64_t debounceNanoseconds = 150'000'000;

using Image = std::shared_ptr<const platform::PixelBuffer>;
using Results = std::unordered_map<TitleStylePreviewKey, Image, TitleStylePreviewKeyHash>;
// One tile or nothing; called from worker threads, several at once.
using Renderer = std::function<Image(const TitleStyle& style, const TitleStylePreviewRequest& request)>;

// The title style preview renderer at the request's tile and render sizes.
Renderer defaultRenderer();

// Waits `debounce` nanoseconds on the main actor's clock, then (unless cancelled by then) renders
// every style at once on the worker pool. Styles whose renderer gave nothing are left out; a
// cancelled run gives an empty map.
platform::Task<Results> render(std::vector<TitleStyle> styles, TitleStylePreviewRequest request, std::uint64_t debounce,
                               Renderer renderer, platform::MainActor& main = platform::MainActor::shared(),
                               platform::WorkerPool& workers = platform::WorkerPool::shared());

}  // namespace TitleStylePreviewWork

// The title style gallery's tiles: debounced on the main actor's clock, rendered only for styles
// not rendered before for the same request, kept in a bounded cache. Each refresh cancels the one
// pending render (a render still waiting out its debounce never starts); a cancelled render never
// adopts. A style keeps its last tile until a newer one replaces it.
// Main actor only; no Qt.
class TitleStylePreviewStore {
 public:
  static constexpr std::size_t cacheLimit = 96;
  using Image = TitleStylePreviewWork::Image;
  // Keyed by style name.
  using Tiles = std::map<std::string, Image>;

  explicit TitleStylePreviewStore(TitleStylePreviewWork::Renderer renderer = TitleStylePreviewWork::defaultRenderer(),
                                  platform::MainActor& main = platform::MainActor::shared(),
                                  platform::WorkerPool& workers = platform::WorkerPool::shared());
  ~TitleStylePreviewStore();
  TitleStylePreviewStore(const TitleStylePreviewStore&) = delete;
  TitleStylePreviewStore& operator=(const TitleStylePreviewStore&) = delete;

  // Publishes cached tiles at once; starts a render for the others and returns its token, or
  // nothing when every style was cached.
  std::optional<platform::CancellationToken> refresh(const TitleStylePreviewRequest& request,
                                                     const std::vector<TitleStyle>& styles = TitleStyleLibrary::builtIn(),
                                                     std::uint64_t debounce = TitleStylePreviewWork::debounceNanoseconds);

  platform::Published<Tiles> tiles;
  std::size_t cachedTileCount() const { return cache_.size(); }
  const std::optional<platform::CancellationToken>& pending() const { return pending_; }

 private:
  struct Alive {
    TitleStylePreviewStore* store;
  };
  void adopt(const TitleStylePreviewWork::Results& results);

  TitleStylePreviewWork::Renderer renderer_;
  platform::MainActor& main_;
  platform::WorkerPool& workers_;
  TitleStylePreviewWork::Results cache_;
  std::optional<platform::CancellationToken> pending_;
  std::optional<platform::CancellationToken> pendingWait_;
  std::shared_ptr<Alive> alive_;
};

}  // namespace tamrin
