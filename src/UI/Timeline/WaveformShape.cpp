/*
 * Turns a row of loudness peaks into the points of a mirrored, closed outline. The member
 * overloads end in the static `path`, which checks the input, picks the columns to draw, takes one
 * peak per column and walks those samples twice: forward for the top edge, backward for the
 * bottom. Nothing is kept between calls.
 */
#include "UI/Timeline/WaveformShape.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Platform/Json/SaturatingCast.h"

namespace tamrin {

double WaveformShape::envelopePosition(double u) const {
  if (timelineMapping) return timelineMapping->envelopeFraction(u);
  return windowStart + (windowEnd - windowStart) * u;
}

std::vector<platform::CGPoint> WaveformShape::path(const platform::CGRect& rect) const {
  return path(rect, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
}

std::vector<platform::CGPoint> WaveformShape::path(const platform::CGRect& rect, double fromX, double toX) const {
  return path(peaks, windowStart, windowEnd, timelineMapping ? &*timelineMapping : nullptr, rect, fromX, toX);
}

std::vector<platform::CGPoint> WaveformShape::path(std::span<const float> peaks, double windowStart, double windowEnd,
                                                   const WaveformTimelineMapping* timelineMapping,
                                                   const platform::CGRect& rect, double fromX, double toX) {
  std::vector<platform::CGPoint> outline;
  const double width = rect.size.width;
  const double height = rect.size.height;
  // Written as a negated `<` so that a NaN window end is refused too. The window is checked even
  // when a speed map supplies the positions.
  if (peaks.size() < 2 || !(windowStart < windowEnd) || !std::isfinite(width) || !std::isfinite(height)) return outline;
  std::int64_t columns = platform::saturatingInt64(width);
  if (columns < 2) columns = 1;
  const double midY = rect.origin.y + height / 2;
  const auto lastPeak = static_cast<std::int64_t>(peaks.size() - 1);

  // Columns outside [fromX, toX] (but one on either side) are left out.
  const double step = width / static_cast<double>(columns);
  std::int64_t first = 0;
  std::int64_t last = columns;
  // With 100 columns one point wide, a span of 10 to 20 keeps columns 9 to 22. Infinite bounds
  // leave the full range, and `last` is clamped to at least `first`, so there is at least one
  // sample.
  if (step > 0 && std::isfinite(fromX)) first = std::clamp<std::int64_t>(platform::saturatingInt64(fromX / step) - 1, 0, columns);
  if (step > 0 && std::isfinite(toX)) last = std::clamp<std::int64_t>(platform::saturatingInt64(toX / step) + 2, first, columns);

  // Without a map `line` is always set, so the lambda below dereferences `timelineMapping` only
  // when it exists.
  const std::optional<std::pair<double, double>> line =
      timelineMapping ? timelineMapping->linearEnds() : std::optional(std::pair{windowStart, windowEnd});
  const auto envelopeAt = [&](double u) {
    if (line) return line->first + (line->second - line->first) * u;
    return timelineMapping->envelopeFraction(u);
  };
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(last - first + 1));
  for (std::int64_t i = first; i <= last; ++i) {
    // The fraction uses the absolute column number, so a clipped outline picks the same peaks as
    // the full one.
    const double u = static_cast<double>(i) / static_cast<double>(columns);
    const double position = envelopeAt(u) * static_cast<double>(lastPeak);
    // With 5 peaks, fraction 0.6 gives position 2.4 and peak 2. The clamp keeps fractions outside
    // 0 to 1 on the end peaks.
    const std::int64_t k = std::clamp<std::int64_t>(platform::saturatingInt64(std::round(position)), 0, lastPeak);
    samples.push_back(peaks[static_cast<std::size_t>(k)]);
  }
  const auto xAt = [&](std::int64_t i) { return width * static_cast<double>(i) / static_cast<double>(columns); };
  outline.reserve(samples.size() * 2 + 1);
  outline.push_back({xAt(first), midY});
  for (std::int64_t i = first; i <= last; ++i) {
    // For a height of 40 from y = 0, a sample of 0.5 puts the top at 10 and the bottom at 30.
    outline.push_back({xAt(i), midY - height * 0.5 * samples[static_cast<std::size_t>(i - first)]});
  }
  for (std::int64_t i = last; i >= first; --i) {
    outline.push_back({xAt(i), midY + height * 0.5 * samples[static_cast<std::size_t>(i - first)]});
  }
  return outline;
}

}  // namespace tamrin
