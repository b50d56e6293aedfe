/*
 * Turns frame-to-frame shifts into a keyframed counter-movement. Each shot's shifts are summed
 * into a path, and the correction is the distance from that path to a steadier one: its mean for a
 * tripod, a Gaussian-smoothed copy otherwise. The corrections of all shots then become fractions
 * of the frame size, share one enlargement, and are thinned to the keys that matter.
 */
#include "Engine/Analysis/StabilizationCorrection.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

#include "Engine/Analysis/PathReduction.h"
#include "Platform/Json/SaturatingCast.h"

namespace tamrin::StabilizationAnalyzer {

namespace {

struct Segment {
  std::size_t start;
  std::size_t end;  // exclusive
};

// The first segment starts at 0 whatever the first mark says.
std::vector<Segment> segments(const std::vector<bool>& segmentStart) {
  std::vector<Segment> out;
  const std::size_t n = segmentStart.size();
  std::size_t s = 0;
  // Running to j == n closes the last segment: marks 1,0,0,1,0 give [0,3) and [3,5). No marks give
  // no segments, and no segment is ever empty.
  for (std::size_t j = 1; j <= n; ++j) {
    if (j == n || segmentStart[j]) {
      out.push_back({s, j});
      s = j;
    }
  }
  return out;
}

// Needs a non-empty path, since it divides by the length.
std::vector<double> meanOf(const std::vector<double>& path) {
  const double sum = std::accumulate(path.begin(), path.end(), 0.0);
  return std::vector<double>(path.size(), sum / static_cast<double>(path.size()));
}

}  // namespace

std::vector<double> gaussianSmooth(const std::vector<double>& values, double sigmaFrames) {
  if (values.size() <= 2 || !(sigmaFrames > 0)) return values;
  // A width whose kernel would not fit in memory (far beyond any clip) leaves the path as it is
  // rather than allocating without bound.
  const std::int64_t radius = std::max<std::int64_t>(1, platform::saturatingInt64(std::ceil(3 * sigmaFrames)));
  constexpr std::int64_t maxRadius = 1 << 20;
  // The kernel reaches three sigmas to each side: a sigma of 15 frames gives radius 45 and 91
  // weights.
  if (radius > maxRadius) return values;
  std::vector<double> weights(static_cast<std::size_t>(2 * radius + 1));
  double sum = 0;
  for (std::int64_t j = -radius; j <= radius; ++j) {
    const double w = std::exp(-static_cast<double>(j * j) / (2 * sigmaFrames * sigmaFrames));
    weights[static_cast<std::size_t>(j + radius)] = w;
    sum += w;
  }
  // Weights that sum to 1 leave a constant path where it is.
  for (double& w : weights) w /= sum;

  const auto count = static_cast<std::int64_t>(values.size());
  std::vector<double> out(values.size());
  for (std::int64_t k = 0; k < count; ++k) {
    double acc = 0;
    for (std::int64_t j = -radius; j <= radius; ++j) {
      // Beyond either end the first or last value repeats, so the weights still sum to 1 there.
      const std::int64_t at = std::clamp<std::int64_t>(k + j, 0, count - 1);
      acc += weights[static_cast<std::size_t>(j + radius)] * values[static_cast<std::size_t>(at)];
    }
    out[static_cast<std::size_t>(k)] = acc;
  }
  return out;
}

KeyframeTrack<StabilizationSample> buildCorrection(const std::vector<platform::CMTime>& times,
                                                   const std::vector<Shift>& deltas,
                                                   const std::vector<bool>& segmentStart,
                                                   const platform::CGSize& downDim, bool tripod, double sigmaFrames,
                                                   double rdpTolPixels) {
  using Key = KeyframeTrack<StabilizationSample>::Key;
  const std::size_t n = times.size();
  const double w = downDim.width;
  const double h = downDim.height;
  // The three lists are indexed together below, so a length mismatch yields an empty track.
  if (n == 0 || !(w > 0) || !(h > 0) || deltas.size() != n || segmentStart.size() != n) {
    return KeyframeTrack<StabilizationSample>();
  }

  std::vector<double> corrX(n, 0.0), corrY(n, 0.0);
  for (const Segment& segment : segments(segmentStart)) {
    const std::size_t length = segment.end - segment.start;
    std::vector<double> pathX(length, 0.0), pathY(length, 0.0);
    // The delta stored at a segment's first frame leads into the cut; the shot's path starts at 0.
    for (std::size_t k = 1; k < length; ++k) {
      pathX[k] = pathX[k - 1] + deltas[segment.start + k].dx;
      pathY[k] = pathY[k - 1] + deltas[segment.start + k].dy;
    }
    const std::vector<double> targetX = tripod ? meanOf(pathX) : gaussianSmooth(pathX, sigmaFrames);
    const std::vector<double> targetY = tripod ? meanOf(pathY) : gaussianSmooth(pathY, sigmaFrames);
    for (std::size_t k = 0; k < length; ++k) {
      // A path of 0, 4, 2 with its mean 2 as target gives corrections 2, -2, 0.
      corrX[segment.start + k] = targetX[k] - pathX[k];
      corrY[segment.start + k] = targetY[k] - pathY[k];
    }
  }

  double m = 0;
  // The largest correction on either axis, taken over all shots, because one cover value serves
  // the whole track.
  for (std::size_t i = 0; i < n; ++i) m = std::max({m, std::abs(corrX[i] / w), std::abs(corrY[i] / h)});
  if (!(m > 0)) return KeyframeTrack<StabilizationSample>();

  double cover = 1 + 2 * coverMargin * m;
  double attenuation = 1;
  // At the cap the corrections shrink instead, so that the largest becomes about 0.0952: m = 0.2
  // gives an attenuation of about 0.476.
  if (cover > coverCap) {
    cover = coverCap;
    // (coverCap − 1) / (2 · coverMargin), written out so the factor is the same double every time.
    attenuation = 0.09523809523809522 / m;
  }

  std::vector<double> t(n), nx(n), ny(n);
  for (std::size_t i = 0; i < n; ++i) {
    t[i] = times[i].seconds();
    nx[i] = attenuation * (corrX[i] / w);
    ny[i] = attenuation * (corrY[i] / h);
  }
  // The tolerance is given in pixels but the paths are fractions, hence the division: 0.1 px on a
  // 480 px side is about 0.0002. One index list serves both axes, so x and y share their keys.
  const std::vector<std::size_t> keep = rdpKeepIndices(t, nx, ny, rdpTolPixels / std::max(w, h));
  std::vector<Key> keys;
  keys.reserve(keep.size());
  for (const std::size_t i : keep) {
    keys.emplace_back(CodableCMTime(times[i]), StabilizationSample{nx[i], ny[i], cover}, KeyframeEasing::linear);
  }
  return KeyframeTrack<StabilizationSample>(std::move(keys));
}

}  // namespace tamrin::StabilizationAnalyzer
