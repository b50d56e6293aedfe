#pragma once

#include <optional>
#include <vector>

#include "Engine/Compositor/CompositionLayer.h"
#include "Engine/Compositor/PinnedBaseLayerRef.h"

namespace tamrin {

struct Title;

// Which base layer of an instruction carries a pinned title's clip.
namespace TitlePinPlanEligibility {

// Nothing without a title, a pin, or with a pin awaiting analysis; otherwise the first base layer
// of the pin's clip (transitions searched like any instruction), unless that layer has an effect
// that moves the picture or lacks a source clip or speed map.
std::optional<PinnedBaseLayerRef> pinnedBase(const Title* title, const std::vector<CompositionLayer>& baseLayers);

}  // namespace TitlePinPlanEligibility

}  // namespace tamrin
