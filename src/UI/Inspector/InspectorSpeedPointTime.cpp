/*
 * Rounds a clip-relative time to a frame and keeps it inside the clip, giving nothing when an
 * input or the result is unusable.
 */
#include "UI/Inspector/InspectorSpeedPointTime.h"

#include <cmath>

#include "Engine/Timeline/TimeMath.h"

namespace tamrin {

using platform::CMTime;

std::optional<CMTime> InspectorSpeedPointTime::frameRounded(const CMTime& time, const CMTime& duration,
                                                            const CMTime& frameDuration) {
  if (!time.isValid() || !std::isfinite(time.seconds())) return std::nullopt;
  if (!duration.isValid() || duration < platform::kCMTimeZero) return std::nullopt;
  // Rounding comes before clamping, as it can overshoot the end: with a frame of 20/600 and a
  // duration of 50/600, the time 50/600 rounds to 60/600 and is cut back to 50/600.
  CMTime result = TimeMath::roundToFrame(time, frameDuration);
  if (result < platform::kCMTimeZero) {
    result = platform::kCMTimeZero;
  } else if (result > duration) {
    result = duration;
  }
  if (!result.isValid() || result.timescale < 1 || !std::isfinite(result.seconds())) return std::nullopt;
  return result;
}

}  // namespace tamrin
