#pragma once

// Inside the media layer only: the frames one composition video track shows, decoded once and
// in order from its segments' sources.

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Media/ColorTags.h"
#include "Platform/Media/FFmpegDecoder.h"
#include "Platform/Media/MutableComposition.h"
#include "Platform/Media/ReverseSourceCache.h"
#include "Platform/Media/TrackDecoder.h"

namespace platform {

class CompositionSourceFeeder {
 public:
  CompositionSourceFeeder(std::vector<CompositionTrackSegment> segments, const std::atomic<bool>* cancelled);

  struct Frame {
    std::shared_ptr<AVFrame> frame;  // nullptr in an empty segment or outside every segment
    ColorTags container;
    std::optional<ScaledSourcePictures::Origin> scaledFrom;  // where the frame was scaled
  };
  // The last source frame at or before the time the segment at t maps to (the first frame when
  // the mapped time lies before it). Times usually move forward; a jump back, or far ahead,
  // seeks. Throws MediaError.
  Frame frameAt(const CMTime& t);
  // For a reading that has fallen behind its consumer's clock: whether the source frame at t lies
  // well past a key frame this track's decoding has yet to come to (or in another source), so
  // that decoding anew from there skips the frames on the way.
  bool skipsAheadFor(const CMTime& t);
  // Decodes anew from the key frame the source frame at t is decoded from, and gives the
  // composition time from which that key frame shows; nullopt where no source shows at t. Until
  // then frameAt gives the key frame. Throws MediaError.
  std::optional<CMTime> skipAhead(const CMTime& t);

  // Reading backwards down the grid `origin` + k·`step`: frames come from a ReverseSourceCache
  // within `budget`, shared with the other tracks, where it has them. The feeder must then hear
  // of every time composed, whether or not this track shows there, and of the span of each set
  // of ranges read next.
  void readBackwards(const CMTime& origin, const CMTime& step, std::shared_ptr<ReverseFrameBudget> budget,
                     ReverseFrameScaling scaling = {});
  void reached(const CMTime& t);
  void readingNext(const CMTimeRange& span);
  // Ends the backward cache's decoding, its thread joined: it reads the reader's cancel flag,
  // which may go before the feeder does.
  void stopReadingBackwards() { reverse_.reset(); }
  // Whether the backward cache has the frame at t kept, or the track shows nothing there.
  bool holdsBackwards(const CMTime& t) { return reverse_ && reverse_->holds(t); }
  void standBy(bool on) {
    if (reverse_) reverse_->standBy(on);
  }
  // How often frameAt has sought its own decoder, from any thread.
  std::int64_t seeks() const { return seeks_.load(std::memory_order_relaxed); }

 private:
  void open(const CompositionTrackSegment& segment);
  // Seeks the decoder to `timestamp`. `showsOnlyTheTarget`: the frames before it that nothing
  // refers to are not decoded, as only the frame at the target is shown of them.
  void reset(std::int64_t timestamp, bool showsOnlyTheTarget);
  void readNext();
  // The segment at t, its source opened, and the source time it shows there; nullopt where no
  // source shows. Throws MediaError.
  std::optional<std::int64_t> sourceTimestamp(const CMTime& t);

  std::vector<CompositionTrackSegment> segments_;
  const std::atomic<bool>* cancelled_;
  std::unique_ptr<ReverseSourceCache> reverse_;
  std::shared_ptr<AssetTrack> source_;
  std::unique_ptr<TrackDecoder> decoder_;
  ColorTags container_;
  std::int64_t seekThreshold_ = 0;  // stream ticks ahead beyond which a seek beats decoding through
  FramePtr current_, next_;
  bool haveCurrent_ = false, haveNext_ = false, ended_ = false;
  std::atomic<std::int64_t> seeks_{0};
};

}  // namespace platform
