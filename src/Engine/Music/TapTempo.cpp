/*
 * Averages the usable gaps between sorted taps and turns the mean into beats per minute.
 */
#include "Engine/Music/TapTempo.h"

#include <algorithm>
#include <cmath>

namespace tamrin::TapTempo {

std::optional<double> bpm(std::vector<double> timestamps) {
  if (timestamps.size() < 2) return std::nullopt;
  std::sort(timestamps.begin(), timestamps.end());
  double sum = 0;
  std::size_t kept = 0;
  for (std::size_t i = 1; i < timestamps.size(); ++i) {
    const double d = timestamps[i] - timestamps[i - 1];
    // Taps at 0, 0.5, 1.0 and 9.0 s keep two gaps of 0.5 s; the long pause is dropped and the
    // result is 120.
    if (d > 0.05 && d < 3) {
      sum += d;
      ++kept;
    }
  }
  if (kept == 0) return std::nullopt;
  return std::clamp(60.0 / (sum / static_cast<double>(kept)), 30.0, 300.0);
}

}  // namespace tamrin::TapTempo
