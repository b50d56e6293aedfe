#pragma once

#include <optional>

#include "Platform/Geometry/CGPoint.h"
#include "Platform/Image/Image.h"

namespace tamrin {

// The two gradients mask images are made of; only their alpha matters. Both are infinite.
namespace AlphaRamp {

// Transparent at `from`, opaque at `to` (swapped when inverted), S-shaped between them.
std::optional<platform::Image> linear(platform::CGPoint from, platform::CGPoint to, bool inverted);

// Opaque inside `inner`, transparent beyond `outer` (swapped when inverted).
std::optional<platform::Image> radial(platform::CGPoint center, double inner, double outer, bool inverted);

} // namespace AlphaRamp

} // namespace tamrin
