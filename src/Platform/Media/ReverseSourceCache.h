#pragma once

// Inside the media layer only: one composition video track read backwards. The times asked go
// down a grid (in short runs that each go up), and a source can only be decoded forwards from a
// key frame. A thread of its own decodes ahead of the reading, from the key frame before the
// highest time still to come, and keeps the frames that time and those below it down to that
// key frame show: frames decoded on the way to one run are those the runs below need, so they
// are decoded once per pass instead of once per run. What it keeps is bounded in bytes.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Platform/Media/ColorTags.h"
#include "Platform/Media/MutableComposition.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/TrackDecoder.h"

namespace platform {

class ReverseSourceCache {
 public:
  struct Frame {
    std::shared_ptr<AVFrame> frame;
    ColorTags container;
  };

  // The grid: `origin` + k·`step` (step > 0). Throws nothing; decoding fails later, on take.
  ReverseSourceCache(std::vector<CompositionTrackSegment> segments, CMTime origin, CMTime step,
                     std::size_t budgetBytes, const std::atomic<bool>* cancelled);
  ~ReverseSourceCache();
  ReverseSourceCache(const ReverseSourceCache&) = delete;
  ReverseSourceCache& operator=(const ReverseSourceCache&) = delete;

  // The reading has come to t, a time the composition shows next (of any track: a track not
  // shown there yet starts decoding ahead as the reading nears it).
  void reached(const CMTime& t);
  // The ranges read next lie within `span`: times at or after its end will not be asked again,
  // and the frames within it are all wanted at once, whatever the budget.
  void readingNext(const CMTimeRange& span);
  // The source frame at t (the last at or before the source time t maps to), waiting for the
  // decoding ahead; nullopt where the cache has none to give (t off the grid, outside the
  // segments, before the first frame after a key frame): then it is read the ordinary way.
  // Throws MediaError when decoding ahead failed.
  std::optional<Frame> take(const CMTime& t);

 private:
  std::int64_t indexAtOrBelow(const CMTime& t) const;
  CMTime timeOf(std::int64_t index) const;
  // The bytes it may hold, and as frames: large sources keep a few frames all the same.
  std::size_t budgetLocked() const;
  std::size_t capacityLocked() const;
  static constexpr std::size_t kFewestFramesKept = 12;
  void run();
  // Fills grid indices down from `high`; false when it gave way to a newer wish.
  bool decodePass(std::int64_t high, std::unique_lock<std::mutex>& lock);
  void open(const CompositionTrackSegment& segment);
  // Sources whose key frames come at least this often (in seconds) are read the ordinary way.
  static constexpr int kLongestRunNotKept = 3;

  std::vector<CompositionTrackSegment> segments_;
  CMTime origin_, step_;
  std::size_t budget_;
  const std::atomic<bool>* cancelled_;

  // The decoding thread's own.
  std::shared_ptr<AssetTrack> source_;
  std::unique_ptr<TrackDecoder> decoder_;
  ColorTags container_;
  bool keeps_ = true;  // whether frames of this source are kept at all

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::int64_t, Frame> frames_;
  std::size_t bytes_ = 0;
  std::size_t frameBytes_ = 0;          // of one decoded frame, once known
  std::int64_t cursor_ = -1;            // the highest grid index not yet decoded ahead
  std::int64_t reached_ = INT64_MAX;    // the lowest index the reading has reached
  std::int64_t wanted_ = INT64_MAX;     // the index a take waits for, if any
  std::int64_t reading_ = INT64_MAX;    // the lowest index of the ranges read now
  bool started_ = false;
  bool stopping_ = false;
  std::optional<MediaError> error_;
  std::thread thread_;
};

}  // namespace platform
