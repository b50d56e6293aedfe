#include "Platform/Media/ReverseSourceCache.h"

#include <algorithm>
#include <chrono>

#include "Platform/Media/Asset.h"
#include "Platform/Media/FFmpegColor.h"
#include "Platform/Media/FFmpegTime.h"
#include "Platform/System/ProcessMemory.h"

namespace platform {
namespace {

std::size_t bytesOf(const AVFrame* frame) {
  std::size_t bytes = 0;
  for (const AVBufferRef* buffer : frame->buf)
    if (buffer) bytes += buffer->size;
  return std::max<std::size_t>(bytes, 1);
}

// floor(n / d) for d > 0.
std::int64_t floorDivide(__int128 n, __int128 d) {
  __int128 q = n / d;
  if (n % d != 0 && n < 0) --q;
  return static_cast<std::int64_t>(q);
}

// Whether the index puts no two key frames, nor the last one and the end, more than `seconds`
// apart, nor more than `frames` frames at the stream's rate (a phone's slow motion at 240 fps
// has as many frames between key frames a second apart as 30 fps has in eight). False without
// an index to tell.
bool keyFramesWithin(AVStream& stream, int seconds, int frames) {
  const int count = avformat_index_get_entries_count(&stream);
  std::int64_t limit = av_rescale_q(seconds, AVRational{1, 1}, stream.time_base);
  const AVRational rate = stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0 ? stream.avg_frame_rate
                                                                                           : stream.r_frame_rate;
  if (rate.num > 0 && rate.den > 0)
    limit = std::min(limit, av_rescale_q(frames, av_inv_q(rate), stream.time_base));
  std::int64_t key = AV_NOPTS_VALUE;
  for (int i = 0; i < count; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(&stream, i);
    if (key != AV_NOPTS_VALUE && entry->timestamp - key > limit) return false;
    if (key == AV_NOPTS_VALUE || (entry->flags & AVINDEX_KEYFRAME)) key = entry->timestamp;
  }
  return key != AV_NOPTS_VALUE;
}

}  // namespace

std::size_t ReverseFrameBudget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::size_t ReverseFrameBudget::mostHeld() const {
  std::lock_guard lock(mutex_);
  return mostHeld_;
}

std::int64_t ReverseFrameBudget::framesDecodedTwice() const {
  std::lock_guard lock(mutex_);
  return framesDecodedTwice_;
}

std::int64_t ReverseFrameBudget::framesPerRead() const {
  std::lock_guard lock(mutex_);
  std::size_t demand = 0;
  for (const auto& member : members_) demand += member.frameBytes;
  if (demand == 0) return 0;
  // Each track keeps the span read now and, beside it, the pass decoded ahead, which is given
  // the most: the longer a pass, the fewer passes a key-frame interval takes, each decoding
  // from the key frame again. Composing from kept frames is quick, so a short span suffices.
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(bytes_ / (kSpanShare * demand)));
}

std::optional<CMTime> ReverseFrameBudget::decodedInOnePassFrom(const CMTime& t) const {
  std::lock_guard lock(mutex_);
  std::optional<CMTime> from;
  for (const auto& member : members_)
    for (const auto& pass : member.passes)
      if (CMTimeCompare(pass.start, t) <= 0 && CMTimeCompare(t, CMTimeRangeGetEnd(pass)) <= 0)
        from = from ? CMTimeMaximum(*from, pass.start) : pass.start;
  return from;
}

void ReverseFrameBudget::notePass(const ReverseSourceCache* cache, const CMTime& from, const CMTime& through) {
  std::lock_guard lock(mutex_);
  auto& passes = memberLocked(cache).passes;
  // The reading asks at most the window below the pass it has reached.
  constexpr std::size_t kPassesKept = 4;
  if (passes.size() == kPassesKept) passes.erase(passes.begin());
  passes.push_back({from, CMTimeSubtract(through, from)});
}

ReverseFrameBudget::Member& ReverseFrameBudget::memberLocked(const ReverseSourceCache* cache) {
  return *std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.cache == cache; });
}

const ReverseFrameBudget::Member& ReverseFrameBudget::memberLocked(const ReverseSourceCache* cache) const {
  return *std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.cache == cache; });
}

void ReverseFrameBudget::join(const ReverseSourceCache* cache) {
  std::lock_guard lock(mutex_);
  members_.push_back({cache});
}

void ReverseFrameBudget::leave(const ReverseSourceCache* cache) {
  std::lock_guard lock(mutex_);
  held_ -= memberLocked(cache).held;
  std::erase_if(members_, [&](const Member& m) { return m.cache == cache; });
}

void ReverseFrameBudget::setDemand(const ReverseSourceCache* cache, std::size_t frameBytes) {
  std::lock_guard lock(mutex_);
  memberLocked(cache).frameBytes = frameBytes;
}

std::size_t ReverseFrameBudget::share(const ReverseSourceCache* cache, std::size_t frameBytes) const {
  std::lock_guard lock(mutex_);
  std::size_t demand = frameBytes;
  for (const auto& member : members_)
    if (member.cache != cache) demand += member.frameBytes;
  return static_cast<std::size_t>(static_cast<double>(bytes_) * static_cast<double>(frameBytes) /
                                  static_cast<double>(std::max<std::size_t>(demand, 1)));
}

bool ReverseFrameBudget::roomFor(const ReverseSourceCache* cache, std::size_t bytes) const {
  std::size_t own = 0, frameBytes = 0;
  {
    std::lock_guard lock(mutex_);
    const Member& member = memberLocked(cache);
    if (member.held == 0) return true;
    if (held_ + bytes > bytes_) return false;
    own = member.held;
    frameBytes = member.frameBytes;
  }
  return own + bytes <= share(cache, std::max(frameBytes, bytes));
}

void ReverseFrameBudget::hold(const ReverseSourceCache* cache, std::size_t bytes, bool again) {
  std::lock_guard lock(mutex_);
  memberLocked(cache).held += bytes;
  held_ += bytes;
  mostHeld_ = std::max(mostHeld_, held_);
  if (again) ++framesDecodedTwice_;
}

void ReverseFrameBudget::release(const ReverseSourceCache* cache, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  memberLocked(cache).held -= bytes;
  held_ -= bytes;
}

ReverseSourceCache::ReverseSourceCache(std::vector<CompositionTrackSegment> segments, CMTime origin, CMTime step,
                                       std::shared_ptr<ReverseFrameBudget> budget, const std::atomic<bool>* cancelled,
                                       ReverseFrameScaling scaling)
    : segments_(std::move(segments)), origin_(origin), step_(step), budget_(std::move(budget)), cancelled_(cancelled),
      scaling_(std::move(scaling)) {
  // Until a frame is decoded: 8-bit 4:2:0 at the largest source's size, with the decoder's
  // padding. Every track with a source counts until it learns where the reading starts.
  for (const auto& segment : segments_) {
    if (segment.isEmpty()) continue;
    const CGSize size = segment.sourceTrack->naturalSize();
    frameBytes_ = std::max(frameBytes_, static_cast<std::size_t>(std::max(0.0, (size.width + 64) * (size.height + 64) * 1.5)));
  }
  budget_->join(this);
  budget_->setDemand(this, frameBytes_);
  frameBytes_ = std::max<std::size_t>(frameBytes_, 1);
  thread_ = std::thread([this] { run(); });
}

ReverseSourceCache::~ReverseSourceCache() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  budget_->leave(this);
}

std::int64_t ReverseSourceCache::indexAtOrBelow(const CMTime& t) const {
  const CMTime offset = CMTimeSubtract(t, origin_);
  const __int128 numerator = static_cast<__int128>(offset.value) * step_.timescale;
  const __int128 denominator = static_cast<__int128>(offset.timescale) * step_.value;
  if (!CMTimeIsNumeric(offset) || denominator <= 0) return -1;
  return std::clamp<std::int64_t>(floorDivide(numerator, denominator), INT32_MIN, INT32_MAX);
}

CMTime ReverseSourceCache::timeOf(std::int64_t index) const {
  return CMTimeAdd(origin_, CMTimeMultiply(step_, static_cast<std::int32_t>(index)));
}

std::size_t ReverseSourceCache::capacityLocked() const {
  auto frames = static_cast<std::int64_t>(budget_->share(this, frameBytes_) / frameBytes_);
  // Standing by, a pass keeps what the allowance has left, the frames nearest those kept.
  if (standingBy_) frames = std::min(frames, standbyFramesLocked() - static_cast<std::int64_t>(frames_.size()));
  return static_cast<std::size_t>(std::max<std::int64_t>(1, frames - span_));
}

std::map<std::int64_t, ReverseSourceCache::Kept>::iterator ReverseSourceCache::dropLocked(
    std::map<std::int64_t, Kept>::iterator it) {
  budget_->release(this, bytesOf(it->second.frame.frame.get()));
  return frames_.erase(it);
}

void ReverseSourceCache::reached(const CMTime& t) {
  const std::int64_t index = indexAtOrBelow(t);
  {
    std::lock_guard lock(mutex_);
    if (!started_) {
      started_ = true;
      cursor_ = index;
      // Frames kept scaled: until one is decoded, at the size the picture is drawn at here.
      if (scaling_.sizeAt) {
        const auto it = segmentEndingAfter(segments_, t);
        if (it != segments_.end() && !it->isEmpty()) {
          const CGSize natural = it->sourceTrack->naturalSize();
          if (const auto size = scaling_.sizeAt(t, int(natural.width), int(natural.height))) {
            frameBytes_ = scaling_.pictures->bytesOfOneAt(size->size);
            budget_->setDemand(this, frameBytes_);
          }
        }
      }
      // A track not shown where the reading starts leaves the budget to those shown.
      if (!std::any_of(segments_.begin(), segments_.end(), [&](const auto& segment) {
            return !segment.isEmpty() && CMTimeRangeContainsTime(segment.target, t);
          }))
        budget_->setDemand(this, 0);
    }
    if (index >= reached_) return;
    reached_ = index;
  }
  changed_.notify_all();
}

std::int64_t ReverseSourceCache::standbyFramesLocked() const {
  const double bytes = kBudgetKeptStandingBy * static_cast<double>(budget_->bytes());
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(bytes / static_cast<double>(frameBytes_)));
}

bool ReverseSourceCache::standbyWantsPassLocked() const {
  if (!started_ || cursor_ < 0) return false;
  if (wanted_ <= cursor_) return true;
  return static_cast<std::int64_t>(frames_.size()) < standbyFramesLocked() && budget_->roomFor(this, frameBytes_);
}

void ReverseSourceCache::standBy(bool on) {
  std::lock_guard lock(mutex_);
  standingBy_ = on;
  changed_.notify_all();
}

void ReverseSourceCache::readingNext(const CMTimeRange& span) {
  const CMTime end = CMTimeRangeGetEnd(span);
  std::int64_t last = indexAtOrBelow(end);
  if (CMTimeCompare(timeOf(last), end) >= 0) --last;
  std::int64_t first = indexAtOrBelow(span.start);
  if (CMTimeCompare(timeOf(first), span.start) < 0) ++first;
  std::lock_guard lock(mutex_);
  span_ = std::max<std::int64_t>(1, last - first + 1);
  ceiling_ = last;
  for (auto it = frames_.upper_bound(last); it != frames_.end();) it = dropLocked(it);
  if (started_ && last < cursor_) cursor_ = last;
  changed_.notify_all();
}

bool ReverseSourceCache::shownAt(const Kept& kept, const CMTime& t) const {
  const auto it = segmentEndingAfter(segments_, t);
  if (it == segments_.end() || static_cast<std::size_t>(it - segments_.begin()) != kept.segment ||
      CMTimeCompare(t, it->target.start) < 0 || it->isEmpty())
    return false;
  const std::int64_t target = streamTimeFromCMTime(it->sourceTime(t, kept.scale), kept.base);
  return target != AV_NOPTS_VALUE && target < kept.until;
}

std::optional<ReverseSourceCache::Frame> ReverseSourceCache::take(const CMTime& t) {
  const std::int64_t index = indexAtOrBelow(t);
  const bool onGrid = CMTimeCompare(timeOf(index), t) == 0;
  if (!onGrid && index < 0) return std::nullopt;
  std::unique_lock lock(mutex_);
  struct Unwish {
    ReverseSourceCache& cache;
    ~Unwish() { cache.wanted_ = INT64_MAX; }
  } unwish{*this};
  for (;;) {
    if (error_) throw *error_;
    if (auto it = frames_.find(index); it != frames_.end()) {
      // Off the grid, a frame decoded between the two grid times is the one shown: read it.
      if (!onGrid && !shownAt(it->second, t)) return std::nullopt;
      Frame frame = it->second.frame;
      dropLocked(it);
      changed_.notify_all();
      return frame;
    }
    if (!started_ || index > cursor_ || (cancelled_ && cancelled_->load())) return std::nullopt;
    wanted_ = index;
    changed_.notify_all();
    changed_.wait(lock);
  }
}

bool ReverseSourceCache::holds(const CMTime& t) {
  const std::int64_t index = indexAtOrBelow(t);
  {
    std::lock_guard lock(mutex_);
    if (frames_.count(index)) return true;
  }
  const auto it = segmentEndingAfter(segments_, t);
  return it == segments_.end() || it->isEmpty() || CMTimeCompare(t, it->target.start) < 0;
}

void ReverseSourceCache::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // A pass holds nothing new until it reaches the times it keeps, so the next one starts as
    // soon as the last has kept all of its own, while those are shown; only a track the reading
    // has yet to come to waits until it comes within what one pass keeps.
    changed_.wait(lock, [&] {
      if (stopping_ || error_) return true;
      if (!started_ || cursor_ < 0) return false;
      if (standingBy_) return standbyWantsPassLocked();
      return wanted_ <= cursor_ || cursor_ >= reached_ - static_cast<std::int64_t>(capacityLocked());
    });
    if (stopping_ || error_) return;
    try {
      decodePass(cursor_, lock);
    } catch (const MediaError& error) {
      if (!lock.owns_lock()) lock.lock();
      error_ = error;
    } catch (const std::exception& error) {
      if (!lock.owns_lock()) lock.lock();
      error_ = MediaError(MediaError::Kind::decodeFailed, error.what());
    }
    // Standing by with nothing more to decode: the decoder and its pool go now, and the memory
    // they held goes back at once, not after the usual wait.
    if (standingBy_ && decoder_ && !standbyWantsPassLocked()) {
      letGoOfDecoderLocked(lock);
      releaseFreedMemoryPromptly();
    }
    changed_.notify_all();
  }
}

void ReverseSourceCache::open(const CompositionTrackSegment& segment) {
  auto asset = segment.sourceAsset ? segment.sourceAsset : segment.sourceTrack->asset();
  if (!asset) throw MediaError(MediaError::Kind::noSuchTrack, "the source asset is gone");
  decoder_ = std::make_unique<TrackDecoder>(asset->file(), segment.sourceTrack->streamIndex(), cancelled_);
  source_ = segment.sourceTrack;
  container_ = containerColorTags(decoder_->stream());
  // Frames kept scaled down are cheap to keep and costly to decode (a phone's 4K): kept however
  // close their key frames.
  const CGSize natural = segment.sourceTrack->naturalSize();
  const bool scaled = scaling_.sizeAt &&
                      scaling_.sizeAt(CMTimeMaximum(segment.target.start, kCMTimeZero), int(natural.width),
                                      int(natural.height));
  // So are pictures larger than 1080p drawn at their own size (a phone's 4K in a project of its
  // size): decoding a key-frame interval of them again for each window costs far more than
  // keeping them.
  const bool large = natural.width * natural.height > kLargestPictureReadAgain;
  keeps_ = scaled || large || !keyFramesWithin(*decoder_->stream(), kLongestRunNotKept, kMostFramesReadAgain);
}

ReverseSourceCache::Frame ReverseSourceCache::keptFrame(const AVFrame* decoded, std::int64_t index) {
  if (scaling_.sizeAt && scaling_.pictures)
    if (const auto size = scaling_.sizeAt(timeOf(index), decoded->width, decoded->height))
      if (auto scaled = scaling_.pictures->scaledFrame(decoded, container_, *size))
        return {std::move(scaled), container_,
                ScaledSourcePictures::Origin{CGSize{double(decoded->width), double(decoded->height)},
                                             scaling_.pictures->madeFrom(decoded, container_, *size)}};
  // Kept in a copy: the decoder's own buffer would stay in its pool long after it is shown.
  return {copyFrame(decoded), container_, std::nullopt};
}

std::size_t ReverseSourceCache::keptBytes(const AVFrame* decoded, std::int64_t index) const {
  if (scaling_.sizeAt && scaling_.pictures && scaling_.pictures->scales(decoded, container_))
    if (const auto size = scaling_.sizeAt(timeOf(index), decoded->width, decoded->height))
      return scaling_.pictures->bytesOfOneAt(size->size, decoded, container_);
  return bytesOf(decoded);
}

void ReverseSourceCache::decodePass(std::int64_t high, std::unique_lock<std::mutex>& lock) {
  const CMTime top = timeOf(high);
  const auto it = segmentEndingAfter(segments_, top);
  // Nothing of this track here: on to the grid time below the segment (or the track's end).
  // The decoder goes, and with it the pictures its pool kept back, once those kept are shown.
  const auto below = [&](const CMTime& edge) {
    std::int64_t index = indexAtOrBelow(edge);
    if (CMTimeCompare(timeOf(index), edge) >= 0) --index;
    cursor_ = std::min(index, high - 1);
    letGoOfDecoderLocked(lock);
  };
  if (it == segments_.end()) {
    below(segments_.empty() ? kCMTimeZero : CMTimeRangeGetEnd(segments_.back().target));
    return;
  }
  const CompositionTrackSegment segment = *it;
  if (it->isEmpty() || CMTimeCompare(top, segment.target.start) < 0) {
    below(CMTimeMinimum(segment.target.start, top));
    return;
  }
  std::int64_t first = indexAtOrBelow(CMTimeMaximum(segment.target.start, kCMTimeZero));
  if (CMTimeCompare(timeOf(first), CMTimeMaximum(segment.target.start, kCMTimeZero)) < 0) ++first;
  if (source_ != segment.sourceTrack) {
    lock.unlock();
    open(segment);
    lock.lock();
    if (stopping_) return;
  }
  // Where key frames come close together a range decoded again costs little, and keeping frames
  // would only add to what the run holds: the segment is read the ordinary way.
  if (!keeps_) {
    below(segment.target.start);
    return;
  }
  // Before its first frame is decoded, a source drawn well under its size counts at the size it
  // is kept at: the first pass keeps what fits of that, not the few frames that fit at its own
  // size, which left the rest of the interval to a second pass from the same key frame.
  if (!frameBytesKnown_ && scaling_.sizeAt && scaling_.pictures) {
    const CGSize natural = segment.sourceTrack->naturalSize();
    if (const auto size = scaling_.sizeAt(top, int(natural.width), int(natural.height)))
      frameBytes_ = std::max<std::size_t>(scaling_.pictures->bytesOfOneAt(size->size), 1);
  }
  budget_->setDemand(this, frameBytes_);
  const std::int64_t low = std::max(first, high - static_cast<std::int64_t>(capacityLocked()) + 1);
  lock.unlock();

  const AVRational base = decoder_->stream()->time_base;
  const std::int32_t scale = base.num == 1 ? base.den : std::max(segment.sourceTrack->naturalTimeScale(), 1);
  const auto sourceAt = [&](std::int64_t index) {
    return streamTimeFromCMTime(segment.sourceTime(timeOf(index), scale), base);
  };
  std::vector<std::int64_t> targets;
  for (std::int64_t index = low; index <= high; ++index) {
    const std::int64_t target = sourceAt(index);
    if (target == AV_NOPTS_VALUE) throw MediaError(MediaError::Kind::invalidArgument, "source time out of range");
    targets.push_back(target);
  }
  decoder_->seek(targets.back());
  // What lies well below the lowest time kept is decoded only as far as later frames need it.
  decoder_->skipUnreferencedBefore(targets.front() - av_rescale_q(1, AVRational{1, 1}, base));
  // Between the times kept (every second or fourth frame), neither are the frames they skip.
  decoder_->skipUnreferencedBetween(targets);
  // Nothing above the pass's top is kept: the decoder stops there rather than decode on, to be
  // flushed by the next seek.
  decoder_->endAfter(targets.back());
  FramePtr current = makeFrame(), next = makeFrame();
  bool haveCurrent = false;
  // Pictures before the key frame decoding starts at lean on frames before it: never kept.
  bool keyed = false;
  bool haveNext = false;
  while (!keyed && (haveNext = decoder_->next(next.get()))) keyed = next->key_frame;
  std::size_t start = 0;
  if (haveNext && keptBytes(next.get(), high) != frameBytes_) {
    // The frames as kept: the times this pass keeps, again.
    lock.lock();
    frameBytes_ = keptBytes(next.get(), high);
    budget_->setDemand(this, frameBytes_);
    const std::int64_t fresh = std::max(first, high - static_cast<std::int64_t>(capacityLocked()) + 1);
    start = static_cast<std::size_t>(std::clamp<std::int64_t>(fresh - low, 0, high - low));
    lock.unlock();
  }
  if (haveNext) {
    frameBytesKnown_ = true;
    // Down to the grid time of the key frame, every time this pass keeps or a pass through the
    // same key frame would keep comes from it.
    const std::int64_t key = presentationTimestamp(next.get());
    std::int64_t from = low + (std::lower_bound(targets.begin(), targets.end(), key) - targets.begin());
    if (from == low)
      while (from > first && sourceAt(from - 1) != AV_NOPTS_VALUE && sourceAt(from - 1) >= key) --from;
    if (from <= high) budget_->notePass(this, timeOf(from), timeOf(high));
  }
  const std::size_t segmentIndex = static_cast<std::size_t>(it - segments_.begin());
  std::int64_t lowest = INT64_MAX;  // the lowest index kept
  // Once the reading has jumped below a time, the pass ends there: what it kept below is shown.
  for (std::size_t k = start; k < targets.size(); ++k) {
    const std::int64_t index = low + static_cast<std::int64_t>(k);
    if (index > ceiling_.load()) break;
    while (haveNext && presentationTimestamp(next.get()) <= targets[k]) {
      std::swap(current, next);
      haveCurrent = true;
      av_frame_unref(next.get());
      haveNext = decoder_->next(next.get());
      if (index > ceiling_.load()) break;
    }
    if (cancelled_ && cancelled_->load()) throw MediaError(MediaError::Kind::cancelled, "cancelled");
    if (!haveCurrent) continue;
    // The frame after it may have gone undecoded: it is shown until then at most.
    std::int64_t until = haveNext ? presentationTimestamp(next.get()) : INT64_MAX;
    if (!haveNext && decoder_->firstHeldBack() != AV_NOPTS_VALUE) until = decoder_->firstHeldBack();
    if (current->pkt_duration > 0) until = std::min(until, presentationTimestamp(current.get()) + current->pkt_duration);
    Kept kept{keptFrame(current.get(), index), segmentIndex, base, scale, until};
    const std::size_t bytes = bytesOf(kept.frame.frame.get());
    lock.lock();
    // Standing by, a pass that has kept its allowance ends rather than wait for room.
    if (standingBy_ && !(wanted_ >= index && wanted_ <= high) &&
        (static_cast<std::int64_t>(frames_.size()) >= standbyFramesLocked() || !budget_->roomFor(this, bytes)))
      break;
    // The frames kept come lowest first and are shown highest first: each waits for room made
    // by those shown before, unless the reading waits for one at or above it.
    while (!stopping_ && index <= ceiling_ && !budget_->roomFor(this, bytes) && !(wanted_ >= index && wanted_ <= high)) {
      changed_.wait_for(lock, std::chrono::milliseconds(20));
      if (cancelled_ && cancelled_->load()) throw MediaError(MediaError::Kind::cancelled, "cancelled");
    }
    if (stopping_ || index > ceiling_) break;
    if (frames_.try_emplace(index, std::move(kept)).second)
      budget_->hold(this, bytes, !decoded_.insert(index).second);
    lowest = std::min(lowest, index);
    lock.unlock();
    changed_.notify_all();
  }
  if (!lock.owns_lock()) lock.lock();
  // The times below the lowest kept are the next pass's, from the key frame before; a time with
  // no frame to give at all is read the ordinary way.
  cursor_ = std::min(ceiling_.load(), lowest == INT64_MAX ? high - 1 : lowest - 1);
  // The pass down to the start is the last: its decoder goes now rather than with the run, as a
  // first frame off the grid is read the ordinary way, by a decoder of its own.
  if (cursor_ < 0) letGoOfDecoderLocked(lock);
}

void ReverseSourceCache::letGoOfDecoderLocked(std::unique_lock<std::mutex>& lock) {
  budget_->setDemand(this, 0);
  if (!decoder_) return;
  auto decoder = std::move(decoder_);
  source_.reset();
  lock.unlock();
  decoder.reset();
  lock.lock();
}

}  // namespace platform
