#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/CoreMedia/CMTimeRange.h"

#include "Platform/Media/AssetReaderOutput.h"
#include "Platform/Media/MutableComposition.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/VideoComposition.h"

namespace platform {

// Composed frames of a composition's video tracks, drawn by the video composition's custom
// compositor: one frame at start + k·frameDuration while t < end (the reader's range end, else
// the end of the last instruction), with pts = t. Each source is decoded once, in order, on one
// feeding thread; requests run on the shared worker pool and come back in time order.
// Frames come in the requested 'BGRA', 'l64r', '420v', '420f' or 'x420' with their attachments
// kept: drawn straight into that format where the compositor can, else converted from its
// 16-bit frames by the media layer's own row writers (4:2:0 frames carry the matrix used).
// A request that fails, or a time with no instruction, fails the reader; the frames before it
// are still delivered.
class AssetReaderVideoCompositionOutput : public AssetReaderOutput {
 public:
  // nullptr for settings with another format, or no video tracks.
  static std::shared_ptr<AssetReaderVideoCompositionOutput> make(
      std::vector<std::shared_ptr<MutableCompositionTrack>> videoTracks, PixelBufferAttributes videoSettings);
  ~AssetReaderVideoCompositionOutput() override;

  // Required before reading starts.
  std::shared_ptr<const VideoComposition> videoComposition;
  // The memory composed frames ahead of the consumer may hold: frames in flight are as many as
  // fit (their render and output buffers and one converted source picture per track counted), at
  // least 2. Each frame is itself drawn in bands over the whole pool, so more would only hold
  // more memory.
  static constexpr std::size_t composedFrameBudgetBytes = std::size_t(64) << 20;
  // Sources the compositor draws under their size come to it scaled down to that size, only the
  // part it draws (`CustomVideoCompositor::drawnSourceSize`), through the converters' filtered
  // scaler (8-bit 4:2:0 ones in their own Y′CbCr), and are kept so when read backwards: a 4K
  // picture in an HD canvas is converted and graded at the size it shows, and its fine detail
  // is filtered rather than skipped. Export and the preview read alike; unset before reading
  // starts to have every source whole.
  bool scalesSourcesToDrawnSize = true;
  // Set before reading starts: the frames after the first come at multiples of the video
  // composition's frame duration, the first at the range's start wherever it lies. For a player
  // that starts anywhere, so that what it plays lies on the grid a seek or a backward run shows.
  bool followsFrameGrid = false;
  // Set before reading starts, for a consumer that shows each frame once a clock reaches it and
  // passes over those the clock has left: gives that clock's time and rate now (read often: no
  // locks). Where the reading has fallen half a second behind it (at its rate) and a source's
  // key frame lies well ahead of its decoding on the way to the clock's frame, the sources go on
  // from that key frame, the frames before it passed over. So a reading that falls behind (a
  // busy machine, a source that decodes slower than it plays, 4x) stays within about a key-frame
  // interval of the clock instead of showing ever older frames; short of that every frame comes.
  // Frames passed over never come out of copyNextSampleBuffer; the others keep their times. Not
  // for reading backwards.
  struct ConsumerClock {
    CMTime time;
    double rate = 1;  // seconds of the composition a second
  };
  std::function<ConsumerClock()> consumerClock;
  // Frames rendered ahead of the consumer at most (0: by the byte budget).
  int maximumFramesInFlight = 0;
  // Set before reading starts to read one range after another with the same decoders: at the
  // end of each the reader keeps reading, and resetForReadingTimeRanges names the next ranges
  // until markConfigurationAsFinal.
  bool supportsRandomAccess = false;
  // Once copyNextSampleBuffer has given nullptr at the end of the ranges read so far: reads these
  // next, in order. Throws MediaError (invalidArgument) without random access, before that end,
  // after markConfigurationAsFinal, or for an empty list.
  void resetForReadingTimeRanges(const std::vector<CMTimeRange>& ranges);
  void markConfigurationAsFinal();
  // With random access, set before reading starts to read backwards: the ranges after the first
  // go down the composition, each set below the one before, their times on the grid of
  // frameDuration steps through this time (a range off it, such as a last one at zero, is read
  // the ordinary way). Each track's source frames are then decoded ahead, from the key frame
  // below the highest time to come, and the ones the ranges below will show are kept instead of
  // decoded again for each range: all tracks together within reverseSourceBudgetBytes (at least
  // a frame a track), shared by their frame sizes. Where a track's share holds little of its
  // key-frame interval, its passes are short and each starts from the key frame again. Sources
  // whose key frames come every few seconds are decoded again, which costs them little.
  std::optional<CMTime> readsBackwardsThrough;
  std::size_t reverseSourceBudgetBytes = std::size_t(128) << 20;
  // Reading backwards, set before reading starts for a reading begun on the chance it is wanted:
  // each track decodes ahead only the few frames read first below the ranges read so far, then
  // lets go of its decoder and holds those frames alone, until decodeBackwardsAhead.
  bool standsByBackwards = false;
  void decodeBackwardsAhead();
  // Reading backwards: the most grid times one set of ranges should span for the frames kept
  // ahead of it to fit the budget beside it (0: any).
  std::int64_t reverseFramesPerRead() const;
  // Reading backwards: the lowest time from which the sources' frames up to t come from the
  // passes their decoding ahead is making now (ranges ending there need no other); nullopt
  // where that is not yet known.
  std::optional<CMTime> reverseDecodedInOnePassFrom(const CMTime& t) const;
  // Reading backwards: whether every track has its frame at t decoded ahead and kept, so that
  // reading t waits for no decoding.
  bool reverseHolds(const CMTime& t) const;
  struct ReverseSourceAccounting {
    std::size_t budgetBytes = 0, heldBytes = 0, mostHeldBytes = 0;
    std::int64_t framesDecodedTwice = 0;  // kept ahead, given up and decoded ahead again
  };
  ReverseSourceAccounting reverseSourceAccounting() const;
  // How often the sources were decoded again from a key frame so far, all tracks together: once
  // a range's frames have come, whether that range was read from frames kept ahead.
  std::int64_t sourceSeeks() const;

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
