#pragma once

#include <optional>
#include <vector>

namespace tamrin::TapTempo {

// The tempo of the user's taps (seconds, any origin and order): 60 over the mean interval of
// neighbouring taps, ignoring intervals outside 0.05…3 s, limited to 30…300 BPM. Nothing for
// fewer than two taps or no usable interval.
std::optional<double> bpm(std::vector<double> timestamps);

}  // namespace tamrin::TapTempo
