#pragma once

#include <vector>

namespace tamrin {

// The zoom punch: into the outgoing picture, a cut at the midpoint, out of the incoming one, with
// a simulated triangular shutter that smears the fast middle of the move. Pure functions of the
// transition fraction x.
namespace ZoomPunchCurve {

inline constexpr double peakScale = 2.4;
inline constexpr double peakShutter = 0.18;
inline constexpr int sampleCount = 7;
inline constexpr double stillShutter = 0.005;

enum class Layer { outgoing, incoming };

struct Sample {
  double fraction = 0;
  double weight = 0;
  Layer layer = Layer::outgoing;
  bool operator==(const Sample&) const = default;
};

struct Plan {
  Sample head;
  std::vector<Sample> rest;
  std::vector<Sample> samples() const;
  bool operator==(const Plan&) const = default;
};

// 0 at both ends, 1 at the midpoint.
double travel(double x);
// 1 + 1.4·travel², so 1 at the ends and peakScale at the midpoint.
double scale(double x);
double shutter(double x);
Layer layer(double x);
// One sample when the shutter is at most stillShutter, else seven weighted 1,3,5,7,5,3,1 / 25.
Plan shutterSamples(double x);

}  // namespace ZoomPunchCurve

}  // namespace tamrin
