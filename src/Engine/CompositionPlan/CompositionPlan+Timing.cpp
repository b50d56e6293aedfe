/*
 * Works out where clips fall on the composed timeline and how long the output lasts. The span and
 * duration queries rest on effectiveTransitions, which turns requested transition lengths into
 * lengths that fit; they subtract these from the editing positions to get composed times. Clip
 * lists must be in timeline order, because neighbours in the list are treated as neighbours in
 * time and the last clip as the end of its track. The duration is computed from a DurationKey
 * alone, so equal keys give equal durations. Nothing is kept between calls.
 */
#include <algorithm>

#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/Document/ProgressBarSticker.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Timeline/TimeMath.h"

namespace tamrin {

namespace {

using platform::CMTime;
using platform::CMTimeRange;
using platform::kCMTimeZero;
using Extent = CompositionPlan::DurationKey::VideoClipExtent;

// The four values a clip and a duration-key extent share; the transition rules are written once
// against them, so the layout and the key agree.
CMTime timelineStartOf(const VideoClip& clip) { return clip.timelineStart.cmTime(); }
CMTime durationOf(const VideoClip& clip) { return clip.duration.cmTime(); }
bool isEnabledOf(const VideoClip& clip) { return clip.isEnabled; }
std::optional<CMTime> transitionToNextOf(const VideoClip& clip) {
  if (!clip.transitionToNext) return std::nullopt;
  return clip.transitionToNext->cmTime();
}
CMTime timelineStartOf(const Extent& clip) { return clip.timelineStart; }
CMTime durationOf(const Extent& clip) { return clip.duration; }
bool isEnabledOf(const Extent& clip) { return clip.isEnabled; }
std::optional<CMTime> transitionToNextOf(const Extent& clip) { return clip.transitionToNext; }

// Two passes: the first limits each transition to the shorter of its two clips, the second makes a
// clip's incoming and outgoing transitions fit inside it together. Clips of 4, 3 and 4 s that both
// ask for 2 s get 2 and 2 from the first pass, then 2 and 1 from the second, as the middle clip
// has only 1 s left.
template <class Clips>
std::vector<CMTime> effectiveTransitionsOf(const Clips& clips) {
  const std::size_t n = clips.size();
  std::vector<CMTime> result(n, kCMTimeZero);
  if (n < 2) return result;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const auto& a = clips[k];
    const auto& b = clips[k + 1];
    const auto requested = transitionToNextOf(a);
    if (!isEnabledOf(a) || !isEnabledOf(b) || !requested || !(*requested > kCMTimeZero)) continue;
    // The clips must touch exactly; a gap or an overlap in the editing positions, however small,
    // leaves the entry at zero and the cut hard.
    if (timelineStartOf(a) + durationOf(a) != timelineStartOf(b)) continue;
    result[k] = platform::CMTimeMaximum(kCMTimeZero, platform::CMTimeMinimum(*requested, platform::CMTimeMinimum(durationOf(a), durationOf(b))));
  }
  // Must run from left to right: the room in clip k depends on the incoming transition after its
  // own trimming, so the earlier transition keeps its length and the later one gives way.
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const CMTime room = durationOf(clips[k]) - (k == 0 ? kCMTimeZero : result[k - 1]);
    if (result[k] > room) result[k] = platform::CMTimeMaximum(kCMTimeZero, room);
  }
  result[n - 1] = kCMTimeZero;
  return result;
}

bool isVisible(const VideoTrack& track, VideoTrack::Kind kind) { return track.kind == kind && !track.isHidden; }

// Takes the last word as the one that ends last, so words must be in time order. A caption without
// words ends at zero and cannot lengthen the output.
CMTime captionEnd(const Caption& caption) {
  if (caption.words.empty()) return kCMTimeZero;
  return caption.words.back().start.cmTime() + caption.words.back().duration.cmTime();
}

}  // namespace

CompositionPlan::DurationKey::VideoClipExtent::VideoClipExtent(const VideoClip& clip)
    : timelineStart(timelineStartOf(clip)),
      duration(durationOf(clip)),
      isEnabled(clip.isEnabled),
      transitionToNext(transitionToNextOf(clip)) {}

// Hidden tracks add nothing. A visible video track without clips still adds an empty extent, so
// keys can differ while the duration is the same; only equality of keys tells something certain
// about it.
CompositionPlan::DurationKey::DurationKey(const VideoProject& project) {
  for (const auto& track : project.tracks) {
    if (isVisible(track, VideoTrack::Kind::video)) {
      VideoTrackExtent extent;
      extent.clips.reserve(track.clips.size());
      // Disabled clips are kept too: they block transitions with their neighbours, and a disabled
      // last clip still sets the end of its track.
      for (const auto& clip : track.clips) extent.clips.emplace_back(clip);
      videoTracks.push_back(std::move(extent));
    } else if (isVisible(track, VideoTrack::Kind::audio)) {
      for (const auto& clip : track.clips) {
        audioClips.push_back({clip.timelineStart.cmTime(), clip.duration.cmTime(), clip.isEnabled});
      }
    }
  }
  overlayEnds = CompositionPlan::overlayEnds(project);
}

std::vector<CMTime> CompositionPlan::effectiveTransitions(const SharedValueList<VideoClip>& clips) {
  return effectiveTransitionsOf(clips);
}

std::vector<CMTime> CompositionPlan::effectiveTransitions(const std::vector<DurationKey::VideoClipExtent>& clips) {
  return effectiveTransitionsOf(clips);
}

// The latest end among video tracks, audio clips and overlays, starting from zero so the result is
// never negative.
CMTime CompositionPlan::composedDuration(const DurationKey& key) {
  CMTime result = kCMTimeZero;
  const auto offer = [&](const CMTime& candidate) {
    if (candidate > result) result = candidate;
  };
  for (const auto& track : key.videoTracks) {
    if (track.clips.empty()) continue;
    // Each transition pulls the last clip earlier by its length, so the sum comes off the editing
    // end. With clips of 4, 3 and 4 s and transitions of 2 and 1 s, the end is 11 - 3 = 8 s.
    CMTime end = track.clips.back().timelineStart + track.clips.back().duration;
    for (const auto& transition : effectiveTransitions(track.clips)) end = end - transition;
    offer(end);
  }
  for (const auto& clip : key.audioClips) {
    // Unlike on video tracks, a disabled audio clip does not count, and every clip is offered
    // because audio is never shifted and need not end in list order.
    if (clip.isEnabled && clip.duration > kCMTimeZero) offer(clip.timelineStart + clip.duration);
  }
  for (const auto& end : key.overlayEnds) offer(end);
  return result;
}

// Goes through the key, so a duration from a project and one from its key cannot drift apart.
CMTime CompositionPlan::composedDuration(const VideoProject& project) { return composedDuration(DurationKey(project)); }

std::vector<CMTime> CompositionPlan::stickerEnds(const std::vector<Sticker>& stickers) {
  std::vector<CMTime> ends;
  ends.reserve(stickers.size());
  for (const auto& sticker : stickers) {
    if (!isProgressBarSticker(sticker)) ends.push_back(sticker.start.cmTime() + sticker.duration.cmTime());
  }
  return ends;
}

std::vector<CMTime> CompositionPlan::overlayEnds(const VideoProject& project) {
  std::vector<CMTime> ends;
  ends.reserve(project.titles.size() + project.stickers.size() + project.captions.size());
  for (const auto& title : project.titles) ends.push_back(title.start.cmTime() + title.duration.cmTime());
  for (const auto& end : stickerEnds(project.stickers)) ends.push_back(end);
  for (const auto& caption : project.captions) ends.push_back(captionEnd(caption));
  const CMTime frame = project.frameDuration();
  // Rounds the finished end, not start and duration apart, which could add up two rounding errors.
  for (auto& end : ends) end = TimeMath::roundToFrame(end, frame);
  return ends;
}

std::optional<CMTimeRange> CompositionPlan::composedSpan(const platform::UUID& clipID, const VideoProject& project) {
  for (const auto& track : project.tracks) {
    if (track.kind != VideoTrack::Kind::video) continue;
    for (std::size_t j = 0; j < track.clips.size(); ++j) {
      if (track.clips[j].id != clipID) continue;
      const auto transitions = effectiveTransitions(track.clips);
      CMTime start = track.clips[j].timelineStart.cmTime();
      // Only transitions before clip j move it; its own outgoing one moves the clips after it.
      for (std::size_t k = 0; k < j; ++k) start = start - transitions[k];
      return platform::CMTimeRangeMake(start, track.clips[j].duration.cmTime());
    }
  }
  return std::nullopt;
}

CMTimeRange CompositionPlan::placedSpan(const VideoClip& clip, const VideoProject& project) {
  if (auto span = composedSpan(clip.id, project)) return *span;
  return platform::CMTimeRangeMake(clip.timelineStart.cmTime(), clip.duration.cmTime());
}

// Gives the same starts as composedSpan, but carries the shift along so the whole track takes one
// pass. Disabled clips get a span too, so callers must check isEnabled.
std::vector<CompositionPlan::PlacedSpan> CompositionPlan::placedSpans(const VideoTrack& track) {
  std::vector<PlacedSpan> spans;
  if (track.clips.empty()) return spans;
  const auto transitions = effectiveTransitions(track.clips);
  spans.reserve(track.clips.size());
  CMTime shift = kCMTimeZero;
  for (std::size_t k = 0; k < track.clips.size(); ++k) {
    const auto& clip = track.clips[k];
    const CMTime start = clip.timelineStart.cmTime() - shift;
    const CMTime duration = clip.duration.cmTime();
    const CMTime in = k == 0 ? kCMTimeZero : transitions[k - 1];
    const CMTime out = transitions[k];
    const CMTime soloLength = duration - in - out;
    PlacedSpan span{clip.id, clip.isEnabled, platform::CMTimeRangeMake(start, duration), std::nullopt};
    // The solo part stays absent when the transitions fill the clip. A 3 s clip at 2 s with 2 s in
    // and 1 s out has none; with no outgoing transition it would be 4 to 5 s.
    if (soloLength > kCMTimeZero) span.solo = platform::CMTimeRangeMake(start + in, soloLength);
    spans.push_back(std::move(span));
    // Added after the span is stored, since the outgoing transition shifts only later clips.
    shift = shift + transitions[k];
  }
  return spans;
}

// Overlay tracks are checked first because one enabled overlay clip at this time rules out a
// single answer whatever the base shows. After that the first base track with an enabled clip
// there decides; tracks with a gap are passed over.
std::optional<platform::UUID> CompositionPlan::soleVisibleClip(const CMTime& time, const VideoProject& project) {
  for (const auto& track : project.tracks) {
    if (!isVisible(track, VideoTrack::Kind::video) || !track.isOverlay) continue;
    for (const auto& span : placedSpans(track)) {
      if (span.isEnabled && span.span.containsTime(time)) return std::nullopt;  // more than the base is on screen
    }
  }
  for (const auto& track : project.tracks) {
    if (!isVisible(track, VideoTrack::Kind::video) || track.isOverlay) continue;
    for (const auto& span : placedSpans(track)) {
      if (!span.isEnabled || !span.span.containsTime(time)) continue;
      if (span.solo && span.solo->containsTime(time)) return span.clipID;
      return std::nullopt;  // inside one of its transitions: the neighbour shows too
    }
  }
  return std::nullopt;
}

std::optional<CMTime> CompositionPlan::relativeTime(const CMTime& time, const VideoClip& clip, const VideoProject& project) {
  const auto span = placedSpan(clip, project);
  if (!time.isValid() || time < span.start || time > span.end()) return std::nullopt;
  // The span is looked up by id in the project while the limit comes from the clip passed in, so
  // the result fits that clip even if the two lengths differ.
  return clampedRelativeTime(time, span, clip.duration.cmTime());
}

// Limits the offset to the range between zero and the duration, whichever is larger, so a negative
// duration still gives ordered bounds. An invalid duration sets no upper limit. Time 12 over a
// range starting at 10 with duration 1.5 gives 1.5.
CMTime CompositionPlan::clampedRelativeTime(const CMTime& time, const CMTimeRange& over, const CMTime& duration) {
  CMTime relative = time - over.start;
  if (!duration.isValid()) return platform::CMTimeMaximum(relative, kCMTimeZero);
  const CMTime lower = platform::CMTimeMinimum(kCMTimeZero, duration);
  const CMTime upper = platform::CMTimeMaximum(kCMTimeZero, duration);
  relative = platform::CMTimeMaximum(relative, lower);
  return platform::CMTimeMinimum(relative, upper);
}

std::vector<CMTime> CompositionPlan::uniqueSortedTimes(std::vector<CMTime> times) {
  // Among times that compare equal, the stable sort keeps the one given first in front, and that
  // one survives below.
  std::stable_sort(times.begin(), times.end(), [](const CMTime& a, const CMTime& b) { return a < b; });
  std::vector<CMTime> unique;
  unique.reserve(times.size());
  for (const auto& time : times) {
    if (unique.empty() || unique.back() != time) unique.push_back(time);
  }
  return unique;
}

}  // namespace tamrin
