#pragma once

#include <optional>

#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"

namespace tamrin::ExportRangeClamp {

// The export range of the marks: in to out when both are valid and out lies after in; otherwise
// nothing (the whole timeline).
std::optional<platform::CMTimeRange> timeRange(const std::optional<platform::CMTime>& markIn,
                                               const std::optional<platform::CMTime>& markOut);

struct Marks {
  std::optional<platform::CMTime> markIn;
  std::optional<platform::CMTime> markOut;
  bool operator==(const Marks&) const = default;
};
// A new mark, clamped to zero from below; the two swap when the new one passes the other. An
// invalid time changes nothing.
Marks applyingMarkIn(const platform::CMTime& time, const std::optional<platform::CMTime>& markIn,
                     const std::optional<platform::CMTime>& markOut);
Marks applyingMarkOut(const platform::CMTime& time, const std::optional<platform::CMTime>& markIn,
                      const std::optional<platform::CMTime>& markOut);

// What a movie writer reads of a requested range: its overlap with [0, presentationEnd) when
// that is a valid, non-empty range; otherwise the whole span when the audio is trimmed to the
// picture, else nothing (read everything).
std::optional<platform::CMTimeRange> readerTimeRange(const std::optional<platform::CMTimeRange>& requested,
                                                     const platform::CMTime& presentationEnd,
                                                     bool trimToPresentationEnd);

}  // namespace tamrin::ExportRangeClamp
