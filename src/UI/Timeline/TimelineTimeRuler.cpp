/*
 * Turns scroll offset, zoom and strip width into tick positions and label texts. The visible
 * stretch is converted to seconds, the metrics supply the step and the tick times, and each time
 * is mapped back to an x in the strip.
 */
#include "UI/Timeline/TimelineTimeRuler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Engine/Timeline/TimelineMetrics.h"
#include "Platform/Json/SaturatingCast.h"

namespace tamrin {

TimelineTimeRuler::Layout TimelineTimeRuler::layout(double width) const {
  Layout result;
  // Written as negated comparisons so that NaN also ends here, with no baseline.
  if (!(pps > 0) || !(viewportWidth > 0) || !(width > 0)) return result;
  result.hasBaseline = true;
  const double step = TimelineMetrics::rulerMajorStepSeconds(pps);
  const double visibleStart = std::max(scrollX / pps, 0.0);
  const double visibleEnd = std::min((scrollX + viewportWidth) / pps, extentSeconds);
  for (const double t : TimelineMetrics::rulerTickTimes(visibleStart, visibleEnd, step)) {
    const double x = pps * t - scrollX;
    if (!(t >= 0) || x < -2 || x > width + 2) continue;
    result.ticks.push_back({x, x <= width - labelFreeTrailingWidth ? formatTime(t, step) : std::string()});
  }
  return result;
}

std::string TimelineTimeRuler::formatTime(double seconds, double step) {
  const double t = seconds >= 0 ? seconds : 0;
  char text[48];
  if (step >= 1) {
    const std::int64_t n = platform::saturatingInt64(std::floor(t));
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(n / 60), static_cast<long long>(n % 60));
  } else {
    // Rounding to tenths before splitting carries into the minutes: 59.96 s becomes 600 tenths and
    // reads 1:00.0, not 0:60.0.
    const std::int64_t d = platform::saturatingInt64(std::round(t * 10));
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(d / 600),
                  static_cast<long long>((d / 10) % 60), static_cast<long long>(d % 10));
  }
  return text;
}

}  // namespace tamrin
