#pragma once

#include <optional>

#include "Engine/Document/VideoProject.h"

namespace tamrin {

struct TrackAppendResult {
  VideoProject project;
  int index = 0;
};

// The project's lanes. New tracks are always appended; the base video track (the first
// non-overlay video track) is never removed.
namespace TrackOps {

TrackAppendResult appendVideoTrack(const VideoProject& project, bool overlay);
TrackAppendResult appendAudioTrack(const VideoProject& project);
// Unchanged for an index out of range or the base video track; titles pinned into the removed
// track lose their pins.
VideoProject removeTrack(int index, const VideoProject& project);
std::optional<int> baseVideoTrackIndex(const VideoProject& project);
// The clip that stands for the project's footage: the base track's first clip, else the first
// clip of the first video track that has one.
std::optional<VideoClip> firstVideoClip(const VideoProject& project);

}  // namespace TrackOps

}  // namespace tamrin
