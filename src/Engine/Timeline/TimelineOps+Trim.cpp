/*
 * Moves one end of a clip while the other end stays put, and works out which stretch of source the
 * clip then plays. Both trims look up the clip, build its speed map, normalize the requested time
 * and derive the new source range. Only after those checks do they copy the project and edit the
 * copy, so a refusal hands back the input as it came. finishTrim closes both paths and reads the
 * clip's new duration and speed, so these must be written before it runs.
 */
#include <cmath>
#include <cstdint>
#include <utility>

#include "Engine/Document/SpeedMap.h"
#include "Engine/Timeline/TimeMath.h"
#include "Engine/Timeline/TimelineEditing.h"
#include "Engine/Timeline/TimelineOps.h"

namespace tamrin::TimelineOps {

using platform::CMTime;
using platform::CMTimeCompare;
using platform::UUID;
using namespace TimelineEditing;

namespace {

bool isBefore(const CMTime& a, const CMTime& b) { return CMTimeCompare(a, b) < 0; }
bool isNegative(const CMTime& t) { return isBefore(t, platform::kCMTimeZero); }

// The first frame-grid time not before `t`.
CMTime frameAtOrAfter(const CMTime& t, const CMTime& frame) {
  // Without a usable frame there is no grid, so the time passes through unrounded.
  if (!t.isValid() || !frame.isValid() || CMTimeCompare(frame, platform::kCMTimeZero) <= 0) return t;
  const CMTime r = TimeMath::roundToFrame(t, frame);
  // Rounding may land below t; if 10.3 frames rounds to 10, one frame is added and the result is
  // 11.
  return isBefore(r, t) ? platform::CMTimeAdd(r, frame) : r;
}

// A start trim never places a clip before the timeline's start, as moves do not.
CMTime notBeforeZero(const CMTime& t) { return isNegative(t) ? platform::kCMTimeZero : t; }

// The source a constant-rate clip of `duration` consumes, keeping the old map's remainder.
std::optional<CMTime> retimedSourceDuration(const CMTime& duration, double rate, std::int64_t remainder) {
  const auto nominal = SpeedMap::nominalSourceDuration(duration, rate);
  if (!nominal) return std::nullopt;
  const CMTime ticks = platform::CMTimeConvertScale(*nominal, SpeedMap::retimeTimescale,
                                                    platform::CMTimeRoundingMethod::RoundHalfAwayFromZero);
  // The remainder is in retime ticks, so the nominal length is brought to that timescale before
  // adding. A nominal 1000 ticks with remainder -1 gives 999; a nominal 1 with -1 gives 0, which
  // is refused because a clip must consume at least one tick.
  std::int64_t total = 0;
  if (!ticks.isNumeric() || __builtin_add_overflow(ticks.value, remainder, &total) || total < 1) {
    return std::nullopt;
  }
  return platform::CMTimeMake(total, SpeedMap::retimeTimescale);
}

// What a candidate start would make the clip play. An invalid sourceDuration tells trimStart to
// store no override.
struct TrimmedSource {
  CMTime sourceStart;
  CMTime sourceDuration;
  SpeedSpec speed;
};

// The written end of every trim: animations re-timed to the window the clip keeps, stabilization
// keys regained for source it now reaches, ripple, order restored.
VideoProject finishTrim(VideoProject project, std::size_t track, std::size_t index, const CMTime& oldDuration,
                        const CMTime& windowStart, const std::optional<std::pair<CMTime, CMTime>>& ripple) {
  auto& clips = project.tracks[track].clips;
  VideoClip& clip = clips[index];
  // The window is in the old clip's own time, while its length is the new duration already written
  // on the clip. A negative windowStart means the clip grew at the front.
  rebaseAnimations(clip, oldDuration, platform::CMTimeRange{windowStart, length(clip)});
  regainStabilizationFromPieces(clip, project);
  if (ripple) {
    const auto& [from, shift] = *ripple;
    for (std::size_t i = 0; i < clips.size(); ++i) {
      // The trimmed clip has its final position already. With an old end of 10 s and a shift of -2
      // s, a clip at 10 s goes to 8 s and one at 9 s stays.
      if (i == index || isBefore(start(clips[i]), from)) continue;
      clips[i].timelineStart = CodableCMTime(platform::CMTimeAdd(start(clips[i]), shift));
    }
  }
  // Sorting comes last because index and the clip reference name the position before reordering.
  clips = sorted(std::move(clips));
  return project;
}

}  // namespace

VideoProject trimStart(const UUID& clipID, const CMTime& to, const VideoProject& project, int trackIndex, bool ripple,
                       const std::optional<BeatGrid>& snapTo) {
  (void)ripple;  // the end stays where it was, so nothing behind the clip has to follow
  if (!hasTrack(project, trackIndex)) return project;
  const auto index = clipIndex(project.tracks[trackIndex], clipID);
  if (!index) return project;
  const VideoClip& clip = project.tracks[trackIndex].clips[*index];
  const CMTime frame = project.frameDuration();
  std::optional<SpeedMap> map;
  try {
    // A clip whose stored speed does not validate throws here, and the trim is refused.
    map.emplace(clip.validatedSpeedMap());
  } catch (const SpeedMapError&) {
    return project;
  }
  const CMTime t = normalizedEditTime(to, project, snapTo);
  if (!isUsableTime(t)) return project;

  const CMTime s0 = start(clip);
  const CMTime d0 = length(clip);
  const CMTime e0 = end(clip);
  const CMTime q0 = clip.sourceStart.cmTime();
  const bool frameUsable = frame.isValid() && CMTimeCompare(frame, platform::kCMTimeZero) > 0;
  CMTime latest = platform::CMTimeSubtract(e0, frame);
  if (frameUsable) {
    // The last start that leaves one frame, taken down to the grid when the clip's end is off it.
    // With an end at 10.6 frames, latest is 9.6; if that rounds to 10 it is too late, so 9 is
    // used.
    const CMTime onGrid = TimeMath::roundToFrame(latest, frame);
    latest = CMTimeCompare(onGrid, latest) > 0 ? platform::CMTimeSubtract(onGrid, frame) : onGrid;
  }
  // The source time at the out point. Outward trims of retimed clips measure back from it, so the
  // last picture does not drift.
  const CMTime r0 = platform::CMTimeAdd(q0, map->sourceDuration());

  CMTime newStart;
  TrimmedSource trimmed;
  if (!clip.speed.hasRamp()) {
    const double rate = clip.speed.rate;
    const bool retimed = rate != 1.0;
    // The source before the in point covers q0 / rate of timeline. With q0 at 4 s, rate 2 and a
    // start at 10 s, the clip can begin no earlier than 8 s. Rounding goes up, since rounding down
    // would reach before the source.
    const CMTime earliest = notBeforeZero(
        frameAtOrAfter(platform::CMTimeSubtract(s0, platform::CMTimeMultiplyByFloat64(q0, 1.0 / rate)), frame));
    newStart = TimeMath::clamp(t, earliest, latest);
    const auto evaluate = [&](const CMTime& candidate) -> std::optional<TrimmedSource> {
      const CMTime delta = platform::CMTimeSubtract(candidate, s0);
      const CMTime d1 = platform::CMTimeSubtract(d0, delta);
      // At rate 1 source and timeline advance together, so the start moves by delta and the length
      // is the new duration.
      if (!retimed) return TrimmedSource{platform::CMTimeAdd(q0, delta), d1, clip.speed};
      // Growing outwards computes the whole new source length first, then places its start by
      // subtracting from r0.
      if (isNegative(delta)) {
        const std::int64_t remainder = map->isIdentity() ? 0 : map->remainderTicks();
        if (remainder < -1 || remainder > 1) return std::nullopt;
        const auto u1 = retimedSourceDuration(d1, rate, remainder);
        if (!u1) return std::nullopt;
        return TrimmedSource{platform::CMTimeSubtract(r0, *u1), *u1, clip.speed};
      }
      // Shrinking inwards splits the existing source at delta: the first part is skipped, the
      // second is what the clip keeps.
      const auto parts = map->partitioned(delta);
      if (!parts) return std::nullopt;
      return TrimmedSource{platform::CMTimeAdd(q0, parts->first), parts->second, clip.speed};
    };
    auto result = evaluate(newStart);
    if (!result) return project;
    // Tick rounding can still put the source start just below zero at the earliest frame. The
    // start then steps later one frame at a time, and the trim is refused once it passes latest.
    while (isNegative(result->sourceStart)) {
      newStart = platform::CMTimeAdd(newStart, frame);
      if (CMTimeCompare(newStart, latest) > 0) return project;
      result = evaluate(newStart);
      if (!result) return project;
    }
    const CMTime delta = platform::CMTimeSubtract(newStart, s0);
    if (CMTimeCompare(delta, platform::kCMTimeZero) == 0 || isNegative(result->sourceStart)) return project;
    const CMTime d1 = platform::CMTimeSubtract(d0, delta);
    if (retimed && !speedMapBuilds(d1, clip.speed, result->sourceDuration)) return project;
    trimmed = std::move(*result);
    // At rate 1 the source length equals the duration, so no override is stored.
    if (!retimed) trimmed.sourceDuration = platform::kCMTimeInvalid;
  } else {
    // A ramp has no single rate to divide by, so this is only an outer bound for the search: four
    // units of timeline for each unit of source before the in point, plus the map's error. Leaving
    // the error aside, a q0 of 2 s allows 8 s; evaluate decides what really fits.
    const CMTime bound = platform::CMTimeSubtract(
        s0, platform::CMTimeMultiplyByFloat64(platform::CMTimeAdd(q0, SpeedMap::maximumRampSourceError()), 4.0));
    if (!isUsableTime(bound)) return project;
    const CMTime first = TimeMath::clamp(t, notBeforeZero(frameAtOrAfter(bound, frame)), latest);
    // Adding times of different timescales can round. Subtracting the length again must give q0
    // exactly, or r0 cannot serve as the fixed end.
    if (!isUsableTime(r0) || CMTimeCompare(platform::CMTimeSubtract(r0, map->sourceDuration()), q0) != 0) {
      return project;
    }
    // Nothing means the whole trim is refused.
    const auto evaluate = [&](const CMTime& candidate) -> std::optional<TrimmedSource> {
      const CMTime delta = platform::CMTimeSubtract(candidate, s0);
      const CMTime d = platform::CMTimeSubtract(d0, delta);
      // The ramp's keys are shifted by delta first, because the source length of the grown clip is
      // computed from the shifted speed.
      auto speed = clip.speed.rebasedPreservingAllKeys(delta);
      if (!speed) return std::nullopt;
      CMTime q;
      CMTime u;
      bool exact = false;
      if (isNegative(delta)) {
        const auto grown = SpeedMap::rampSourceDuration(d, *speed, map->isIdentity() ? 0 : map->remainderTicks());
        if (!grown) return std::nullopt;
        u = *grown;
        q = platform::CMTimeSubtract(r0, u);
        // Both branches refuse a result whose sum or difference was rounded, so the source end or
        // the old start is met exactly.
        exact = CMTimeCompare(platform::CMTimeAdd(q, u), r0) == 0;
      } else {
        const auto parts = map->partitioned(delta);
        if (!parts) return std::nullopt;
        q = platform::CMTimeAdd(q0, parts->first);
        u = parts->second;
        exact = CMTimeCompare(platform::CMTimeSubtract(q, parts->first), q0) == 0;
      }
      if (!isUsableTime(q) || !exact || !speedMapBuilds(d, *speed, u)) return std::nullopt;
      return TrimmedSource{q, u, std::move(*speed)};
    };
    auto result = evaluate(first);
    if (!result) return project;
    newStart = first;
    // The requested start reads before the source, so the earliest frame that fits is found by
    // bisection. lo always reads too early and hi always fits; hi begins at the old start, paired
    // with the unedited source range.
    if (isNegative(result->sourceStart)) {
      if (!isBefore(first, s0)) return project;
      CMTime lo = first;
      CMTime hi = s0;
      result = TrimmedSource{q0, map->sourceDuration(), clip.speed};
      for (int step = 0; step < 64; ++step) {
        if (!isBefore(platform::CMTimeAdd(lo, frame), hi)) break;
        // The midpoint is lifted to the grid. From lo 0 and hi 10 frames it tries 5; if that is
        // too early, 8; if that fits, 7; if 7 is too early, the search ends with 8.
        CMTime mid = frameAtOrAfter(
            platform::CMTimeAdd(lo, platform::CMTimeMultiplyByRatio(platform::CMTimeSubtract(hi, lo), 1, 2)), frame);
        if (CMTimeCompare(mid, lo) <= 0) mid = platform::CMTimeAdd(lo, frame);
        if (!isBefore(mid, hi)) break;
        auto probe = evaluate(mid);
        // A candidate that cannot be evaluated refuses the whole trim instead of narrowing the
        // search.
        if (!probe) return project;
        if (isNegative(probe->sourceStart)) {
          lo = mid;
        } else {
          hi = mid;
          // result is replaced together with hi, so the source range kept belongs to newStart.
          result = std::move(probe);
        }
      }
      newStart = hi;
    }
    const CMTime delta = platform::CMTimeSubtract(newStart, s0);
    // If no earlier frame fitted, hi is still the old start, delta is zero and nothing changes.
    if (CMTimeCompare(delta, platform::kCMTimeZero) == 0 || isNegative(result->sourceStart)) return project;
    trimmed = std::move(*result);
  }

  const CMTime delta = platform::CMTimeSubtract(newStart, s0);
  VideoProject edited = project;
  VideoClip& target = edited.tracks[trackIndex].clips[*index];
  target.timelineStart = CodableCMTime(newStart);
  target.sourceStart = CodableCMTime(trimmed.sourceStart);
  target.duration = CodableCMTime(platform::CMTimeSubtract(d0, delta));
  target.sourceDurationOverride =
      trimmed.sourceDuration.isValid() ? std::optional(CodableCMTime(trimmed.sourceDuration)) : std::nullopt;
  target.speed = std::move(trimmed.speed);
  // delta is where the new clip begins in the old clip's time: 1 s after a trim one second
  // inwards, negative after one outwards.
  return finishTrim(std::move(edited), static_cast<std::size_t>(trackIndex), *index, d0, delta, std::nullopt);
}

VideoProject trimEnd(const UUID& clipID, const CMTime& to, const VideoProject& project, int trackIndex, bool ripple,
                     const std::optional<BeatGrid>& snapTo) {
  if (!hasTrack(project, trackIndex)) return project;
  const auto index = clipIndex(project.tracks[trackIndex], clipID);
  if (!index) return project;
  const VideoClip& clip = project.tracks[trackIndex].clips[*index];
  const CMTime frame = project.frameDuration();
  const CMTime s0 = start(clip);
  const CMTime d0 = length(clip);
  const CMTime e0 = end(clip);
  const CMTime t = normalizedEditTime(to, project, snapTo);
  if (!isUsableTime(t)) return project;
  const CMTime shortest = platform::CMTimeAdd(s0, frame);
  // A request before or at the clip's start still leaves one frame.
  const CMTime newEnd = isBefore(t, shortest) ? shortest : t;
  const CMTime d1 = platform::CMTimeSubtract(newEnd, s0);
  // Signed: negative when the clip gets shorter. It is also the distance later clips travel when
  // rippling.
  const CMTime change = platform::CMTimeSubtract(d1, d0);
  if (CMTimeCompare(change, platform::kCMTimeZero) == 0) return project;
  std::optional<SpeedMap> map;
  try {
    map.emplace(clip.validatedSpeedMap());
  } catch (const SpeedMapError&) {
    return project;
  }
  const bool shortening = isBefore(d1, d0);
  const bool retimed = !clip.speed.isIdentity();
  std::optional<CMTime> u1;
  if (shortening) {
    // The part of the source before the new end is kept; the rest is dropped.
    const auto parts = map->partitioned(d1);
    if (!parts) return project;
    u1 = parts->first;
  } else if (clip.speed.hasRamp()) {
    // Growing recomputes the source length for the longer duration and carries the old map's
    // remainder along.
    u1 = SpeedMap::rampSourceDuration(d1, clip.speed, map->isIdentity() ? 0 : map->remainderTicks());
    if (!u1) return project;
  } else if (retimed) {
    const std::int64_t remainder = map->isIdentity() ? 0 : map->remainderTicks();
    if (remainder < -1 || remainder > 1) return project;
    u1 = retimedSourceDuration(d1, clip.speed.rate, remainder);
    if (!u1) return project;
  } else {
    u1 = d1;
  }
  if (retimed && !speedMapBuilds(d1, clip.speed, *u1)) return project;
  if (clip.speed.hasRamp()) {
    const CMTime q0 = clip.sourceStart.cmTime();
    // The same exactness test as in trimStart: the source end must lead back to q0 without
    // rounding.
    const CMTime sourceEnd = platform::CMTimeAdd(q0, *u1);
    if (!isUsableTime(sourceEnd) || CMTimeCompare(platform::CMTimeSubtract(sourceEnd, *u1), q0) != 0) {
      return project;
    }
  }

  VideoProject edited = project;
  VideoClip& target = edited.tracks[trackIndex].clips[*index];
  target.duration = CodableCMTime(d1);
  target.sourceDurationOverride = retimed ? std::optional(CodableCMTime(*u1)) : std::nullopt;
  // The start does not move, so the animation window begins at zero. Ripple counts from the old
  // end, because clips behind the cut still stand at their old times.
  return finishTrim(std::move(edited), static_cast<std::size_t>(trackIndex), *index, d0, platform::kCMTimeZero,
                    ripple ? std::optional(std::pair(e0, change)) : std::nullopt);
}

}  // namespace tamrin::TimelineOps
