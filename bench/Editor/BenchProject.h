#pragma once

// The project the editor benchmarks edit: a 1,000-clip cut, two seconds a clip, back to back on
// the base lane.

#include <utility>
#include <vector>

#include "Playback/PlaybackController.h"
#include "Engine/Document/VideoProject.h"

namespace tamrin::bench {

constexpr int projectClips = 1000;

inline VideoProject bigProject() {
  VideoProject p;
  VideoTrack track;
  track.id = platform::UUID::random();
  for (int i = 0; i < projectClips; ++i) {
    track.clips.emplace_back(platform::UUID::random(), MediaReference(std::nullopt, "/media/clip.mov"),
                             platform::CMTimeMake(0, 1), platform::CMTimeMake(2, 1), platform::CMTimeMake(2 * i, 1));
  }
  p.tracks.push_back(std::move(track));
  return p;
}

// A copy of the project value in which every clip is a value of its own (what an edit of every
// clip must at least make), and the shared copy the editor's lists make when nothing changes.
inline VideoProject ownedCopy(const VideoProject& p) {
  VideoProject copy = p;
  for (auto& track : copy.tracks) {
    const std::vector<VideoClip> values = std::as_const(track).clips;
    track.clips.assign(values.begin(), values.end());
  }
  return copy;
}

// A preview whose builds never start (the manual main actor never runs them): what is timed is
// the editor state and the preview's scheduling of each change.
using NullPreview = PlaybackController;

}  // namespace tamrin::bench
