#pragma once

// Inside the media layer only: a composition's frame grid, the times k·frame from zero.

#include <algorithm>
#include <cstdint>

#include "Platform/CoreMedia/CMTime.h"

namespace platform {

// The index of the grid frame that holds `time` (not negative).
inline std::int64_t frameIndexAt(const CMTime& time, const CMTime& frame) {
  const __int128 numerator = static_cast<__int128>(time.value) * frame.timescale;
  const __int128 denominator = static_cast<__int128>(time.timescale) * frame.value;
  if (numerator <= 0 || denominator <= 0) return 0;
  return static_cast<std::int64_t>(numerator / denominator);
}

// The time of grid frame `index`.
inline CMTime gridTime(std::int64_t index, const CMTime& frame) {
  return CMTimeMultiply(frame, static_cast<std::int32_t>(std::min<std::int64_t>(index, INT32_MAX)));
}

}  // namespace platform
