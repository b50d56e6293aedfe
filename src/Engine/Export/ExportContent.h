#pragma once

#include "Engine/Document/VideoProject.h"

namespace tamrin {

// A movie export needs a clip on some track; titles, stickers and captions alone do not count.
bool holdsTimelineClip(const VideoProject& project);

}  // namespace tamrin
