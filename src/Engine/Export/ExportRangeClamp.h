#pragma once

#include <optional>

#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"

namespace tamrin::ExportRangeClamp {

// What a movie writer reads of a requested range: its overlap with [0, presentationEnd) when
// that is a valid, non-empty range; otherwise the whole span when the audio is trimmed to the
// picture, else nothing (read everything).
std::optional<platform::CMTimeRange> readerTimeRange(const std::optional<platform::CMTimeRange>& requested,
                                                     const platform::CMTime& presentationEnd,
                                                     bool trimToPresentationEnd);

}  // namespace tamrin::ExportRangeClamp
