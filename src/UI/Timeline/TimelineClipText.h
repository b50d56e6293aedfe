#pragma once

#include <cstdint>
#include <string>

#include "Engine/Document/VideoClip.h"

namespace tamrin {

// The texts of a clip block: its painted name and what the screen reader says of it. Names come
// from documents and are plain text, never looked up or interpreted. Qt-free.
namespace TimelineClipText {

// The display name when present and not empty, else the last component of the known path.
std::string clipName(const VideoClip& clip);
// "Video" for the base lane, else "Video 2"…; the lane number is 1-based.
std::string videoLaneLabel(bool isBase, std::int64_t laneNumber);
// "Audio" for the top audio lane (index 0), else "Audio 2"…
std::string audioLaneLabel(std::int64_t laneIndex);
// "a.mov, clip, Video lane".
std::string clipLabel(const VideoClip& clip, const std::string& laneLabel, bool isVideo);
// The clip's times, primary flag and visible speed points.
std::string clipValue(const VideoClip& clip, bool isPrimary);

}  // namespace TimelineClipText

}  // namespace tamrin
