#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"

namespace tamrin {

// The time rules every timeline edit shares. Invalid input comes back unchanged (or as the
// invalid range); nothing allocates or throws. Order is the platform's total order, so an invalid
// time sorts after every valid one.
namespace TimeMath {

// The nearest whole number of frames (halves away from zero), as a multiple of `frameDuration`
// in its timescale. An invalid time, or a frame duration that is invalid or not positive, gives
// the time back.
platform::CMTime roundToFrame(const platform::CMTime& time, const platform::CMTime& frameDuration);

// Bounds given the wrong way round are swapped; an invalid bound is ignored.
platform::CMTime clamp(const platform::CMTime& time, const platform::CMTime& min, const platform::CMTime& max);

// [later start, earlier end) with the first range's times on ties; kCMTimeRangeInvalid when
// either range is invalid or they only touch or are apart.
platform::CMTimeRange intersection(const platform::CMTimeRange& a, const platform::CMTimeRange& b);

// The candidate nearest to `time` within `tolerance`, exactly as given (first of equals), or the
// time itself.
platform::CMTime snap(const platform::CMTime& time, std::span<const platform::CMTime> candidates,
                      const platform::CMTime& tolerance);
// The index of the candidate that `snap` picks; nothing when it would give the time back.
std::optional<std::size_t> snapIndex(const platform::CMTime& time, std::span<const platform::CMTime> candidates,
                                     const platform::CMTime& tolerance);

}  // namespace TimeMath

}  // namespace tamrin
