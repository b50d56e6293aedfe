/*
 * Edits composition tracks, each a sorted, contiguous run of segments that map a target range on
 * the composition's timeline to a source range in an asset track, or to nothing for a gap. Edits
 * first split segments at the edges of the affected range, so that whole segments can then be
 * moved, rescaled or dropped. Scaling changes target durations and leaves the source ranges alone;
 * the ratio of the two is what later maps a track time back to a source time. Ratios are worked
 * out in 128-bit integers to avoid drift from floating point.
 */
#include "Platform/Media/MutableComposition.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "Platform/Media/MediaError.h"

namespace platform {
namespace {

using Int128 = __int128;

// Euclid's algorithm on absolute values. gcd(0, d) is d, so a zero numerator reduces to 0/1.
Int128 gcd128(Int128 a, Int128 b) {
  if (a < 0) a = -a;
  if (b < 0) b = -b;
  while (b != 0) {
    const Int128 r = a % b;
    a = b;
    b = r;
  }
  return a;
}

bool mul(Int128 a, Int128 b, Int128* out) { return !__builtin_mul_overflow(a, b, out); }

// The rational a·b/c as numerator and denominator (reduced, denominator positive).
bool product(const CMTime& a, const CMTime& b, const CMTime& c, Int128* n, Int128* d) {
  Int128 num = 0, den = 0;
  // Dividing by c swaps its parts: its timescale multiplies the numerator and its value the
  // denominator. The product of two 64-bit values fits in 128 bits, so only the multiplication by
  // the third factor needs the overflow check.
  if (!mul(Int128(a.value) * b.value, c.timescale, &num)) return false;
  if (!mul(Int128(a.timescale) * b.timescale, c.value, &den)) return false;
  if (den == 0) return false;
  // The sign is moved to the numerator, because the callers' range checks and floor arithmetic
  // rely on a positive denominator.
  if (den < 0) {
    num = -num;
    den = -den;
  }
  const Int128 g = gcd128(num, den);
  if (g > 1) {
    num /= g;
    den /= g;
  }
  *n = num;
  *d = den;
  return true;
}

// C++ division truncates toward zero, so a negative inexact quotient is lowered by one: -7/2 gives
// -3, then -4.
Int128 floorDiv(Int128 n, Int128 d) {
  Int128 q = n / d;
  if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
  return q;
}

// floor(n/d · timescale) without overflowing where the quotient fits.
std::optional<CMTime> atTimescaleFloor(Int128 n, Int128 d, std::int32_t timescale) {
  // Whole and fractional parts are scaled apart to keep the products small. For 7/3 at timescale
  // 600, whole 2 gives 1200 ticks and rest 1 gives 600/3 = 200, together 1400. As the rest is
  // never negative, truncating it is still a floor: -1/3 gives -600 + 400 = -200.
  const Int128 whole = floorDiv(n, d);
  const Int128 rest = n - whole * d;  // 0 ≤ rest < d
  Int128 wholeTicks = 0, restTicks = 0;
  if (!mul(whole, timescale, &wholeTicks)) return std::nullopt;
  if (!mul(rest, timescale, &restTicks)) {
    // d is huge: the fraction still gives at most `timescale` ticks; long double suffices.
    restTicks = static_cast<Int128>(static_cast<long double>(rest) / static_cast<long double>(d) * timescale);
  } else {
    restTicks = restTicks / d;
  }
  const Int128 ticks = wholeTicks + restTicks;
  if (ticks > std::numeric_limits<std::int64_t>::max() || ticks < std::numeric_limits<std::int64_t>::min())
    return std::nullopt;
  return CMTimeMake(static_cast<std::int64_t>(ticks), timescale);
}

bool numeric(const CMTime& t) { return CMTimeIsNumeric(t); }

CMTime shifted(const CMTime& t, const CMTime& by) { return CMTimeAdd(t, by); }

}  // namespace

// Computes a·b/c, exactly where the reduced fraction fits a CMTime. With a = 100/600, b = 300/600
// and c = 200/600 the result is 1/4, so its timescale need not be any of the inputs'.
CMTime compositionScaleTime(const CMTime& a, const CMTime& b, const CMTime& c) noexcept {
  if (!numeric(a) || !numeric(b) || !numeric(c) || c.value == 0) return kCMTimeInvalid;
  Int128 n = 0, d = 0;
  if (!product(a, b, c, &n, &d)) return kCMTimeInvalid;
  if (d <= std::numeric_limits<std::int32_t>::max() && n <= std::numeric_limits<std::int64_t>::max() &&
      n >= std::numeric_limits<std::int64_t>::min())
    return CMTimeMake(static_cast<std::int64_t>(n), static_cast<std::int32_t>(d));
  // The exact fraction does not fit, so it is rounded down to the finest of the three input
  // timescales; a value that still overflows becomes invalid.
  const std::int32_t finest = std::max({a.timescale, b.timescale, c.timescale});
  return atTimescaleFloor(n, d, finest).value_or(kCMTimeInvalid);
}

// Maps a track time to source.start + offset · source.duration / target.duration, rounded down to
// `timescale`. `t` is not checked against the target range, so a time outside it is extrapolated;
// segmentForTrackTime finds the segment that holds a time.
CMTime CompositionTrackSegment::sourceTime(const CMTime& t, std::int32_t timescale) const {
  if (isEmpty() || timescale <= 0) return kCMTimeInvalid;
  const CMTime offset = CMTimeSubtract(t, target.start);
  if (!numeric(offset)) return kCMTimeInvalid;
  CMTime exact = kCMTimeInvalid;
  // At natural speed the offset carries over unchanged, which avoids a rounding step before the
  // final conversion.
  if (CMTimeCompare(source.duration, target.duration) == 0) {
    exact = CMTimeAdd(source.start, offset);
  } else {
    Int128 n = 0, d = 0;
    if (!product(offset, source.duration, target.duration, &n, &d)) return kCMTimeInvalid;
    const auto scaled = atTimescaleFloor(n, d, timescale);
    if (!scaled) return kCMTimeInvalid;
    // Adding the start (itself on the track's timescale) keeps the floor exact; a start on
    // another scale is rounded down the same way below.
    exact = CMTimeAdd(source.start, *scaled);
  }
  if (!numeric(exact)) return kCMTimeInvalid;
  return CMTimeConvertScale(exact, timescale, CMTimeRoundingMethod::RoundTowardNegativeInfinity);
}

CMTime MutableCompositionTrack::endTime() const {
  return segments_.empty() ? kCMTimeZero : CMTimeRangeGetEnd(segments_.back().target);
}

CMTimeRange MutableCompositionTrack::timeRange() const { return CMTimeRangeMake(kCMTimeZero, endTime()); }

// Finds the first segment whose end lies strictly after `t`, so a time on a boundary belongs to
// the later segment: with [0,2) and [2,5), t = 2 gives the second.
std::vector<CompositionTrackSegment>::const_iterator segmentEndingAfter(
    const std::vector<CompositionTrackSegment>& segments, const CMTime& t) {
  // Segments are contiguous and sorted: binary search on the target ends.
  return std::upper_bound(segments.begin(), segments.end(), t, [](const CMTime& time, const auto& segment) {
    return CMTimeCompare(time, CMTimeRangeGetEnd(segment.target)) < 0;
  });
}

const CompositionTrackSegment* MutableCompositionTrack::segmentForTrackTime(const CMTime& t) const {
  const auto it = segmentEndingAfter(segments_, t);
  // No segment ends after a time at or past the track's end; the start test catches times before
  // the first segment.
  if (it == segments_.end() || CMTimeCompare(t, it->target.start) < 0) return nullptr;
  return &*it;
}

// The first segment with a source decides, so leading gaps are skipped; a track of gaps alone
// gives a default size.
CGSize MutableCompositionTrack::naturalSize() const {
  for (const auto& segment : segments_)
    if (segment.sourceTrack) return segment.sourceTrack->naturalSize();
  return {};
}

// Makes `t` a segment boundary without changing what plays. Nothing happens when `t` is already a
// boundary or lies outside the track, so callers may split at both ends of a range
// unconditionally.
void MutableCompositionTrack::splitAt(const CMTime& t) {
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const auto& segment = segments_[i];
    const CMTime end = CMTimeRangeGetEnd(segment.target);
    if (CMTimeCompare(t, segment.target.start) <= 0 || CMTimeCompare(t, end) >= 0) continue;
    // Both halves are copies taken before the vector changes, since `segment` refers into it.
    CompositionTrackSegment first = segment, second = segment;
    first.target.duration = CMTimeSubtract(t, segment.target.start);
    second.target = CMTimeRangeFromTimeToTime(t, end);
    // The source is divided in the same proportion as the target: source 0–10 s shown over 0–5 s
    // and split at 2 s is cut at 4 s. Both halves keep the original speed.
    if (!segment.isEmpty()) {
      const std::int32_t scale = std::max(segment.sourceTrack->naturalTimeScale(), 1);
      // The split point in the source, exact when the segment is not scaled.
      CMTime sourceSplit = CMTimeCompare(segment.source.duration, segment.target.duration) == 0
                               ? CMTimeAdd(segment.source.start, first.target.duration)
                               : CMTimeAdd(segment.source.start,
                                           compositionScaleTime(first.target.duration, segment.source.duration,
                                                                segment.target.duration));
      // When the exact split point cannot be represented, it is taken on the source track's
      // timescale instead. The scale is at least 1 because sourceTime rejects anything lower.
      if (!numeric(sourceSplit)) sourceSplit = segment.sourceTime(t, scale);
      first.source = CMTimeRangeFromTimeToTime(segment.source.start, sourceSplit);
      second.source = CMTimeRangeFromTimeToTime(sourceSplit, CMTimeRangeGetEnd(segment.source));
    } else {
      first.source = first.target;
      second.source = second.target;
    }
    segments_[i] = first;
    // Inserting can reallocate and leave `segment` dangling, so the loop must end here; no other
    // segment can contain `t` anyway.
    segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(i) + 1, second);
    return;
  }
}

// Inserts at `at` and pushes later material back. Inserting 3 s at 1 s into [0,2), [2,5) splits
// the first, moves the tail to [4,5), [5,8) and puts the new segment at [1,4). Callers must have
// checked that `at` is numeric and not negative.
void MutableCompositionTrack::insertSegment(CompositionTrackSegment segment, const CMTime& at) {
  const CMTime end = endTime();
  if (CMTimeCompare(at, end) > 0) {
    // An insertion beyond the end first fills the space with a gap, which keeps the segments
    // contiguous.
    CompositionTrackSegment gap;
    gap.target = CMTimeRangeFromTimeToTime(end, at);
    gap.source = gap.target;
    segments_.push_back(gap);
  } else {
    splitAt(at);
  }
  const CMTime shift = segment.target.duration;
  auto position = segments_.end();
  for (auto it = segments_.begin(); it != segments_.end(); ++it) {
    // After the split no segment straddles `at`, so comparing starts is enough. The first one
    // moved marks the insertion point; if none moves, the new segment goes last.
    if (CMTimeCompare(it->target.start, at) >= 0) {
      if (position == segments_.end()) position = it;
      it->target.start = shifted(it->target.start, shift);
      // A gap's source range mirrors its target, so both have to move together.
      if (it->isEmpty()) it->source = it->target;
    }
  }
  segment.target.start = at;
  segments_.insert(position, std::move(segment));
}

// Every check comes before the first edit, so a throw leaves the track unchanged. The target gets
// the source's duration, so material goes in at natural speed and only scaleTimeRange changes
// that.
void MutableCompositionTrack::insertTimeRange(const CMTimeRange& range, std::shared_ptr<AssetTrack> sourceTrack,
                                              const CMTime& at) {
  if (!sourceTrack) throw MediaError(MediaError::Kind::invalidArgument, "no source track");
  auto asset = sourceTrack->asset();
  if (!asset) throw MediaError(MediaError::Kind::invalidArgument, "the source track's asset is gone");
  if (sourceTrack->mediaType() != mediaType_)
    throw MediaError(MediaError::Kind::invalidArgument, "source track has another media type");
  if (!numeric(at) || CMTimeCompare(at, kCMTimeZero) < 0 || !numeric(range.start) || !numeric(range.duration) ||
      CMTimeCompare(range.duration, kCMTimeZero) <= 0)
    throw MediaError(MediaError::Kind::invalidArgument, "invalid time range or insertion time");
  if (!CMTimeRangeContainsTimeRange(sourceTrack->timeRange(), range))
    throw MediaError(MediaError::Kind::invalidArgument, "time range lies outside the source track");
  CompositionTrackSegment segment;
  segment.target = CMTimeRangeMake(at, range.duration);
  segment.source = range;
  segment.sourceTrack = std::move(sourceTrack);
  segment.sourceAsset = std::move(asset);
  insertSegment(std::move(segment), at);
}

// The range's start doubles as the insertion point and later segments move back by its duration. A
// start past the end produces two gaps: the filler up to it and the inserted one.
void MutableCompositionTrack::insertEmptyTimeRange(const CMTimeRange& range) {
  if (!numeric(range.start) || !numeric(range.duration) || CMTimeCompare(range.duration, kCMTimeZero) <= 0 ||
      CMTimeCompare(range.start, kCMTimeZero) < 0)
    throw MediaError(MediaError::Kind::invalidArgument, "invalid time range");
  CompositionTrackSegment segment;
  segment.target = range;
  segment.source = range;
  insertSegment(std::move(segment), range.start);
}

// Stretches or squeezes what plays in `range` to `duration` and moves later segments by the
// difference. Scaling 2–6 s to 2 s turns a segment [2,6) into [2,4), and one that started at 6 s
// starts at 4 s. Source ranges stay as they are, so the playback speed changes.
void MutableCompositionTrack::scaleTimeRange(const CMTimeRange& range, const CMTime& duration) {
  if (!numeric(range.start) || !numeric(range.duration) || CMTimeCompare(range.duration, kCMTimeZero) <= 0 ||
      !numeric(duration) || CMTimeCompare(duration, kCMTimeZero) <= 0)
    throw MediaError(MediaError::Kind::invalidArgument, "invalid scale");
  const CMTime end = CMTimeRangeGetEnd(range);
  splitAt(range.start);
  splitAt(end);
  const CMTime delta = CMTimeSubtract(duration, range.duration);
  // Each rescaled segment starts where the previous one now ends, so a rounded duration cannot
  // open a hole or an overlap between them.
  CMTime cursor = kCMTimeInvalid;
  for (auto& segment : segments_) {
    // The two splits leave each segment wholly before, inside or after the range; those before it
    // are left alone.
    const bool inside = CMTimeCompare(segment.target.start, range.start) >= 0 &&
                        CMTimeCompare(CMTimeRangeGetEnd(segment.target), end) <= 0;
    const bool after = CMTimeCompare(segment.target.start, end) >= 0;
    if (inside) {
      if (!numeric(cursor)) cursor = segment.target.start;
      segment.target.start = cursor;
      segment.target.duration = compositionScaleTime(segment.target.duration, duration, range.duration);
      if (segment.isEmpty()) segment.source = segment.target;
      cursor = CMTimeRangeGetEnd(segment.target);
    } else if (after) {
      segment.target.start = shifted(segment.target.start, delta);
      if (segment.isEmpty()) segment.source = segment.target;
    }
  }
}

// Cuts the range out and closes the hole: after removing 2–4 s, a segment that started at 4 s
// starts at 2 s. Segments partly inside are split first, so only their covered part is lost.
void MutableCompositionTrack::removeTimeRange(const CMTimeRange& range) {
  const CMTime end = CMTimeRangeGetEnd(range);
  splitAt(range.start);
  splitAt(end);
  std::vector<CompositionTrackSegment> kept;
  for (auto segment : segments_) {
    if (CMTimeCompare(segment.target.start, range.start) >= 0 && CMTimeCompare(CMTimeRangeGetEnd(segment.target), end) <= 0)
      continue;
    if (CMTimeCompare(segment.target.start, end) >= 0) {
      segment.target.start = CMTimeSubtract(segment.target.start, range.duration);
      if (segment.isEmpty()) segment.source = segment.target;
    }
    kept.push_back(std::move(segment));
  }
  segments_ = std::move(kept);
}

std::shared_ptr<MutableCompositionTrack> MutableComposition::addMutableTrack(FourCharCode mediaType,
                                                                            std::int32_t preferredTrackID) {
  if (mediaType != kCMMediaType_Video && mediaType != kCMMediaType_Audio) return nullptr;
  auto taken = [&](std::int32_t id) {
    return std::any_of(tracks_.begin(), tracks_.end(), [&](const auto& t) { return t->trackID() == id; });
  };
  // The preferred ID is used only if it is positive and free; otherwise the lowest free ID from 1
  // is taken, for example 3 when 1, 2 and 4 exist.
  std::int32_t id = preferredTrackID;
  if (id <= 0 || taken(id)) {
    id = 1;
    while (taken(id)) ++id;
  }
  auto track = std::make_shared<MutableCompositionTrack>(id, mediaType);
  tracks_.push_back(track);
  return track;
}

// Matches by pointer identity; a track that is not in this composition changes nothing.
void MutableComposition::removeTrack(const std::shared_ptr<MutableCompositionTrack>& track) {
  tracks_.erase(std::remove(tracks_.begin(), tracks_.end(), track), tracks_.end());
}

std::vector<std::shared_ptr<MutableCompositionTrack>> MutableComposition::tracks(FourCharCode mediaType) const {
  std::vector<std::shared_ptr<MutableCompositionTrack>> result;
  for (const auto& track : tracks_)
    if (track->mediaType() == mediaType) result.push_back(track);
  return result;
}

std::shared_ptr<MutableCompositionTrack> MutableComposition::track(std::int32_t trackID) const {
  for (const auto& track : tracks_)
    if (track->trackID() == trackID) return track;
  return nullptr;
}

// The latest end among the tracks; a composition without tracks lasts zero.
CMTime MutableComposition::duration() const {
  CMTime result = kCMTimeZero;
  for (const auto& track : tracks_) result = CMTimeMaximum(result, track->endTime());
  return result;
}

// Scales every track alike so that they stay in step. The arguments are checked inside each track
// and the check does not depend on the track, so a bad range throws at the first one before
// anything has changed.
void MutableComposition::scaleTimeRange(const CMTimeRange& range, const CMTime& duration) {
  for (const auto& track : tracks_) track->scaleTimeRange(range, duration);
}

}  // namespace platform
