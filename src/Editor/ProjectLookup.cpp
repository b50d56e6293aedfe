/*
 * Finds clips by scanning the project's tracks in order on each call, with no index kept between
 * calls. The lookups by clip id go through locate, so they agree on which clip an id means, and an
 * unknown id gives nothing rather than an error.
 */
#include "Editor/ProjectLookup.h"

namespace tamrin::ProjectLookup {

std::optional<ClipLocation> locate(const VideoProject& project, const platform::UUID& clipID) {
  for (std::size_t t = 0; t < project.tracks.size(); ++t) {
    const auto& clips = project.tracks[t].clips;
    for (std::size_t c = 0; c < clips.size(); ++c) {
      if (clips[c].id == clipID) return ClipLocation{static_cast<int>(t), c};
    }
  }
  return std::nullopt;
}

std::optional<int> trackIndex(const VideoProject& project, const platform::UUID& clipID) {
  if (const auto where = locate(project, clipID)) return where->trackIndex;
  return std::nullopt;
}

// The pointer goes into the project's own clip vector, so an edit that adds, moves or removes
// clips can leave it dangling; keep the id across edits.
const VideoClip* clip(const VideoProject& project, const platform::UUID& clipID) {
  const auto where = locate(project, clipID);
  if (!where) return nullptr;
  return &project.tracks[static_cast<std::size_t>(where->trackIndex)].clips[where->clipIndex];
}

std::optional<platform::UUID> firstClipID(const VideoProject& project, std::optional<int> trackIndex) {
  if (!trackIndex || *trackIndex < 0 || static_cast<std::size_t>(*trackIndex) >= project.tracks.size()) {
    return std::nullopt;
  }
  const VideoTrack& track = project.tracks[static_cast<std::size_t>(*trackIndex)];
  if (track.clips.empty()) return std::nullopt;
  return track.clips.front().id;
}

}  // namespace tamrin::ProjectLookup
