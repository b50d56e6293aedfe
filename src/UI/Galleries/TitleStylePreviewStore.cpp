/*
 * Turns a preview request into one picture per style, reusing finished ones. The store's refresh()
 * cancels earlier work, publishes what the cache holds and schedules render() for the rest. That
 * coroutine calls the renderer on the worker pool, and its results come back through the main
 * actor to adopt(), which fills the cache and publishes. Cancellation is checked at each stage, so
 * a replaced request cannot overwrite the tiles of a newer one.
 */
#include "UI/Galleries/TitleStylePreviewStore.h"

#include <chrono>
#include <cmath>
#include <utility>

#include "Engine/Overlays/TitleStylePreviewRenderer.h"
#include "Platform/Json/SaturatingCast.h"

namespace tamrin {

namespace {

constexpr double kMaximumTileSide = 100'000;

// The limit is applied before rounding, so huge sides end at 100,000. A positive side below one
// half still rounds to 0.
std::int64_t tileSide(double side) {
  if (!std::isfinite(side) || !(side > 0)) return 0;
  return platform::saturatingInt64(std::round(std::min(side, kMaximumTileSide)));
}

// The shifts of the running seed make the order count; a plain XOR would give 254 x 143 and 143 x
// 254 the same hash.
void combine(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

}  // namespace

// Rounding here lets nearly equal layouts share cache entries: sides of 253.9 and 254.2 both
// become 254.
TitleStylePreviewRequest TitleStylePreviewRequest::make(std::string text, const platform::CGSize& pixelSize,
                                                        std::int64_t projectWidth, std::int64_t projectHeight) {
  return {std::move(text), tileSide(pixelSize.width), tileSide(pixelSize.height), projectWidth, projectHeight};
}

platform::CGSize TitleStylePreviewRequest::pixelSize() const {
  return {static_cast<double>(width), static_cast<double>(height)};
}

platform::CGSize TitleStylePreviewRequest::renderSize() const {
  return {static_cast<double>(projectWidth), static_cast<double>(projectHeight)};
}

TitleStylePreviewKey::TitleStylePreviewKey(const TitleStyle& style, TitleStylePreviewRequest request)
    : TitleStylePreviewKey(style.name, std::move(request)) {}

TitleStylePreviewKey::TitleStylePreviewKey(std::string styleName, TitleStylePreviewRequest request)
    : style(std::move(styleName)), request(std::move(request)) {}

// Mixes in the fields that the defaulted equality compares. A field added to the request joins the
// equality by itself; leaving it out here would only cause more collisions.
std::size_t TitleStylePreviewKeyHash::operator()(const TitleStylePreviewKey& key) const noexcept {
  std::size_t seed = std::hash<std::string>{}(key.style);
  combine(seed, std::hash<std::string>{}(key.request.text));
  for (const auto side : {key.request.width, key.request.height, key.request.projectWidth, key.request.projectHeight})
    combine(seed, std::hash<std::int64_t>{}(side));
  return seed;
}

namespace TitleStylePreviewWork {

Renderer defaultRenderer() {
  return [](const TitleStyle& style, const TitleStylePreviewRequest& request) -> Image {
    return TitleStylePreviewRenderer::tile(style, request.text, request.pixelSize(), request.renderSize());
  };
}

// The styles, request and renderer are taken by value because the coroutine outlives the call that
// starts it. The main actor and the pool are held by reference and must outlive the run.
platform::Task<Results> render(std::vector<TitleStyle> styles, TitleStylePreviewRequest request, std::uint64_t debounce,
                               Renderer renderer, platform::MainActor& main, platform::WorkerPool& workers) {
  if (debounce > 0) {
    try {
      co_await platform::resumeAfter(main, std::chrono::nanoseconds(debounce));
    } catch (const platform::CancellationError&) {
      // A cancelled wait simply ends; the check below gives up.
    }
  }
  const auto token = co_await platform::currentCancellation();
  if (token.isCancelled()) co_return Results{};
  try {
    co_await platform::resumeOn(workers);
  } catch (const platform::CancellationError&) {
    co_return Results{};
  }
  // Each style has its own slot, so the workers write without a lock; the map, which cannot take
  // concurrent inserts, is filled afterwards in one loop.
  std::vector<Image> images(styles.size());
  workers.parallelFor(0, styles.size(), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) images[i] = renderer(styles[i], request);
  });
  Results results;
  for (std::size_t i = 0; i < styles.size(); ++i) {
    if (images[i]) results.insert_or_assign(TitleStylePreviewKey(styles[i], request), std::move(images[i]));
  }
  co_return results;
}

}  // namespace TitleStylePreviewWork

// alive_ carries the way back to the store. Renders hold it weakly, so locking it fails once the
// store is destroyed.
TitleStylePreviewStore::TitleStylePreviewStore(TitleStylePreviewWork::Renderer renderer, platform::MainActor& main,
                                               platform::WorkerPool& workers)
    : renderer_(std::move(renderer)), main_(main), workers_(workers), alive_(std::make_shared<Alive>(Alive{this})) {}

// A running render is left to finish; it finds the store gone and drops its tiles.
TitleStylePreviewStore::~TitleStylePreviewStore() = default;

std::optional<platform::CancellationToken> TitleStylePreviewStore::refresh(const TitleStylePreviewRequest& request,
                                                                           const std::vector<TitleStyle>& styles,
                                                                           std::uint64_t debounce) {
  // Two handles are cancelled because the old request may be in either stage: the token stops a
  // started render from adopting, the wait handle drops a job still in its debounce.
  if (pending_) pending_->cancel();
  if (pendingWait_) pendingWait_->cancel();
  pending_.reset();
  pendingWait_.reset();
  std::vector<TitleStyle> missing;
  for (const auto& style : styles) {
    const auto cached = cache_.find(TitleStylePreviewKey(style, request));
    if (cached == cache_.end()) {
      missing.push_back(style);
      continue;
    }
    tiles.modify([&](Tiles& shown) { shown[style.name] = cached->second; });
  }
  // With everything cached there is no new work, and pending_ stays empty after the cancellation
  // above.
  if (missing.empty()) return std::nullopt;
  platform::CancellationToken token;
  pending_ = token;
  const std::weak_ptr<Alive> alive = alive_;
  // Moves its captures into the render, so it can run only once. It captures no this, because the
  // store may be gone when the delay ends.
  auto start = [alive, token, missing = std::move(missing), request, renderer = renderer_, &main = main_,
                &workers = workers_]() mutable {
    if (token.isCancelled()) return;
    // The debounce passed on is 0, since postAfter() below has already done the waiting.
    platform::detach(
        TitleStylePreviewWork::render(std::move(missing), request, 0, std::move(renderer), main, workers).withCancellation(token),
        main, [alive, token](platform::Outcome<TitleStylePreviewWork::Results> outcome) {
          // Checked again on delivery: a render can finish and then be cancelled before its
          // outcome arrives here.
          if (token.isCancelled() || !outcome.hasValue()) return;
          if (const auto store = alive.lock()) store->store->adopt(outcome.value());
        });
  };
  // The wait is a delayed job on the main actor: a cancelled one is dropped before any work starts.
  if (debounce > 0) {
    pendingWait_ = main_.postAfter(std::chrono::nanoseconds(debounce), std::move(start));
  } else {
    start();
  }
  return token;
}

void TitleStylePreviewStore::adopt(const TitleStylePreviewWork::Results& results) {
  // The whole cache goes at once rather than entry by entry: no bookkeeping per tile.
  if (cache_.size() + results.size() > cacheLimit) cache_.clear();
  // With 90 tiles cached, 10 new ones would make 100, over the limit of 96, so only the 10 remain.
  // Tiles on show survive the clearing, because the published map shares ownership of its images.
  for (const auto& result : results) {
    cache_.insert_or_assign(result.first, result.second);
    tiles.modify([&](Tiles& shown) { shown[result.first.style] = result.second; });
  }
}

}  // namespace tamrin
