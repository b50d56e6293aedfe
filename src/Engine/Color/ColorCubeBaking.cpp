/*
 * Samples a colour conversion over an even lattice into one flat, shared float table.
 */
#include "Engine/Color/ColorCubeBaking.h"

#include <algorithm>
#include <cmath>

namespace tamrin::colorcube {

Table bake(int dimension, const std::function<Triple(const Triple&)>& convert) {
  auto floats = std::make_shared<std::vector<float>>();
  floats->reserve(std::size_t(dimension) * dimension * dimension * 4);
  // Needs a dimension of at least 2; with 33, index 16 gives the input 0.5.
  const double step = 1.0 / (dimension - 1);
  for (int b = 0; b < dimension; ++b) {
    for (int g = 0; g < dimension; ++g) {
      for (int r = 0; r < dimension; ++r) {
        const Triple out = convert({r * step, g * step, b * step});
        // NaN is tested first because clamp would let it through.
        for (double v : out) floats->push_back(static_cast<float>(std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0)));
        floats->push_back(1.0f);
      }
    }
  }
  return floats;
}

}  // namespace tamrin::colorcube
