#pragma once

#include <memory>
#include <vector>

#include "Platform/Media/AssetReaderOutput.h"
#include "Platform/Media/MutableComposition.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/VideoComposition.h"

namespace platform {

// Composed frames of a composition's video tracks, drawn by the video composition's custom
// compositor: one frame at start + k·frameDuration while t < end (the reader's range end, else
// the end of the last instruction), with pts = t. Each source is decoded once, in order, on one
// feeding thread; requests run on the shared worker pool with a bounded number in flight and
// come back in time order. Frames are converted from the compositor's format to the requested
// 'BGRA' or 'l64r' with their attachments kept.
// A request that fails, or a time with no instruction, fails the reader.
class AssetReaderVideoCompositionOutput : public AssetReaderOutput {
 public:
  // nullptr for settings with a format other than 'BGRA' or 'l64r', or no video tracks.
  static std::shared_ptr<AssetReaderVideoCompositionOutput> make(
      std::vector<std::shared_ptr<MutableCompositionTrack>> videoTracks, PixelBufferAttributes videoSettings);
  ~AssetReaderVideoCompositionOutput() override;

  // Required before reading starts.
  std::shared_ptr<const VideoComposition> videoComposition;
  // Frames rendered ahead of the consumer at most (0: a quarter of the workers, 2…4).
  int maximumFramesInFlight = 0;

  const std::vector<std::shared_ptr<MutableCompositionTrack>>& videoTracks() const { return tracks_; }
  FourCharCode mediaType() const override { return kCMMediaType_Video; }
  std::shared_ptr<SampleBuffer> copyNextSampleBuffer() override;

  struct Pipeline;

 private:
  AssetReaderVideoCompositionOutput(std::vector<std::shared_ptr<MutableCompositionTrack>> tracks,
                                    PixelBufferAttributes settings);
  void start(AssetReader& reader) override;
  bool belongsTo(const AssetReader& reader) const override;

  std::vector<std::shared_ptr<MutableCompositionTrack>> tracks_;
  PixelBufferAttributes settings_;
  std::weak_ptr<AssetReader> reader_;
  std::shared_ptr<Pipeline> pipeline_;
};

}  // namespace platform
