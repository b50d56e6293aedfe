/*
 * Turns a transition fraction into the scale and weighted samples of a zoom punch frame. One
 * triangular travel curve drives both scale and shutter width.
 */
#include "Engine/Compositor/ZoomPunchCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tamrin::ZoomPunchCurve {

std::vector<Sample> Plan::samples() const {
  std::vector<Sample> all;
  all.reserve(rest.size() + 1);
  all.push_back(head);
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

double travel(double x) { return 1 - std::abs(2 * x - 1); }

double scale(double x) {
  const double t = travel(x);
  return 1 + (peakScale - 1) * t * t;
}

double shutter(double x) { return peakShutter * travel(x); }

Layer layer(double x) { return x < 0.5 ? Layer::outgoing : Layer::incoming; }

Plan shutterSamples(double x) {
  const double b = shutter(x);
  // Negated so that a NaN fraction takes the single sample too.
  if (!(b > stillShutter)) return Plan{Sample{x, 1, layer(x)}, {}};
  Plan plan;
  // At x = 0.5 the samples run from about 0.423 to 0.577: three outgoing with 9/25 of the weight,
  // four incoming with 16/25.
  for (int k = -3; k <= 3; ++k) {
    const double fraction = std::clamp(x + b * k / sampleCount, 0.0, 1.0);
    const Sample sample{fraction, (sampleCount - 2.0 * std::abs(k)) / 25.0,
                        fraction >= 0.5 ? Layer::incoming : Layer::outgoing};
    if (k == -3) plan.head = sample;
    else plan.rest.push_back(sample);
  }
  return plan;
}

}  // namespace tamrin::ZoomPunchCurve
