#pragma once

#include <memory>

#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/PixelBuffer.h"

namespace platform {

// Single frames of an asset's video (thumbnails, posters, anchors), from its lowest-numbered
// video track, as BGRA pixel buffers. With zero tolerances the frame is the one whose interval
// contains the time; otherwise the keyframe nearest the time inside the tolerance window, or
// the exact frame when the window holds none. Requests run one after another on the caller's
// thread.
class AssetImageGenerator {
 public:
  explicit AssetImageGenerator(std::shared_ptr<Asset> asset) : asset_(std::move(asset)) {}

  bool appliesPreferredTrackTransform = false;  // quarter turns and mirrors
  CGSize maximumSize{0, 0};                     // zero: no limit; the aspect ratio is kept
  CMTime requestedTimeToleranceBefore = kCMTimePositiveInfinity;
  CMTime requestedTimeToleranceAfter = kCMTimePositiveInfinity;

  // Throws MediaError (noSuchTrack when there is no video, decodeFailed when no frame is found).
  std::shared_ptr<PixelBuffer> copyImage(const CMTime& requestedTime, CMTime* actualTime = nullptr);

 private:
  std::shared_ptr<Asset> asset_;
};

}  // namespace platform
