#pragma once

// Inside the media layer only: one composition video track read backwards. The times asked go
// down a grid (in short runs that each go up), and a source can only be decoded forwards from a
// key frame. A thread of its own decodes ahead of the reading, from the key frame before the
// highest time still to come, and keeps the frames that time and those below it down to that
// key frame show: frames decoded on the way to one run are those the runs below need, so they
// are decoded once per pass instead of once per run. What all tracks keep together is bounded by
// one ReverseFrameBudget: where it holds few of a track's frames, passes are short and start
// from the key frame again.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "Platform/Media/ColorTags.h"
#include "Platform/Media/MutableComposition.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/ScaledSourcePictures.h"
#include "Platform/Media/TrackDecoder.h"

namespace platform {

class ReverseSourceCache;

// Where a track's frames are drawn under their size, the frames kept for a grid time are kept
// scaled to it (sizeAt: what a picture of width × height is made into at that time, nullopt for
// the picture as decoded); empty: kept as decoded.
struct ReverseFrameScaling {
  std::function<std::optional<ScaledSourcePictures::Scaling>(const CMTime& t, int width, int height)> sizeAt;
  std::shared_ptr<ScaledSourcePictures> pictures;
};

// The bytes the backward caches of one reader hold together, shared among the tracks that keep
// frames now in proportion to their frame sizes. A track that has none may always hold one.
class ReverseFrameBudget {
 public:
  explicit ReverseFrameBudget(std::size_t bytes) : bytes_(bytes) {}
  std::size_t bytes() const { return bytes_; }
  std::size_t held() const;
  std::size_t mostHeld() const;
  // Frames of a track kept ahead that were decoded ahead again (a pass given up and redone).
  std::int64_t framesDecodedTwice() const;
  // The most grid times one set of ranges read backwards should span so that the frames ahead
  // of it fit beside them; 0 while no track keeps frames.
  std::int64_t framesPerRead() const;
  // The lowest grid time from which every track whose decoding ahead has come to the key frame
  // before t decodes its frames up to t without another pass (the highest of their key
  // frames, or a segment's start); nullopt while no track has.
  std::optional<CMTime> decodedInOnePassFrom(const CMTime& t) const;

 private:
  friend class ReverseSourceCache;
  struct Member {
    const ReverseSourceCache* cache;
    std::size_t frameBytes = 0;  // while it keeps frames near the reading, else 0
    std::size_t held = 0;
    // The latest passes: from the grid time of each one's key frame up to its highest.
    std::vector<CMTimeRange> passes;
  };
  // Each cache's own calls; a cache may call them under its own lock, never the other way.
  void join(const ReverseSourceCache* cache);
  void leave(const ReverseSourceCache* cache);
  void setDemand(const ReverseSourceCache* cache, std::size_t frameBytes);
  // The bytes the track would hold with frames of `frameBytes`; whether it may add `bytes` now.
  std::size_t share(const ReverseSourceCache* cache, std::size_t frameBytes) const;
  bool roomFor(const ReverseSourceCache* cache, std::size_t bytes) const;
  void hold(const ReverseSourceCache* cache, std::size_t bytes, bool again);
  // A pass decodes every grid time from `from` through `through` from one key frame.
  void notePass(const ReverseSourceCache* cache, const CMTime& from, const CMTime& through);
  void release(const ReverseSourceCache* cache, std::size_t bytes);
  Member& memberLocked(const ReverseSourceCache* cache);
  const Member& memberLocked(const ReverseSourceCache* cache) const;

  // The budget over the span read at once: the rest is for the passes ahead.
  static constexpr std::size_t kSpanShare = 6;
  const std::size_t bytes_;
  mutable std::mutex mutex_;
  std::vector<Member> members_;
  std::size_t held_ = 0, mostHeld_ = 0;
  std::int64_t framesDecodedTwice_ = 0;
};

class ReverseSourceCache {
 public:
  struct Frame {
    std::shared_ptr<AVFrame> frame;
    ColorTags container;
    std::optional<ScaledSourcePictures::Origin> scaledFrom;  // where the frame was scaled
  };

  // The grid: `origin` + k·`step` (step > 0). Throws nothing; decoding fails later, on take.
  ReverseSourceCache(std::vector<CompositionTrackSegment> segments, CMTime origin, CMTime step,
                     std::shared_ptr<ReverseFrameBudget> budget, const std::atomic<bool>* cancelled,
                     ReverseFrameScaling scaling = {});
  ~ReverseSourceCache();
  ReverseSourceCache(const ReverseSourceCache&) = delete;
  ReverseSourceCache& operator=(const ReverseSourceCache&) = delete;

  // The reading has come to t, a time the composition shows next (of any track: a track not
  // shown there yet starts decoding ahead as the reading nears it).
  void reached(const CMTime& t);
  // The ranges read next lie within `span`: times at or after its end will not be asked again.
  // A pass under way when the reading jumps below it (a machine that falls behind) goes on
  // and gives what it decodes at or below the span, instead of being started again.
  void readingNext(const CMTimeRange& span);
  // Standing by (a reading begun on the chance it is wanted), passes are decoded only for a frame
  // taken and while the frames kept hold less than their share of the budget
  // (kBudgetKeptStandingBy), and the decoder goes once they end: the reading then holds those
  // frames and no decoder.
  void standBy(bool on);
  // The source frame at t (the last at or before the source time t maps to), waiting for the
  // decoding ahead; nullopt where the cache has none to give (outside the segments, before the
  // first frame after a key frame): then it is read the ordinary way. A time between two grid
  // times (a run that starts where a clock stopped) takes the frame kept for the grid time
  // below it where that is still the frame shown at t. Throws MediaError when decoding ahead
  // failed.
  std::optional<Frame> take(const CMTime& t);
  // Whether take(t) gives at once a frame kept for it, or the track shows nothing at t.
  bool holds(const CMTime& t);

 private:
  // A kept frame, with what tells the times past its grid time it is still shown at.
  struct Kept {
    Frame frame;
    std::size_t segment = 0;          // the index of the segment it was decoded for
    AVRational base{0, 1};            // its stream's time base
    std::int32_t scale = 1;           // the timescale source times are taken in
    std::int64_t until = INT64_MAX;   // the next frame's time in stream ticks, if any
  };
  // Whether the kept frame is the one shown at t, a time at or above its grid time.
  bool shownAt(const Kept& kept, const CMTime& t) const;
  std::int64_t indexAtOrBelow(const CMTime& t) const;
  CMTime timeOf(std::int64_t index) const;
  friend class ReverseFrameBudget;
  // The grid times one pass keeps: its share of the budget less the span read now, which the
  // frames of the pass before may still hold.
  std::size_t capacityLocked() const;
  void run();
  bool standbyWantsPassLocked() const;
  std::int64_t standbyFramesLocked() const;  // the frames kept standing by at most
  // Fills grid indices down from `high`, at most as far up as the reading still asks.
  void decodePass(std::int64_t high, std::unique_lock<std::mutex>& lock);
  // Erases a kept frame and gives its bytes back.
  std::map<std::int64_t, Kept>::iterator dropLocked(std::map<std::int64_t, Kept>::iterator it);
  // Nothing more of the track is decoded: the decoder goes, and with it the pictures its pool
  // kept back (those kept are copies). Unlocks while it goes.
  void letGoOfDecoderLocked(std::unique_lock<std::mutex>& lock);
  void open(const CompositionTrackSegment& segment);
  // The frame kept for a grid index: scaled to its drawn size there, else a copy as decoded.
  Frame keptFrame(const AVFrame* decoded, std::int64_t index);
  // The bytes a frame decoded like `decoded` takes kept for the grid index.
  std::size_t keptBytes(const AVFrame* decoded, std::int64_t index) const;
  // Sources whose key frames come at least this often (in seconds, and in frames at their own
  // rate) are read the ordinary way, unless their frames are kept scaled down or have more
  // pixels than 1080p.
  static constexpr int kLongestRunNotKept = 3;
  static constexpr int kMostFramesReadAgain = 90;
  static constexpr double kLargestPictureReadAgain = 1920.0 * 1080.0;
  // What a reading standing by keeps at most, as a share of the budget, which holds as much time
  // at 60 fps as at 30 (48 MiB of 128 at 30 fps): beside the paused preview's own reading it holds
  // no more than forward play does, and J shows these frames while the pass below is decoded.
  static constexpr double kBudgetKeptStandingBy = 0.375;

  std::vector<CompositionTrackSegment> segments_;
  CMTime origin_, step_;
  std::shared_ptr<ReverseFrameBudget> budget_;
  const std::atomic<bool>* cancelled_;
  ReverseFrameScaling scaling_;

  // The decoding thread's own.
  std::shared_ptr<AssetTrack> source_;
  std::unique_ptr<TrackDecoder> decoder_;
  ColorTags container_;
  bool keeps_ = true;  // whether frames of this source are kept at all
  bool frameBytesKnown_ = false;  // frameBytes_ is that of a frame decoded, not a guess

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::int64_t, Kept> frames_;
  std::size_t frameBytes_ = 0;          // of one decoded frame, once known
  std::int64_t cursor_ = -1;            // the highest grid index not yet decoded ahead
  std::atomic<std::int64_t> ceiling_{INT64_MAX};  // the highest index the reading may still ask
  std::int64_t span_ = 1;               // the grid times of the ranges read now
  std::int64_t reached_ = INT64_MAX;    // the lowest index the reading has reached
  std::int64_t wanted_ = INT64_MAX;     // the index a take waits for, if any
  std::unordered_set<std::int64_t> decoded_;  // every index ever kept
  bool started_ = false;
  bool stopping_ = false;
  bool standingBy_ = false;
  std::optional<MediaError> error_;
  std::thread thread_;
};

}  // namespace platform
