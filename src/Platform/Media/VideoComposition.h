#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/Media/PixelBuffer.h"

namespace platform {

// What one stretch of the composition's timeline draws. Callers derive their own instructions
// from it; the compositor receives the instruction whose range holds the frame's time.
struct VideoCompositionInstruction {
  virtual ~VideoCompositionInstruction() = default;

  CMTimeRange timeRange{};
  bool enablePostProcessing = true;
  bool containsTweening = true;
  std::int32_t passthroughTrackID = 0;  // kCMPersistentTrackID_Invalid
  // The tracks whose frames the compositor receives; absent: every video track of the
  // composition (an empty list is different: no source frames at all).
  std::optional<std::vector<std::int32_t>> requiredSourceTrackIDs;
};

// The output side of a compositor: its size and buffers from a pool at that size in the format
// the compositor asked for. Thread-safe.
class VideoCompositionRenderContext {
 public:
  VideoCompositionRenderContext(CGSize size, float renderScale, PixelBufferAttributes attributes);

  const CGSize& size() const { return size_; }
  float renderScale() const { return renderScale_; }
  const PixelBufferAttributes& pixelBufferAttributes() const { return attributes_; }
  // nullptr when the pool cannot make a buffer.
  std::shared_ptr<PixelBuffer> newPixelBuffer();

 private:
  CGSize size_;
  float renderScale_;
  PixelBufferAttributes attributes_;
  std::shared_ptr<PixelBufferPool> pool_;
};

// One output frame to compose. Finished exactly once, from any thread; later calls are ignored.
class AsynchronousVideoCompositionRequest {
 public:
  using Completion = std::function<void(std::shared_ptr<PixelBuffer> frame, std::exception_ptr error)>;

  AsynchronousVideoCompositionRequest(CMTime compositionTime,
                                      std::shared_ptr<const VideoCompositionInstruction> instruction,
                                      std::map<std::int32_t, std::shared_ptr<PixelBuffer>> sourceFrames,
                                      std::shared_ptr<VideoCompositionRenderContext> renderContext,
                                      Completion completion);

  const CMTime& compositionTime() const { return compositionTime_; }
  const std::shared_ptr<const VideoCompositionInstruction>& videoCompositionInstruction() const {
    return instruction_;
  }
  // The ids of the tracks offered, ascending.
  std::vector<std::int32_t> sourceTrackIDs() const;
  // The frame of a track at this time; nullptr in an empty segment or for a track not offered.
  std::shared_ptr<PixelBuffer> sourceFrameByTrackID(std::int32_t trackID) const;
  // The size of the picture the track's frame was made from: the frame's own, unless the reader
  // scaled it down to the size the compositor said it draws it at.
  CGSize sourcePictureSizeByTrackID(std::int32_t trackID) const;
  // The part of that picture the frame holds (whole pixels from its top left): all of it, unless
  // the reader brought down only the part the compositor said it draws.
  CGRect sourcePictureRegionByTrackID(std::int32_t trackID) const;
  // Set by the reader for each frame it scaled: the picture's size, and the part it scaled where
  // that is not all of it.
  void setSourcePictureSize(std::int32_t trackID, CGSize size) { pictureSizes_[trackID] = size; }
  void setSourcePictureRegion(std::int32_t trackID, CGRect region) { pictureRegions_[trackID] = region; }
  VideoCompositionRenderContext& renderContext() const { return *renderContext_; }

  void finishWithComposedVideoFrame(std::shared_ptr<PixelBuffer> frame);
  void finishWithError(std::exception_ptr error);
  void finishCancelledRequest();
  bool isFinished() const { return finished_.load(); }

 private:
  bool claim();

  CMTime compositionTime_;
  std::shared_ptr<const VideoCompositionInstruction> instruction_;
  std::map<std::int32_t, std::shared_ptr<PixelBuffer>> sourceFrames_;
  std::map<std::int32_t, CGSize> pictureSizes_;
  std::map<std::int32_t, CGRect> pictureRegions_;
  std::shared_ptr<VideoCompositionRenderContext> renderContext_;
  Completion completion_;
  std::atomic<bool> finished_{false};
};

// Thrown through a reader or player when a request finishes cancelled or without a frame.
struct VideoCompositionCancelled : std::exception {
  const char* what() const noexcept override { return "composition request cancelled"; }
};

// What of a source picture a compositor draws, and at what size.
struct DrawnSource {
  // Whole pixels of the picture as decoded, from its top left. Its left edge lies on a multiple of
  // `columnAlignment` and its top edge on an even row, so that a part cut out keeps its planes'
  // rows aligned and a subsampled picture's chroma whole.
  CGRect region;
  // What `region` is brought to: whole pixels where the compositor places it by whole pixels.
  CGSize size;
  // For a picture placed to a fraction of a pixel (one that zooms or moves): the rectangle of the
  // picture as decoded, from its top left to a fraction of a pixel, that `size` (whole pixels,
  // each a pixel of the canvas) covers exactly, so that it is resampled once and moved by whole
  // pixels. It may reach past the picture's edges; `region` holds what of it lies inside.
  std::optional<CGRect> sampled;
  static constexpr int columnAlignment = 32, rowAlignment = 2;
  bool operator==(const DrawnSource&) const = default;
};

// Draws composed frames. Requests may run in parallel on the worker pool; each must be finished
// exactly once (before startRequest returns or later, from any thread).
class CustomVideoCompositor {
 public:
  virtual ~CustomVideoCompositor() = default;
  virtual bool supportsHDRSourceFrames() const { return false; }
  virtual bool supportsWideColorSourceFrames() const { return false; }
  virtual bool canConformColorOfSourceFrames() const { return false; }
  // The format source frames are delivered in; an absent format means 'BGRA'.
  virtual PixelBufferAttributes sourcePixelBufferAttributes() const = 0;
  // Whether 8-bit 4:2:0 source pictures may come as they were decoded ('420v' or '420f', by
  // their range), and those and 8-bit 4:4:4 ones brought down to the size they are drawn at in
  // their own Y'CbCr ('y444' or 'f444', as are 4:4:4 ones at their own size), instead of in the
  // format above; others still come in that format.
  virtual bool takesYCbCr420SourceFrames() const { return false; }
  // The format of the render context's buffers; an absent format means 'BGRA'.
  virtual PixelBufferAttributes requiredPixelBufferAttributesForRenderContext() const = 0;
  // Whether the compositor draws as well into render-context buffers of `format` as into those
  // of its required format; a reader asking for that format then has frames drawn straight
  // into it.
  virtual bool canRenderDirectlyInto(FourCharCode format) const {
    (void)format;
    return false;
  }
  virtual void renderContextChanged(const VideoCompositionRenderContext& context) { (void)context; }
  // The part of the track's picture (of `pictureSize`) the compositor draws at `time` and the
  // least size it draws that part from with nothing lost, where that is below the part's own;
  // nullopt: the picture as it is. `renderScale` is the share of the canvas the frame is composed
  // at (a preview's is under 1). Readers that may scale sources ask it before handing a frame on.
  // Any thread.
  virtual std::optional<DrawnSource> drawnSourceSize(const VideoCompositionInstruction& instruction,
                                                     std::int32_t trackID, const CMTime& time,
                                                     const CGSize& pictureSize, const CGSize& renderSize,
                                                     double renderScale) const {
    (void)instruction, (void)trackID, (void)time, (void)pictureSize, (void)renderSize, (void)renderScale;
    return std::nullopt;
  }
  virtual void startRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) = 0;
};

// The compositor a video composition names: a name that identifies its kind (rebuilds keep it)
// and how to make one; every reader or player makes its own instance.
struct CustomVideoCompositorClass {
  std::string name;
  std::function<std::shared_ptr<CustomVideoCompositor>()> make;
  bool operator==(const CustomVideoCompositorClass& other) const { return name == other.name; }
};

enum class HDRMetadataInsertionPolicy { none, propagate };

// How a composition's video is drawn: the compositor, the frame grid, the output size and the
// instructions (sorted, not overlapping). A plain value shared by readers and players.
struct VideoComposition {
  std::optional<CustomVideoCompositorClass> customVideoCompositorClass;
  CMTime frameDuration = kCMTimeInvalid;
  CGSize renderSize{};
  float renderScale = 1;
  std::vector<std::shared_ptr<const VideoCompositionInstruction>> instructions;
  HDRMetadataInsertionPolicy perFrameHDRDisplayMetadataPolicy = HDRMetadataInsertionPolicy::propagate;

  // The instruction whose range holds t (start ≤ t < end); nullptr when there is none.
  std::shared_ptr<const VideoCompositionInstruction> instructionForTime(const CMTime& t) const;
  // The end of the last instruction; zero without instructions.
  CMTime instructionsEnd() const;
  // The composition drawn no larger than `largest` (a view's pixels), its shape kept: the render
  // size brought down to fit, whole pixels, and the render scale the share of the canvas that is.
  // `composition` itself where it fits already or `largest` is empty. Compositors draw the same
  // picture, smaller; readers scale their sources to what is drawn.
  static std::shared_ptr<const VideoComposition> fittedWithin(std::shared_ptr<const VideoComposition> composition,
                                                              const CGSize& largest);
};

}  // namespace platform
