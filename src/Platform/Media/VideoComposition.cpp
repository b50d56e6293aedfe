/*
 * Carries a custom compositor's frame from request to result. VideoComposition finds the
 * instruction for a time, a request bundles that instruction with its source frames and a render
 * context, and the context hands out output buffers from its pool. All three finish methods pass
 * through claim(), whose atomic flag decides which caller runs the completion.
 */
#include "Platform/Media/VideoComposition.h"

#include <algorithm>
#include <cmath>

namespace platform {

VideoCompositionRenderContext::VideoCompositionRenderContext(CGSize size, float renderScale,
                                                             PixelBufferAttributes attributes)
    : size_(size), renderScale_(renderScale), attributes_(std::move(attributes)) {
  if (!attributes_.pixelFormatType) attributes_.pixelFormatType = kCVPixelFormatType_32BGRA;
  // The caller's width and height are overwritten before the pool is made, so the attributes
  // reported later match the pool's: a size of 1279.6 by 720 gives 1280 by 720.
  attributes_.width = static_cast<int>(std::lround(size.width));
  attributes_.height = static_cast<int>(std::lround(size.height));
  pool_ = PixelBufferPool::create(attributes_);
}

std::shared_ptr<PixelBuffer> VideoCompositionRenderContext::newPixelBuffer() {
  return pool_ ? pool_->createPixelBuffer() : nullptr;
}

AsynchronousVideoCompositionRequest::AsynchronousVideoCompositionRequest(
    CMTime compositionTime, std::shared_ptr<const VideoCompositionInstruction> instruction,
    std::map<std::int32_t, std::shared_ptr<PixelBuffer>> sourceFrames,
    std::shared_ptr<VideoCompositionRenderContext> renderContext, Completion completion)
    : compositionTime_(compositionTime),
      instruction_(std::move(instruction)),
      sourceFrames_(std::move(sourceFrames)),
      renderContext_(std::move(renderContext)),
      completion_(std::move(completion)) {}

std::vector<std::int32_t> AsynchronousVideoCompositionRequest::sourceTrackIDs() const {
  std::vector<std::int32_t> ids;
  for (const auto& [id, frame] : sourceFrames_) ids.push_back(id);
  return ids;
}

std::shared_ptr<PixelBuffer> AsynchronousVideoCompositionRequest::sourceFrameByTrackID(std::int32_t trackID) const {
  auto it = sourceFrames_.find(trackID);
  return it == sourceFrames_.end() ? nullptr : it->second;
}

CGSize AsynchronousVideoCompositionRequest::sourcePictureSizeByTrackID(std::int32_t trackID) const {
  if (auto it = pictureSizes_.find(trackID); it != pictureSizes_.end()) return it->second;
  const auto frame = sourceFrameByTrackID(trackID);
  return frame ? CGSize{double(frame->width()), double(frame->height())} : CGSize{};
}

CGRect AsynchronousVideoCompositionRequest::sourcePictureRegionByTrackID(std::int32_t trackID) const {
  if (auto it = pictureRegions_.find(trackID); it != pictureRegions_.end()) return it->second;
  // With only a size recorded, the region is the whole original picture, even if the frame itself
  // was scaled down.
  return {{0, 0}, sourcePictureSizeByTrackID(trackID)};
}

// exchange returns the old value, so of several racing callers one sees false and wins. That
// caller alone touches completion_, which therefore needs no lock.
bool AsynchronousVideoCompositionRequest::claim() { return !finished_.exchange(true); }

void AsynchronousVideoCompositionRequest::finishWithComposedVideoFrame(std::shared_ptr<PixelBuffer> frame) {
  if (!claim()) return;
  // The completion gets either a frame or an error, never both and never neither; a null frame
  // counts as cancelled.
  if (!frame) {
    completion_(nullptr, std::make_exception_ptr(VideoCompositionCancelled{}));
  } else {
    completion_(std::move(frame), nullptr);
  }
  // Dropping the function releases whatever it captured, even if the request itself is kept
  // longer.
  completion_ = nullptr;
}

void AsynchronousVideoCompositionRequest::finishWithError(std::exception_ptr error) {
  if (!claim()) return;
  completion_(nullptr, error ? error : std::make_exception_ptr(VideoCompositionCancelled{}));
  completion_ = nullptr;
}

void AsynchronousVideoCompositionRequest::finishCancelledRequest() {
  finishWithError(std::make_exception_ptr(VideoCompositionCancelled{}));
}

std::shared_ptr<const VideoCompositionInstruction> VideoComposition::instructionForTime(const CMTime& t) const {
  for (const auto& instruction : instructions) {
    if (!instruction) continue;
    // The end is exclusive, so with ranges 0 to 2 and 2 to 4, time 2 belongs to the second.
    if (CMTimeCompare(t, instruction->timeRange.start) >= 0 &&
        CMTimeCompare(t, CMTimeRangeGetEnd(instruction->timeRange)) < 0)
      return instruction;
  }
  return nullptr;
}

CMTime VideoComposition::instructionsEnd() const {
  CMTime end = kCMTimeZero;
  for (const auto& instruction : instructions)
    if (instruction) end = CMTimeMaximum(end, CMTimeRangeGetEnd(instruction->timeRange));
  return end;
}

std::shared_ptr<const VideoComposition> VideoComposition::fittedWithin(
    std::shared_ptr<const VideoComposition> composition, const CGSize& largest) {
  // The negated comparisons also catch NaN, which fails every ordering test.
  if (!composition || !(largest.width >= 1) || !(largest.height >= 1)) return composition;
  const CGSize canvas = composition->renderSize;
  if (!(canvas.width >= 1) || !(canvas.height >= 1)) return composition;
  // The tighter side decides: 1920 by 1080 within 960 by 960 gives min(0.5, 0.89) = 0.5, hence 960
  // by 540.
  const double scale = std::min(largest.width / canvas.width, largest.height / canvas.height);
  if (!(scale < 1)) return composition;
  const double width = std::max(1.0, std::round(canvas.width * scale));
  const double height = std::max(1.0, std::round(canvas.height * scale));
  // Rounding can undo a tiny reduction: 100 by 100 within 99.8 by 99.8 rounds back to 100 by 100,
  // and the original is returned.
  if (width >= canvas.width && height >= canvas.height) return composition;
  // The copy shares the instruction objects and leaves the original composition unchanged for its
  // other holders.
  auto fitted = std::make_shared<VideoComposition>(*composition);
  fitted->renderSize = {width, height};
  // Uses the rounded width, so the scale matches the canvas really drawn.
  fitted->renderScale = static_cast<float>(composition->renderScale * width / canvas.width);
  return fitted;
}

}  // namespace platform
