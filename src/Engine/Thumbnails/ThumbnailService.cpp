/*
 * Makes small still pictures of a media file at requested times. Both poster overloads and the
 * shorter thumbnails overload lead to the one thumbnails coroutine that takes an executor, which
 * moves there, sets up a single image generator and asks it for one time after another. A poster
 * is a request for one time, whose list is then reduced to a picture or null. Cancellation ends
 * the loop early instead of raising an error.
 */
#include "Engine/Thumbnails/ThumbnailService.h"

#include <exception>

#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetImageGenerator.h"

namespace tamrin {
namespace {

// A nearby keyframe within this window saves decoding up to the exact frame.
const platform::CMTime kTolerance = platform::CMTimeMake(1, 10);

// The task is taken by value, so this coroutine's frame owns it until the await is done.
platform::Task<ThumbnailService::Image> firstImage(platform::Task<std::vector<ThumbnailService::Image>> images) {
  auto made = co_await std::move(images);
  co_return made.empty() ? nullptr : made.front();
}

}  // namespace

platform::Task<std::vector<ThumbnailService::Image>> ThumbnailService::thumbnails(
    std::filesystem::path url, std::vector<platform::CMTime> times, double maxPixel, platform::Executor& executor) {
  // Unlike resumeOn, this hop never throws: a cancelled request still returns what it made.
  co_await platform::continueOn(executor);
  const platform::CancellationToken token = co_await platform::currentCancellation();
  std::vector<Image> images;
  // With no times to serve, the asset and its generator are not created.
  if (times.empty()) co_return images;
  platform::AssetImageGenerator generator(platform::Asset::make(url));
  generator.appliesPreferredTrackTransform = true;
  generator.maximumSize = platform::CGSize{maxPixel, maxPixel};
  generator.requestedTimeToleranceBefore = kTolerance;
  generator.requestedTimeToleranceAfter = kTolerance;
  for (const auto& time : times) {
    // Checked between pictures, so a request already inside copyImage finishes first and its
    // picture is kept.
    if (token.isCancelled()) break;
    try {
      // A null image is dropped just as a thrown error is: three times of which the second fails
      // give two images.
      if (auto image = generator.copyImage(time)) images.push_back(std::move(image));
    } catch (const std::exception&) {
      // A time without a picture is left out; the caller shows a placeholder.
    }
  }
  co_return images;
}

platform::Task<std::vector<ThumbnailService::Image>> ThumbnailService::thumbnails(
    std::filesystem::path url, std::vector<platform::CMTime> times, double maxPixel) {
  return thumbnails(std::move(url), std::move(times), maxPixel, platform::WorkerPool::shared());
}

platform::Task<ThumbnailService::Image> ThumbnailService::poster(std::filesystem::path url, platform::CMTime time,
                                                                 double maxPixel, platform::Executor& executor) {
  return firstImage(thumbnails(std::move(url), std::vector<platform::CMTime>{time}, maxPixel, executor));
}

platform::Task<ThumbnailService::Image> ThumbnailService::poster(std::filesystem::path url, platform::CMTime time,
                                                                 double maxPixel) {
  return poster(std::move(url), time, maxPixel, platform::WorkerPool::shared());
}

}  // namespace tamrin
