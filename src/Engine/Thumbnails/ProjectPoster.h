#pragma once

#include <filesystem>
#include <optional>

#include "Engine/Thumbnails/ThumbnailService.h"

namespace tamrin {

class VideoProject;
struct VideoClip;

// The still picture of a project document for the start screen: the first frame the first clip
// of the first video track with clips shows, read from that clip's own media at its source start
// (speed, crop, grade and overlays are not applied). Reads the document afresh on every call and
// keeps nothing of it but where the picture comes from; large documents are read one at a time
// across all calls, and what reading one took is given back to the system before the next. Any
// failure (no document, not a project, no video clip, media gone, no frame) or cancellation
// gives no picture and is not reported.
struct ProjectPoster {
  ProjectPoster() = delete;

  static platform::Task<ThumbnailService::Image> poster(std::filesystem::path forProjectAt, double maxPixel,
                                                        platform::Executor& executor);
  static platform::Task<ThumbnailService::Image> poster(std::filesystem::path forProjectAt, double maxPixel);

  // The clip the poster is taken from, when there is one.
  static const VideoClip* posterClip(const VideoProject& project);
};

}  // namespace tamrin
