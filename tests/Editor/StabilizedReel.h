#pragma once

#include "Engine/Document/VideoProject.h"

namespace tamrin::test {

// A reel of `cuts` back-to-back cuts of one stabilized clip `seconds` long: each cut stores the
// clip's whole stabilization (a sample a frame at 30 frames a second), as a cut-up clip does.
// About 350 bytes of document a sample: 70 cuts of three minutes make some 130 MB.
inline VideoProject stabilizedReel(int cuts, int seconds) {
  ClipStabilization stabilization;
  std::vector<Keyframe<StabilizationSample>> keys;
  for (int i = 0; i < seconds * 30; ++i)
    keys.emplace_back(platform::CMTimeMake(i, 30), StabilizationSample{0.001 * (i % 7), -0.002 * (i % 5), 1.1},
                      KeyframeEasing::linear);
  stabilization.correction = KeyframeTrack<StabilizationSample>(std::move(keys));
  const auto cut = platform::CMTimeMake(seconds, cuts);
  VideoTrack track;
  track.id = platform::UUID::random();
  for (int i = 0; i < cuts; ++i) {
    const auto at = platform::CMTimeMake(std::int64_t{seconds} * i, cuts);
    VideoClip clip(platform::UUID::random(), MediaReference(), at, cut, at);
    clip.stabilization() = stabilization;
    track.clips.push_back(std::move(clip));
  }
  VideoProject project;
  project.fps = 30;
  project.tracks.push_back(std::move(track));
  return project;
}

}  // namespace tamrin::test
