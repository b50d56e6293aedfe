/*
 * Finds the base layer a pinned title should follow, giving nothing as soon as one condition
 * fails, so callers must handle an empty result.
 */
#include "Engine/Compositor/TitlePinPlanEligibility.h"

#include <algorithm>

#include "Engine/Document/Title.h"

namespace tamrin::TitlePinPlanEligibility {

std::optional<PinnedBaseLayerRef> pinnedBase(const Title* title, const std::vector<CompositionLayer>& baseLayers) {
  if (!title || !title->pin || title->pin->needsReanalysis()) return std::nullopt;
  const auto& clipID = title->pin->clipID();
  const auto layer = std::find_if(baseLayers.begin(), baseLayers.end(),
                                  [&](const CompositionLayer& candidate) { return candidate.sourceClipID == clipID; });
  if (layer == baseLayers.end()) return std::nullopt;
  // Only the first matching layer is judged: if it is blocked, a second layer of the same clip is
  // not tried.
  if (std::any_of(layer->effects.begin(), layer->effects.end(), [](const ClipEffect& e) { return e.blocksTitlePin(); })) {
    return std::nullopt;
  }
  return PinnedBaseLayerRef::fromLayer(*layer);
}

}  // namespace tamrin::TitlePinPlanEligibility
