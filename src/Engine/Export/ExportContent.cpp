/*
 * Scans the tracks for a clip, stopping at the first found; a project without tracks gives false.
 */
#include "Engine/Export/ExportContent.h"

#include <algorithm>

namespace tamrin {

bool holdsTimelineClip(const VideoProject& project) {
  return std::any_of(project.tracks.begin(), project.tracks.end(),
                     [](const VideoTrack& track) { return !track.clips.empty(); });
}

}  // namespace tamrin
