#pragma once

// Inside the media layer only: exact conversions between stream timestamps and CMTime.

#include <cstdint>
#include <limits>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
}

#include "Platform/CoreMedia/CMTime.h"

namespace platform {

// A timestamp in a stream's time base as the exact rational ts·num/den; invalid for
// AV_NOPTS_VALUE or when the time base cannot be expressed with a 32-bit timescale.
inline CMTime cmTimeFromStream(std::int64_t timestamp, AVRational timeBase) {
  if (timestamp == AV_NOPTS_VALUE || timeBase.num <= 0 || timeBase.den <= 0) return kCMTimeInvalid;
  if (timeBase.num == 1) return CMTimeMake(timestamp, timeBase.den);
  if (timestamp > std::numeric_limits<std::int64_t>::max() / timeBase.num ||
      timestamp < std::numeric_limits<std::int64_t>::min() / timeBase.num)
    return kCMTimeInvalid;
  return CMTimeMake(timestamp * timeBase.num, timeBase.den);
}

// A CMTime in a stream's time base, rounded down (so a seek lands at or before the time).
inline std::int64_t streamTimeFromCMTime(const CMTime& time, AVRational timeBase) {
  if (!CMTimeIsNumeric(time) || timeBase.num <= 0 || timeBase.den <= 0) return AV_NOPTS_VALUE;
  return av_rescale_q_rnd(time.value, AVRational{1, time.timescale}, timeBase,
                          static_cast<AVRounding>(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
}

}  // namespace platform
