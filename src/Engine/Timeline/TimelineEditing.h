#pragma once

#include <cstddef>
#include <optional>

#include "Engine/Document/VideoProject.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"

// Small shared steps of the timeline edits; not part of their contract.
namespace tamrin::TimelineEditing {

inline bool hasTrack(const VideoProject& project, int trackIndex) {
  return trackIndex >= 0 && static_cast<std::size_t>(trackIndex) < project.tracks.size();
}

// Index of the first clip with the id, in stored order.
std::optional<std::size_t> clipIndex(const VideoTrack& track, const platform::UUID& clipID);

inline platform::CMTime start(const VideoClip& clip) { return clip.timelineStart.cmTime(); }
inline platform::CMTime length(const VideoClip& clip) { return clip.duration.cmTime(); }
inline platform::CMTime end(const VideoClip& clip) {
  return platform::CMTimeAdd(clip.timelineStart.cmTime(), clip.duration.cmTime());
}
inline platform::CMTimeRange placedRange(const VideoClip& clip) {
  return platform::CMTimeRange{start(clip), length(clip)};
}

// The order of a track: ascending start, equal starts by id (a UUID's byte order is the order of
// its upper-case text).
inline bool inTrackOrder(const VideoClip& a, const VideoClip& b) {
  const int order = platform::CMTimeCompare(start(a), start(b));
  return order != 0 ? order < 0 : a.id < b.id;
}

// Beat snap (when a usable grid is given), then frame rounding.
platform::CMTime normalizedEditTime(const platform::CMTime& time, const VideoProject& project,
                                    const std::optional<BeatGrid>& snapTo);
// Whether a clip of that duration, speed and source duration can be mapped.
bool speedMapBuilds(const platform::CMTime& duration, const SpeedSpec& speed, const platform::CMTime& sourceDuration);

// Valid with finite seconds.
bool isUsableTime(const platform::CMTime& time);

// The placement rule of addClip on a track whose other clips are `clips`: returns where the clip
// lands and ripples the clips in place when it does not fit there.
platform::CMTime placeAndMakeRoom(SharedValueList<VideoClip>& clips, platform::CMTime requestedStart,
                                  const platform::CMTime& duration);

}  // namespace tamrin::TimelineEditing

namespace tamrin::TimelineEditing {

// Title pins follow the clips they name: dropped with a removed clip, moved to the piece that
// shows their anchor after a split, dropped when their clip left the project.
VideoProject pinsAfterClipRemoval(VideoProject project, const platform::UUID& removedClipID);
VideoProject pinsAfterSplit(VideoProject project, const platform::UUID& originalClipID, const VideoClip& left,
                            const VideoClip& right);
VideoProject pinsWithoutDanglingOnes(VideoProject project);

}  // namespace tamrin::TimelineEditing
