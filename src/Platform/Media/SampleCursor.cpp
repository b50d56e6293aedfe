/*
 * Walks the samples of one indexed track. Decode times and keyframe flags are copied from the
 * index up front, while presentation times and durations are filled in as windows of packets are
 * read. The makers and the step methods load the sample they land on through ptsOf, which is why
 * the const getters can read the vectors at current_ directly. Each cursor owns its Demuxer, whose
 * read position moves with every window loaded.
 */
#include "Platform/Media/SampleCursor.h"

#include <algorithm>
#include <limits>

#include "Platform/Media/AssetTrack.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/Demuxer.h"
#include "Platform/Media/FFmpegDecoder.h"
#include "Platform/Media/FFmpegTime.h"

namespace platform {
namespace {
// Samples read behind and ahead of the index asked for. Both exceed kReorderReach, so a window
// read around a position also covers the neighbours that a presentation step compares, and short
// steps seldom need another read.
constexpr std::int64_t kWindowBack = 64;
constexpr std::int64_t kWindowForward = 256;
// Reordering never moves a sample further than this in decode order (H.264/HEVC allow 16).
constexpr std::int64_t kReorderReach = 32;
}  // namespace

// Copies the index so that a vector position is the sample's number in decode order;
// atPresentationTime bisects dts_ and so relies on it rising with that number. The values put in
// pts_ and duration_ are placeholders until loaded_ is set. An empty index leaves count_ at 0, and
// the makers then drop the cursor.
SampleCursor::SampleCursor(std::unique_ptr<Demuxer> demuxer, int streamIndex)
    : demuxer_(std::move(demuxer)), streamIndex_(streamIndex) {
  AVStream* stream = demuxer_->stream(streamIndex_);
  count_ = avformat_index_get_entries_count(stream);
  dts_.resize(static_cast<std::size_t>(count_));
  pts_.assign(static_cast<std::size_t>(count_), AV_NOPTS_VALUE);
  duration_.assign(static_cast<std::size_t>(count_), 0);
  sync_.resize(static_cast<std::size_t>(count_));
  loaded_.assign(static_cast<std::size_t>(count_), false);
  for (std::int64_t i = 0; i < count_; ++i) {
    const auto* entry = avformat_index_get_entry(stream, static_cast<int>(i));
    dts_[i] = entry->timestamp;
    sync_[i] = (entry->flags & AVINDEX_KEYFRAME) != 0;
  }
  demuxer_->selectStream(streamIndex_);
}

SampleCursor::~SampleCursor() = default;

// Reads the packets of the window around `index` and records their presentation times.
void SampleCursor::ensureWindow(std::int64_t index) {
  if (loaded_[index]) return;
  const std::int64_t first = std::max<std::int64_t>(0, index - kWindowBack);
  const std::int64_t last = std::min(count_ - 1, index + kWindowForward);
  // Reading starts at a keyframe because that is where a seek can land. For index 100 with
  // keyframes at 0 and 30, first is 36 and the walk back ends at 30, so samples 30 to 356 are read
  // if the track is that long.
  std::int64_t keyframe = first;
  while (keyframe > 0 && !sync_[keyframe]) --keyframe;
  AVStream* stream = demuxer_->stream(streamIndex_);
  // The target is also the upper limit, so the seek may land early but not late. Landing early
  // only costs extra packets: their decode times are below dts_[position], match nothing and are
  // dropped.
  if (avformat_seek_file(demuxer_->context(), streamIndex_, std::numeric_limits<std::int64_t>::min(), dts_[keyframe],
                         dts_[keyframe], 0) < 0)
    demuxer_->seek(streamIndex_, dts_[keyframe]);
  auto packet = makePacket();
  std::int64_t position = keyframe;
  while (position <= last && demuxer_->readPacket(packet.get())) {
    // Packets come in index order; match on the decode time to stay aligned.
    while (position <= last && dts_[position] < packet->dts) ++position;
    // With indexed times 10, 20, 30 and packets at 10 and 30, the second packet moves position
    // past 20, which stays unloaded and is filled in after the loop.
    if (position <= last && dts_[position] == packet->dts) {
      pts_[position] = packet->pts == AV_NOPTS_VALUE ? packet->dts : packet->pts;
      duration_[position] = packet->duration;
      loaded_[position] = true;
      ++position;
    }
    av_packet_unref(packet.get());
  }
  (void)stream;
  // Entries the file did not give (damage) keep their decode time as presentation time.
  for (std::int64_t i = keyframe; i <= last; ++i)
    if (!loaded_[i]) {
      // Marking the entry loaded also keeps a gap from causing a new read at each visit. Its
      // duration stays 0, which currentSampleDuration reports as invalid.
      pts_[i] = dts_[i];
      loaded_[i] = true;
    }
}

std::int64_t SampleCursor::ptsOf(std::int64_t index) {
  ensureWindow(index);
  return pts_[index];
}

CMTime SampleCursor::presentationTimeStamp() const {
  return cmTimeFromStream(pts_[current_], demuxer_->stream(streamIndex_)->time_base);
}

CMTime SampleCursor::decodeTimeStamp() const {
  return cmTimeFromStream(dts_[current_], demuxer_->stream(streamIndex_)->time_base);
}

CMTime SampleCursor::currentSampleDuration() const {
  if (duration_[current_] <= 0) return kCMTimeInvalid;
  return cmTimeFromStream(duration_[current_], demuxer_->stream(streamIndex_)->time_base);
}

bool SampleCursor::isSync() const { return sync_[current_]; }

std::int64_t SampleCursor::stepInDecodeOrder(std::int64_t count) {
  // The target is clamped to the track: from sample 5, a count of -10 goes to sample 0 and returns
  // -5.
  const std::int64_t target = std::clamp(current_ + count, std::int64_t{0}, count_ - 1);
  const std::int64_t moved = target - current_;
  current_ = target;
  // Called for its loading alone; without it presentationTimeStamp could return the placeholder.
  ptsOf(current_);
  return moved;
}

// Each round scans the neighbours for the nearest later (or earlier) presentation time. If samples
// 0 to 3 present at 1, 4, 2, 3, two steps forward from sample 0 go to sample 2, then to sample 3.
std::int64_t SampleCursor::stepInPresentationOrder(std::int64_t count) {
  std::int64_t moved = 0;
  const int direction = count < 0 ? -1 : 1;
  while (moved != count) {
    const std::int64_t here = ptsOf(current_);
    // The neighbour in presentation order lies within the reorder reach in decode order.
    std::int64_t best = -1;
    const std::int64_t from = std::max<std::int64_t>(0, current_ - kReorderReach);
    const std::int64_t to = std::min(count_ - 1, current_ + kReorderReach);
    for (std::int64_t i = from; i <= to; ++i) {
      if (i == current_) continue;
      const std::int64_t p = ptsOf(i);
      // Samples presented at the same time as the current one are skipped too, so each round
      // changes the time and the loop cannot swing between equals.
      if (direction > 0 ? p <= here : p >= here) continue;
      if (best < 0 || (direction > 0 ? p < pts_[best] : p > pts_[best])) best = i;
    }
    if (best < 0) break;
    current_ = best;
    moved += direction;
  }
  return moved;
}

std::unique_ptr<SampleCursor> SampleCursor::atFirstSampleInDecodeOrder(std::unique_ptr<Demuxer> demuxer, int streamIndex) {
  std::unique_ptr<SampleCursor> cursor(new SampleCursor(std::move(demuxer), streamIndex));
  if (cursor->count_ == 0) return nullptr;
  cursor->ptsOf(0);
  return cursor;
}

std::unique_ptr<SampleCursor> SampleCursor::atPresentationTime(std::unique_ptr<Demuxer> demuxer, int streamIndex, const CMTime& time) {
  std::unique_ptr<SampleCursor> cursor(new SampleCursor(std::move(demuxer), streamIndex));
  if (cursor->count_ == 0 || !CMTimeIsValid(time)) return nullptr;
  auto& c = *cursor;
  const AVRational timeBase = c.demuxer_->stream(streamIndex)->time_base;
  // The infinities become the extreme integers: positive infinity picks the latest presentation
  // near the end, negative infinity the earliest near the start.
  std::int64_t target = CMTimeIsPositiveInfinity(time) ? std::numeric_limits<std::int64_t>::max()
                        : CMTimeIsNegativeInfinity(time) ? std::numeric_limits<std::int64_t>::min()
                                                         : streamTimeFromCMTime(time, timeBase);
  // The last sample in decode order whose decode time is at or before the target, then the
  // latest presentation at or before the target among its reorder neighbours.
  const auto it = std::upper_bound(c.dts_.begin(), c.dts_.end(), target);
  const std::int64_t anchor = std::max<std::int64_t>(0, (it - c.dts_.begin()) - 1);
  std::int64_t best = -1, earliest = -1;
  const std::int64_t from = std::max<std::int64_t>(0, anchor - kReorderReach);
  const std::int64_t to = std::min(c.count_ - 1, anchor + kReorderReach);
  for (std::int64_t i = from; i <= to; ++i) {
    const std::int64_t p = c.ptsOf(i);
    if (p <= target && (best < 0 || p > c.pts_[best])) best = i;
    if (earliest < 0 || p < c.pts_[earliest]) earliest = i;
  }
  // With decode times 0, 1, 2, 3 and presentation times 1, 4, 2, 3, a target of 2 gives anchor 2
  // and picks sample 2. A target of 0 precedes every presentation, so the earliest, sample 0, is
  // used.
  c.current_ = best >= 0 ? best : earliest;
  return cursor;
}

std::unique_ptr<SampleCursor> AssetTrack::makeSampleCursor(const CMTime& presentationTime) const {
  if (!canProvideSampleCursors()) return nullptr;
  return SampleCursor::atPresentationTime(std::make_unique<Demuxer>(file_), streamIndex_, presentationTime);
}

std::unique_ptr<SampleCursor> AssetTrack::makeSampleCursorAtFirstSampleInDecodeOrder() const {
  if (!canProvideSampleCursors()) return nullptr;
  return SampleCursor::atFirstSampleInDecodeOrder(std::make_unique<Demuxer>(file_), streamIndex_);
}

}  // namespace platform
