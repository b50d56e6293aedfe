#pragma once

#include <memory>
#include <mutex>

#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/MutableComposition.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/VideoComposition.h"

namespace platform {

// Single frames of an asset's video (thumbnails, posters, anchors), from its lowest-numbered
// video track, as BGRA pixel buffers. With zero tolerances the frame is the one whose interval
// contains the time; otherwise the keyframe nearest the time inside the tolerance window, or
// the exact frame when the window holds none. Requests run one after another on the caller's
// thread.
//
// Made on a composition, a frame is the video composition's frame rendered by its compositor at
// exactly the requested time, at the render size; only zero tolerances are accepted there, and
// size limits and track transforms do not apply. That frame is composed on the shared worker
// pool while the caller waits: call it from a thread of its own, never from that pool.
class AssetImageGenerator {
 public:
  explicit AssetImageGenerator(std::shared_ptr<Asset> asset) : asset_(std::move(asset)) {}
  AssetImageGenerator(std::shared_ptr<const MutableComposition> composition,
                      std::shared_ptr<const VideoComposition> videoComposition)
      : composition_(std::move(composition)), videoComposition_(std::move(videoComposition)) {}

  bool appliesPreferredTrackTransform = false;  // quarter turns and mirrors
  CGSize maximumSize{0, 0};                     // zero: no limit; the aspect ratio is kept
  CMTime requestedTimeToleranceBefore = kCMTimePositiveInfinity;
  CMTime requestedTimeToleranceAfter = kCMTimePositiveInfinity;

  // Throws MediaError (noSuchTrack when there is no video, decodeFailed when no frame is found).
  // On a composition: MediaError invalidArgument for a non-zero tolerance or a time outside the
  // composition, and the compositor's or reader's failure when the frame cannot be rendered.
  std::shared_ptr<PixelBuffer> copyImage(const CMTime& requestedTime, CMTime* actualTime = nullptr);
  // From any thread: the request under way stops decoding and throws MediaError cancelled, and
  // so does every later request of this generator.
  void cancelAllCGImageGeneration();

 private:
  std::shared_ptr<PixelBuffer> copyCompositionImage(const CMTime& requestedTime, CMTime* actualTime);
  // The reader of the request under way, for a cancel to reach; throws once cancelled.
  void reading(std::shared_ptr<AssetReader> reader);
  // The request's reader is done with; throws when the request was cancelled meanwhile.
  void doneReading();

  struct Cancel {
    std::mutex mutex;
    bool cancelled = false;
    std::shared_ptr<AssetReader> reader;
  };
  std::shared_ptr<Cancel> cancel_ = std::make_shared<Cancel>();

  std::shared_ptr<Asset> asset_;
  std::shared_ptr<const MutableComposition> composition_;
  std::shared_ptr<const VideoComposition> videoComposition_;
};

}  // namespace platform
