/*
 * Common steps of the timeline edits: finding a clip, bringing an edit time onto a frame, testing
 * times and speeds, making room on a track, and passing title pin updates on to
 * TitlePinReconciler. placeAndMakeRoom changes the list it is given, while the pin functions take
 * a project by value and return the updated one. Placement does no rounding, so a start that must
 * lie on a frame has to be normalized beforehand.
 */
#include "Engine/Timeline/TimelineEditing.h"

#include <cmath>
#include <utility>

#include "Engine/Timeline/TimeMath.h"

namespace tamrin::TimelineEditing {

using platform::CMTime;
using platform::CMTimeCompare;

std::optional<std::size_t> clipIndex(const VideoTrack& track, const platform::UUID& clipID) {
  for (std::size_t i = 0; i < track.clips.size(); ++i) {
    if (track.clips[i].id == clipID) return i;
  }
  return std::nullopt;
}

CMTime normalizedEditTime(const CMTime& time, const VideoProject& project, const std::optional<BeatGrid>& snapTo) {
  CMTime t = time;
  // Snapping comes before rounding, so a beat that falls between two frames still yields a frame
  // boundary.
  if (snapTo) t = snapTo->nearestBeat(t, 600);
  return TimeMath::roundToFrame(t, project.frameDuration());
}

bool speedMapBuilds(const CMTime& duration, const SpeedSpec& speed, const CMTime& sourceDuration) {
  try {
    SpeedMap(duration, speed, sourceDuration);
    return true;
  } catch (const SpeedMapError&) {
    return false;
  }
}

// Infinite and indefinite times count as valid, so the seconds are tested as well.
bool isUsableTime(const CMTime& time) { return time.isValid() && std::isfinite(time.seconds()); }

// A start strictly inside a clip first moves to that clip's end. If the new range still overlaps a
// clip, those starting at or after the landing point move later by the full duration. With clips
// [0, 4) and [4, 8), a 3 s clip requested at 2 s lands at 4 s and the second clip becomes [7, 11).
CMTime placeAndMakeRoom(SharedValueList<VideoClip>& clips, CMTime requestedStart, const CMTime& duration) {
  CMTime t = requestedStart;
  const auto& reading = std::as_const(clips);
  for (const auto& c : reading) {
    if (CMTimeCompare(start(c), t) < 0 && CMTimeCompare(end(c), t) > 0) {
      t = end(c);
      break;
    }
  }
  const platform::CMTimeRange wanted{t, duration};
  for (const auto& c : reading) {
    if (!TimeMath::intersection(placedRange(c), wanted).isValid()) continue;
    // Only the clips that move are written, so the others stay shared with earlier copies.
    for (std::size_t i = 0; i < clips.size(); ++i) {
      if (CMTimeCompare(start(reading[i]), t) >= 0) {
        clips[i].timelineStart = CodableCMTime(platform::CMTimeAdd(start(reading[i]), duration));
      }
    }
    // One overlap has already shifted the whole tail; going on could shift it again.
    break;
  }
  return t;
}

}  // namespace tamrin::TimelineEditing

#include "Engine/Timeline/TitlePinReconciler.h"

namespace tamrin::TimelineEditing {

VideoProject pinsAfterClipRemoval(VideoProject project, const platform::UUID& removedClipID) {
  return TitlePinReconciler::afterClipRemoval(std::move(project), {removedClipID});
}

VideoProject pinsAfterSplit(VideoProject project, const platform::UUID& originalClipID, const VideoClip& left,
                            const VideoClip& right) {
  return TitlePinReconciler::afterSplit(std::move(project), originalClipID, left, right);
}

VideoProject pinsWithoutDanglingOnes(VideoProject project) {
  return TitlePinReconciler::clearingDanglingPins(std::move(project));
}

}  // namespace tamrin::TimelineEditing
