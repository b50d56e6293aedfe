#include "UI/EditorView/EditorAmbientStill.h"

#include <algorithm>
#include <cstring>

#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetImageGenerator.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/Player.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Json/SaturatingCast.h"
#include "Platform/System/BundleIdentifier.h"

namespace tamrin {

std::shared_ptr<platform::PixelBuffer> EditorAmbientStill::bounded(const std::shared_ptr<platform::PixelBuffer>& buffer) {
  if (!buffer || buffer->pixelFormatType() != platform::kCVPixelFormatType_32BGRA) return nullptr;
  const int longer = std::max(buffer->width(), buffer->height());
  if (longer <= maxEdge) return buffer;
  const double scale = static_cast<double>(maxEdge) / longer;
  const int width = std::max(1, platform::saturatingInt32(buffer->width() * scale + 0.5));
  const int height = std::max(1, platform::saturatingInt32(buffer->height() * scale + 0.5));
  auto out = platform::PixelBuffer::create(platform::kCVPixelFormatType_32BGRA, width, height);
  if (!out) return nullptr;
  // Nearest sample: the still is blurred by tens of pixels, finer filtering would not show.
  const std::uint8_t* source = buffer->baseAddress();
  for (int y = 0; y < height; ++y) {
    const int sy = std::min(buffer->height() - 1, static_cast<int>((y + 0.5) / scale));
    const std::uint8_t* row = source + static_cast<std::size_t>(sy) * buffer->bytesPerRow();
    std::uint8_t* target = out->baseAddress() + static_cast<std::size_t>(y) * out->bytesPerRow();
    for (int x = 0; x < width; ++x) {
      const int sx = std::min(buffer->width() - 1, static_cast<int>((x + 0.5) / scale));
      std::memcpy(target + 4 * x, row + 4 * sx, 4);
    }
  }
  return out;
}

namespace {

// The frame a capture takes, bounded; none when it fails for any reason but cancellation. A
// capture asks for exactly its time.
template <class Capture>
std::shared_ptr<platform::PixelBuffer> boundedOrNone(Capture capture) {
  try {
    return EditorAmbientStill::bounded(capture());
  } catch (const platform::CancellationError&) {
    throw;
  } catch (...) {
    return nullptr;
  }
}

// Where paused frames are rendered from. The frame is composed on the shared pool while the
// capture waits for it, so a capture never waits on one of that pool's threads: with every
// thread waiting, nothing would compose, and the pool would stop for good. A pool, not a queue,
// so the work still counts among every pool's outstanding jobs, which teardown waits for.
platform::WorkerPool& capturePool() {
  // Never destroyed, as the shared pool: a capture may still be posted during exit.
  static auto* pool = new platform::WorkerPool(1, platform::bundleQueueLabel(".editor.paused-still"));
  return *pool;
}

void exactly(platform::AssetImageGenerator& generator) {
  generator.requestedTimeToleranceBefore = platform::kCMTimeZero;
  generator.requestedTimeToleranceAfter = platform::kCMTimeZero;
}

// The generator's image at `time`; a cancel of the task ends its decoding there and then (a
// phone's 4K from a key frame far back takes seconds) and throws CancellationError.
std::shared_ptr<platform::PixelBuffer> copyImage(platform::AssetImageGenerator& generator, const platform::CMTime& time,
                                                 const platform::CancellationToken& token) {
  const auto registration = token.onCancel([&generator] { generator.cancelAllCGImageGeneration(); });
  try {
    return generator.copyImage(time);
  } catch (const platform::MediaError&) {
    token.throwIfCancelled();
    throw;
  }
}

}  // namespace

platform::Task<std::shared_ptr<platform::PixelBuffer>> EditorAmbientStill::pausedFrame(platform::Player& player) {
  const auto item = player.currentItem();
  if (!item) co_return nullptr;
  // The item's own frame at its time, not the one on screen: a new item shows the last frame of
  // the item it replaced until it has drawn its own.
  auto composition = item->asset();
  auto videoComposition = item->videoComposition();
  if (!videoComposition) co_return nullptr;
  platform::CMTime time = item->currentTime();
  // At its very end an item shows its last frame.
  const platform::CMTime end = composition->duration();
  if (platform::CMTimeCompare(time, end) >= 0 && videoComposition->frameDuration.isValid())
    time = platform::CMTimeSubtract(end, videoComposition->frameDuration);
  // The player's own picture of that frame, where it shows one: composing it again would decode
  // from the key frame before it.
  auto shown = player.frameShownAt(time);
  const auto token = co_await platform::currentCancellation();
  co_await platform::resumeOn(capturePool());
  if (shown) co_return boundedOrNone([&] { return shown; });
  co_return boundedOrNone([&] {
    platform::AssetImageGenerator generator(composition, videoComposition);
    exactly(generator);
    return copyImage(generator, time, token);
  });
}

platform::Task<std::shared_ptr<platform::PixelBuffer>> EditorAmbientStill::posterFrame(std::filesystem::path url,
                                                                                    platform::CMTime time) {
  const auto token = co_await platform::currentCancellation();
  co_await platform::resumeOn(platform::WorkerPool::shared());
  co_return boundedOrNone([&] {
    platform::AssetImageGenerator generator(platform::Asset::make(url));
    generator.appliesPreferredTrackTransform = true;
    generator.maximumSize = {static_cast<double>(maxEdge), static_cast<double>(maxEdge)};
    exactly(generator);
    return copyImage(generator, time, token);
  });
}

}  // namespace tamrin
