/*
 * Finds the source picture a composition track shows at a given time, decoding forward through one
 * open source at a time. A request maps its time through the segment there to a stream timestamp,
 * opening that segment's track if another was open. It then moves a two-frame window: current_ is
 * the latest frame reached, next_ the one decoded after it, and the flags tell which of them
 * count. Opening a source empties the window, and a seek empties it and refills next_. In backward
 * reading the reverse cache is asked first, and this decoder serves what it lacks.
 */
#include "Platform/Media/CompositionSourceFeeder.h"

#include <algorithm>

#include "Platform/Media/Asset.h"
#include "Platform/Media/FFmpegColor.h"
#include "Platform/Media/FFmpegTime.h"
#include "Platform/Media/MediaError.h"

namespace platform {
namespace {
// Beyond this gap a seek to the keyframe before the target is cheaper than decoding through.
constexpr int kSeekAheadSeconds = 3;
// Behind the clock, a key frame this far past the next frame is worth decoding anew from: the
// decoder's first frame from a key frame takes about as long as half a second's frames through.
constexpr double kSkipAheadSeconds = 0.5;
}  // namespace

CompositionSourceFeeder::CompositionSourceFeeder(std::vector<CompositionTrackSegment> segments,
                                                 const std::atomic<bool>* cancelled)
    : segments_(std::move(segments)), cancelled_(cancelled), current_(makeFrame()), next_(makeFrame()) {}

// source_ changes only once the new decoder exists, so a construction that throws is tried again
// at the next call. Clearing the flags makes the next frameAt seek, since current_ and next_ may
// still hold pictures of the previous source.
void CompositionSourceFeeder::open(const CompositionTrackSegment& segment) {
  const auto& track = segment.sourceTrack;
  auto asset = segment.sourceAsset ? segment.sourceAsset : segment.sourceTrack->asset();
  if (!asset) throw MediaError(MediaError::Kind::noSuchTrack, "the source asset is gone");
  decoder_ = std::make_unique<TrackDecoder>(asset->file(), track->streamIndex(), cancelled_);
  source_ = track;
  container_ = containerColorTags(decoder_->stream());
  const AVRational base = decoder_->stream()->time_base;
  seekThreshold_ = av_rescale_q(kSeekAheadSeconds, AVRational{1, 1}, base);
  haveCurrent_ = haveNext_ = ended_ = false;
}

void CompositionSourceFeeder::reset(std::int64_t timestamp, bool showsOnlyTheTarget) {
  seeks_.fetch_add(1, std::memory_order_relaxed);
  decoder_->seek(timestamp);
  if (showsOnlyTheTarget) decoder_->skipUnreferencedOnTheWayTo(timestamp);
  haveCurrent_ = haveNext_ = ended_ = false;
  readNext();
}

// After a swap next_ holds the frame that was current before, so it is released before the decoder
// fills it again. ended_ stays set until a seek or another source clears it, which keeps later
// calls from asking a drained decoder.
void CompositionSourceFeeder::readNext() {
  if (ended_) return;
  av_frame_unref(next_.get());
  haveNext_ = decoder_->next(next_.get());
  if (!haveNext_) ended_ = true;
}

void CompositionSourceFeeder::readBackwards(const CMTime& origin, const CMTime& step,
                                            std::shared_ptr<ReverseFrameBudget> budget, ReverseFrameScaling scaling) {
  reverse_ = std::make_unique<ReverseSourceCache>(segments_, origin, step, std::move(budget), cancelled_,
                                                  std::move(scaling));
}

void CompositionSourceFeeder::reached(const CMTime& t) {
  if (reverse_) reverse_->reached(t);
}

void CompositionSourceFeeder::readingNext(const CMTimeRange& span) {
  if (reverse_) reverse_->readingNext(span);
}

// More than a lookup: it may replace the decoder and empty the window, so callers test the
// window's flags only after it.
std::optional<std::int64_t> CompositionSourceFeeder::sourceTimestamp(const CMTime& t) {
  const auto it = segmentEndingAfter(segments_, t);
  // The segment found can still begin after t, when t lies in a gap before it.
  if (it == segments_.end() || CMTimeCompare(t, it->target.start) < 0 || it->isEmpty()) return std::nullopt;
  const auto& segment = *it;
  if (source_ != segment.sourceTrack) open(segment);
  const AVRational base = decoder_->stream()->time_base;
  // A time base of 1/30000 gives the source time a scale of 30000, so it can fall on exact ticks.
  // With 1001/30000 the track's own scale is used, raised to 1 if it is smaller.
  const CMTime s = segment.sourceTime(t, base.num == 1 ? base.den : std::max(segment.sourceTrack->naturalTimeScale(), 1));
  const std::int64_t target = streamTimeFromCMTime(s, base);
  if (target == AV_NOPTS_VALUE) throw MediaError(MediaError::Kind::invalidArgument, "source time out of range");
  return target;
}

bool CompositionSourceFeeder::skipsAheadFor(const CMTime& t) {
  if (reverse_) return false;
  const auto previous = source_;
  const auto target = sourceTimestamp(t);
  if (!target) return false;
  if (source_ != previous || (!haveCurrent_ && !haveNext_ && !ended_)) return true;  // decoded anew anyway
  if (!haveNext_) return false;
  AVStream& stream = *decoder_->stream();
  // The index gives key frames by decoding time, which is never later than their presentation.
  const std::int64_t origin = decoder_->demuxer().origin(stream.index);
  // The index is in the stream's own time and the target in presented time, so the origin is added
  // for the search and taken off the entry found.
  const int entry = av_index_search_timestamp(&stream, *target + origin, AVSEEK_FLAG_BACKWARD);
  if (entry < 0) return false;
  const std::int64_t key = avformat_index_get_entry(&stream, entry)->timestamp - origin;
  const std::int64_t lead = av_rescale_q(static_cast<std::int64_t>(kSkipAheadSeconds * 1000), AVRational{1, 1000},
                                         stream.time_base);
  // With a time base of 1/600 the lead is 300 ticks: if next_ is at 1000, a key frame at 1301 is
  // worth the jump and one at 1300 is not.
  return key - presentationTimestamp(next_.get()) > lead;
}

std::optional<CMTime> CompositionSourceFeeder::skipAhead(const CMTime& t) {
  const auto target = sourceTimestamp(t);
  if (!target) return std::nullopt;
  // The frames from the key frame up to t may all be shown after this, so none may be left
  // undecoded as frameAt's own seeks allow.
  reset(*target, false);
  if (!haveNext_) return t;
  const auto& segment = *segmentEndingAfter(segments_, t);
  const CMTime key = cmTimeFromStream(presentationTimestamp(next_.get()), decoder_->stream()->time_base);
  // The composition time that shows the key frame: the segment's mapping undone, exactly where
  // it plays at its own speed.
  const CMTime intoSource = CMTimeSubtract(key, segment.source.start);
  // Four source seconds played in two give 0.5, so a key frame one second into the source shows
  // half a second into the segment.
  const double scale = CMTimeGetSeconds(segment.target.duration) / CMTimeGetSeconds(segment.source.duration);
  const CMTime intoTarget = CMTimeCompare(segment.source.duration, segment.target.duration) == 0
                                ? intoSource
                                : CMTimeMakeWithSeconds(CMTimeGetSeconds(intoSource) * scale, 90000);
  // The key frame may precede the part of the source the segment uses, which would give a time
  // before the segment; the result is held between the segment's start and t.
  return CMTimeMinimum(CMTimeMaximum(CMTimeAdd(segment.target.start, intoTarget), segment.target.start), t);
}

CompositionSourceFeeder::Frame CompositionSourceFeeder::frameAt(const CMTime& t) {
  if (reverse_) {
    if (auto kept = reverse_->take(t)) return {std::move(kept->frame), kept->container, kept->scaledFrom};
  }
  const auto found = sourceTimestamp(t);
  if (!found) return {};
  const std::int64_t target = *found;

  // A source that has ended is not fresh: its last frame goes on showing for later times without a
  // seek for each.
  const bool fresh = !haveCurrent_ && !haveNext_ && !ended_;
  const bool behind = haveCurrent_ && target < presentationTimestamp(current_.get());
  // Measured from next_, not current_. At 1/600 the threshold is 1800 ticks, so with next_ at 600
  // a target of 2400 is decoded through to and 2401 seeks.
  const bool farAhead = haveNext_ && target - presentationTimestamp(next_.get()) > seekThreshold_;
  // The frames a seek passes on its way to the target are never shown.
  if (fresh || behind || farAhead) reset(target, true);
  // With frames at 0, 20 and 40 and a target of 30, this stops with 20 in current_ and 40 in
  // next_, ready for the following request.
  while (haveNext_ && presentationTimestamp(next_.get()) <= target) {
    std::swap(current_, next_);
    haveCurrent_ = true;
    readNext();
  }
  if (cancelled_ && cancelled_->load()) throw MediaError(MediaError::Kind::cancelled, "cancelled");
  if (haveCurrent_) return {shareFrame(current_.get()), container_};
  if (haveNext_) return {shareFrame(next_.get()), container_};  // before the first frame: show the first
  return {};
}

}  // namespace platform
