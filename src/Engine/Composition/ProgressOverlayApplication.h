#pragma once

#include <optional>

#include "Engine/Document/VideoProject.h"
#include "Platform/CoreMedia/CMTimeRange.h"

namespace tamrin {

// Brings the project's progress-bar sticker up to date before a preview or export build: writes
// the bar image for the render size, points the first sticker with the well-known id at it and
// stretches it over `fillRange` within the composed reel, the bar left out (the whole reel when
// the range is absent, invalid or empty). Any failure (no such sticker, nothing to play, a range
// outside the content, no image) gives the project unchanged.
VideoProject applyingProgressOverlay(const VideoProject& project, const std::optional<platform::CMTimeRange>& fillRange);

}  // namespace tamrin
