#pragma once

#include <optional>

#include "Platform/CoreMedia/CMTime.h"

namespace tamrin {

// The time of a speed-ramp point: on a whole frame and inside the clip. The rounding is the
// speed command's own, so a point found here is the point the command writes.
struct InspectorSpeedPointTime {
  // The nearest frame (halves away from zero; unrounded when the frame duration is not positive),
  // clamped to 0 ... duration: below 0 gives 0/1, above gives `duration` as passed. None for an
  // invalid or non-finite time, an invalid or negative duration, or an unusable result.
  static std::optional<platform::CMTime> frameRounded(const platform::CMTime& time, const platform::CMTime& duration,
                                                      const platform::CMTime& frameDuration);

  InspectorSpeedPointTime() = delete;
};

}  // namespace tamrin
