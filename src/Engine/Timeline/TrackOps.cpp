/*
 * Appends and removes tracks and looks up the base track and the first video clip. The project
 * passed in is never modified: edits are made on a copy that is returned.
 */
#include "Engine/Timeline/TrackOps.h"

#include <cstddef>

#include "Engine/Timeline/TimelineEditing.h"

namespace tamrin::TrackOps {

namespace {

TrackAppendResult appending(const VideoProject& project, VideoTrack::Kind kind, bool overlay) {
  // The index is the track count before the push, so a project with 3 tracks gets its new one at
  // index 3.
  TrackAppendResult result{project, static_cast<int>(project.tracks.size())};
  result.project.tracks.push_back(VideoTrack{platform::UUID::random(), kind, {}, false, false, false, overlay});
  return result;
}

}  // namespace

TrackAppendResult appendVideoTrack(const VideoProject& project, bool overlay) {
  return appending(project, VideoTrack::Kind::video, overlay);
}

TrackAppendResult appendAudioTrack(const VideoProject& project) {
  return appending(project, VideoTrack::Kind::audio, false);
}

std::optional<int> baseVideoTrackIndex(const VideoProject& project) {
  for (std::size_t i = 0; i < project.tracks.size(); ++i) {
    const auto& track = project.tracks[i];
    if (track.kind == VideoTrack::Kind::video && !track.isOverlay) return static_cast<int>(i);
  }
  return std::nullopt;
}

VideoProject removeTrack(int index, const VideoProject& project) {
  if (!TimelineEditing::hasTrack(project, index)) return project;
  // An absent base compares unequal to every index, so a project holding only audio or overlay
  // tracks can lose any of them.
  if (baseVideoTrackIndex(project) == index) return project;
  VideoProject result = project;
  result.tracks.erase(result.tracks.begin() + index);
  return TimelineEditing::pinsWithoutDanglingOnes(std::move(result));
}

std::optional<VideoClip> firstVideoClip(const VideoProject& project) {
  if (const auto base = baseVideoTrackIndex(project); base && !project.tracks[*base].clips.empty()) {
    return project.tracks[*base].clips.front();
  }
  // Unlike the base lookup, this fallback also accepts overlay tracks.
  for (const auto& track : project.tracks) {
    if (track.kind == VideoTrack::Kind::video && !track.clips.empty()) return track.clips.front();
  }
  return std::nullopt;
}

}  // namespace tamrin::TrackOps
