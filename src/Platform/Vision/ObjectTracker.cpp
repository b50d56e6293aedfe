/*
 * Bridges the vision layer's normalised, y-up boxes and the OpenCV module's tracker, which works
 * in frame pixels counted from the top row. The first perform opens the module, creates a tracker
 * and teaches it the seed; later ones track and note the box handed out, so that a caller's edit
 * of the input can be told from plain chaining. The module reports failures as values, and they
 * leave here as VisionError.
 */
#include "Platform/Vision/ObjectTracker.h"

#include <cmath>

#include "Platform/Media/PixelBuffer.h"
#include "Platform/Vision/OpenCVModule.h"
#include "Platform/Vision/VisionCoordinates.h"

namespace platform {

namespace {

bool isUsable(const CGRect& r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height) && r.width() > 0 && r.height() > 0;
}

opencv::Box boxOf(const CGRect& r) { return {r.minX(), r.minY(), r.width(), r.height()}; }
CGRect rectOf(const opencv::Box& b) { return CGRectMake(b.x, b.y, b.width, b.height); }

void throwIfFailed(const opencv::Failure& failure) {
  if (!failure) return;
  // A box outside the frame and a failure inside OpenCV both surface as trackingFailed.
  const auto code = failure.kind == opencv::Failure::Kind::invalidImage ? VisionError::Code::invalidImage
                                                                         : VisionError::Code::trackingFailed;
  throw VisionError(code, failure.message);
}

}  // namespace

struct ObjectTracker::State {
  std::unique_ptr<opencv::Tracker> tracker;
  std::optional<CGRect> lastOutput;
};

ObjectTracker::ObjectTracker(DetectedObjectObservation seed) : inputObservation(seed) {}
ObjectTracker::~ObjectTracker() = default;

std::optional<DetectedObjectObservation> ObjectTracker::perform(const PixelBuffer& buffer) {
  if (finished_) return std::nullopt;
  if (buffer.pixelFormatType() != kCVPixelFormatType_32BGRA || buffer.width() < 1 || buffer.height() < 1)
    throw VisionError(VisionError::Code::invalidImage, "object tracking takes BGRA frames");
  const opencv::Pixels frame{buffer.baseAddress(), buffer.width(), buffer.height(), buffer.bytesPerRow(), 4};
  const CGSize pixels{static_cast<double>(buffer.width()), static_cast<double>(buffer.height())};
  const CGRect input = inputObservation.boundingBox.standardized();
  if (!isUsable(input)) throw VisionError(VisionError::Code::trackingFailed, "the box to track is degenerate");
  const CGRect inputPixels = pixelRectFromNormalized(input, pixels);

  std::optional<DetectedObjectObservation> result;
  if (!state_) {
    // The seed belongs to the first frame: learn it there; the object is where the seed says.
    std::string error;
    const opencv::Functions* cv = opencv::functions(error);
    if (!cv) throw VisionError(VisionError::Code::trackingFailed, error);
    auto state = std::make_unique<State>();
    state->tracker = cv->makeTracker();
    const auto started = state->tracker->start(frame, boxOf(inputPixels));
    throwIfFailed(started.failure);
    // Stored only once the seed is learnt: a failed start throws with `state_` still empty, so the
    // next perform starts over.
    state_ = std::move(state);
    result = DetectedObjectObservation{input, static_cast<float>(started.confidence)};
  } else {
    // The comparison is exact: the last box passed back unchanged continues without relearning.
    // After a frame without a result there is no last box, so the next input is learnt even if
    // untouched.
    const bool relearn = !state_->lastOutput || !(*state_->lastOutput == input);
    const auto tracked = state_->tracker->track(frame, boxOf(inputPixels), relearn);
    throwIfFailed(tracked.failure);
    if (tracked.found)
      result = DetectedObjectObservation{normalizedRectFromPixels(rectOf(tracked.box), pixels),
                                         static_cast<float>(tracked.confidence)};
  }
  state_->lastOutput = result ? std::optional<CGRect>(result->boundingBox) : std::nullopt;
  // Reached only when nothing threw, so a last frame that fails keeps the state and can be
  // followed by another perform.
  if (isLastFrame) {
    state_.reset();
    finished_ = true;
  }
  return result;
}

}  // namespace platform
