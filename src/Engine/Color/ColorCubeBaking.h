#pragma once

// Inside the colour library: the lattice of a baked conversion cube.

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace tamrin::colorcube {

using Triple = std::array<double, 3>;
using Table = std::shared_ptr<const std::vector<float>>;

// dimension³ entries of (r, g, b, 1) for the inputs (i/(dimension−1), …), red index fastest,
// each channel computed in 64-bit floats, clamped to 0…1 (NaN → 0) and narrowed to 32 bits.
Table bake(int dimension, const std::function<Triple(const Triple&)>& convert);

}  // namespace tamrin::colorcube
