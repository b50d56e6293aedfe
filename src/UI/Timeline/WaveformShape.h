#pragma once

#include <optional>
#include <span>
#include <vector>

#include "Engine/Waveform/WaveformEnvelope.h"
#include "Platform/Geometry/CGPoint.h"
#include "Platform/Geometry/CGRect.h"

namespace tamrin {

// The loudness outline of a window of peaks as one closed polygon mirrored about the rectangle's
// mid-line: one sample per point of width, picked (not averaged) from the peaks, either from a
// plain window of envelope fractions or through a clip's speed map. Pure, Qt-free.
struct WaveformShape {
  std::vector<float> peaks;
  double windowStart = 0;
  double windowEnd = 1;
  std::optional<WaveformTimelineMapping> timelineMapping;

  // Empty for fewer than 2 peaks, a window that is not increasing, or a width that is not finite.
  // Otherwise: the mid-line start, the top edge left to right, the bottom edge right to left.
  std::vector<platform::CGPoint> path(const platform::CGRect& rect) const;
  // The same outline, keeping only the columns from one before `fromX` to one after `toX`: what
  // a painter clipped to that span would show, at the cost of that span.
  std::vector<platform::CGPoint> path(const platform::CGRect& rect, double fromX, double toX) const;
  // The envelope position column fraction u shows.
  double envelopePosition(double u) const;

  // The clipped outline of `peaks` read in place, for a painter that draws many blocks of a few
  // shared envelopes.
  static std::vector<platform::CGPoint> path(std::span<const float> peaks, double windowStart, double windowEnd,
                                             const WaveformTimelineMapping* timelineMapping,
                                             const platform::CGRect& rect, double fromX, double toX);
};

}  // namespace tamrin
