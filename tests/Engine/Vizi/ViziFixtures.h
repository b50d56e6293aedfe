/*
 * Builds the small projects and clips that the template tests share. Times use 600 units per
 * second, so lengths such as 0.25 s are exact, and projectAt leaves one empty track for the test
 * to fill.
 */
#pragma once

#include <string>
#include <vector>

#include "Engine/Document/VideoProject.h"
#include "Platform/CoreMedia/CMTime.h"

namespace tamrin::test {

inline platform::CMTime secs(double s) { return platform::CMTimeMakeWithSeconds(s, 600); }

// A clip of `seconds` from `path` at the start of the timeline.
inline VideoClip clipOf(double seconds, const std::string& path = "/media/a.mov") {
  return VideoClip(platform::UUID::random(), MediaReference(std::nullopt, path), platform::kCMTimeZero, secs(seconds),
                   platform::kCMTimeZero);
}

// All the clips start at time zero; a test that needs them one after another sets timelineStart
// itself.
inline std::vector<VideoClip> clipsOf(std::initializer_list<double> lengths) {
  std::vector<VideoClip> clips;
  for (const double s : lengths) clips.push_back(clipOf(s));
  return clips;
}

inline VideoProject projectAt(std::int32_t fps, bool ntsc = false) {
  VideoProject project;
  project.fps = fps;
  project.ntsc = ntsc;
  project.tracks.push_back(VideoTrack());
  return project;
}

}  // namespace tamrin::test
