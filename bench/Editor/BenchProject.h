#pragma once

// The project the editor benchmarks edit: a 1,000-clip cut, two seconds a clip, back to back on
// the base lane.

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

}  // namespace tamrin::bench
