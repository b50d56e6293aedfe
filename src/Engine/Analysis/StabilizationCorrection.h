#pragma once

#include <vector>

#include "Engine/Document/ClipStabilization.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Geometry/CGSize.h"

// From measured frame-to-frame shifts to the keyframed correction of a stabilization: a camera
// path per shot, a smoothed (or, on a tripod, fixed) target, their difference as the correction,
// one cover zoom for the whole clip, and only the keys a linear reduction needs.
namespace tamrin::StabilizationAnalyzer {

// Safety factor of the cover zoom, and the largest cover zoom.
inline constexpr double coverMargin = 1.05;
inline constexpr double coverCap = 1.2;

// A vector in pixels of the analysed frame, x to the right and y up.
struct Shift {
  double dx = 0;
  double dy = 0;
  bool operator==(const Shift&) const = default;
};

// One entry per analysed frame in each list; `deltas` are the content's shifts from the previous
// frame, `segmentStart` marks the first frame of each shot. Mismatched lists, no frames, a frame
// size that is not positive or a correction of zero give an empty track. Never fails.
KeyframeTrack<StabilizationSample> buildCorrection(const std::vector<platform::CMTime>& times,
                                                   const std::vector<Shift>& deltas,
                                                   const std::vector<bool>& segmentStart,
                                                   const platform::CGSize& downDim, bool tripod, double sigmaFrames,
                                                   double rdpTolPixels);

// Gaussian smoothing by direct convolution over ±ceil(3σ) samples, the end values repeated past
// the ends. Two values or fewer, or a width that is not positive, come back unchanged.
std::vector<double> gaussianSmooth(const std::vector<double>& values, double sigmaFrames);

}  // namespace tamrin::StabilizationAnalyzer
