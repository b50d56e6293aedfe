#pragma once

#include <memory>
#include <optional>

#include "Platform/Geometry/CGRect.h"
#include "Platform/Vision/TranslationalImageRegistration.h"

namespace platform {

class PixelBuffer;

// An object's box in a frame, normalised with y up (the vision layer's space).
struct DetectedObjectObservation {
  CGRect boundingBox;
  float confidence = 1;  // 0…1
  bool operator==(const DetectedObjectObservation&) const = default;
};

// Follows one object through a sequence of BGRA frames of one size (a CSRT correlation tracker).
// `inputObservation` says where the object was in the previous frame performed on; the first
// perform places the seed on its own frame. After a perform the input still holds the old box:
// the caller chains by setting it to the result, and an input that is not the last result is
// re-learnt on the previous frame before tracking on. The filter's box is then settled, to a
// fraction of a pixel, where the seed's grey patch correlates best close by; the confidence is
// the square of that normalised correlation (0…1), and 0 when the filter reports the object
// gone. Not thread-safe.
class ObjectTracker {
 public:
  explicit ObjectTracker(DetectedObjectObservation seed);
  ~ObjectTracker();
  ObjectTracker(const ObjectTracker&) = delete;
  ObjectTracker& operator=(const ObjectTracker&) = delete;

  DetectedObjectObservation inputObservation;
  // Set before the last perform of a sequence; the tracker lets go of its state after it.
  bool isLastFrame = false;

  // The box in `frame`, or nothing when there is no result (the state was let go). Throws
  // VisionError: invalidImage for a frame that is not BGRA or changes size, trackingFailed when
  // the tracker cannot work on the box (degenerate, wholly outside the frame).
  std::optional<DetectedObjectObservation> perform(const PixelBuffer& frame);

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool finished_ = false;
};

}  // namespace platform
