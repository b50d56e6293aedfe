/*
 * Adds, removes and retunes effects on the selected clips, with every change going through
 * mutateInspectorSelectedClips in the video-only domain. An effect is found by its id, not its
 * position, so one call reaches it in several clips at once.
 */
#include <algorithm>
#include <cmath>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"

namespace tamrin {

using platform::UUID;

void ViziState::addInspectorEffect(ClipEffectKind kind) {
  constexpr std::string_view comment = "Effect status";
  if (!selectedClipID()) {
    setStatusMessage(L10n::tr("Select a clip first", {}, comment));
    return;
  }
  // One value for every clip, so that later edits by its identifier reach them all at once.
  const ClipEffect effect = ClipEffect::make(kind, defaultAmount(kind));
  if (mutateInspectorSelectedClips(InspectorBatchDomain::videoOnly, std::nullopt,
                                   [&](VideoClip& c) { c.effects().push_back(effect); })) {
    setStatusMessage(L10n::trf("Added %@", std::nullopt, {displayName(kind)}, comment));
  }
}

bool ViziState::removeInspectorEffect(const UUID& id) {
  return mutateInspectorSelectedClips(InspectorBatchDomain::videoOnly, std::nullopt, [&](VideoClip& c) {
    // The const read comes first, so a clip without this effect leaves before the mutable
    // effects() is asked for.
    const auto& effects = std::as_const(c).effects();
    if (std::none_of(effects.begin(), effects.end(), [&](const ClipEffect& e) { return e.id == id; })) return;
    std::erase_if(c.effects(), [&](const ClipEffect& e) { return e.id == id; });
  });
}

bool ViziState::setInspectorEffectAmount(const UUID& id, double amount) {
  // NaN would pass through the clamp below unchanged, since its comparisons are all false.
  if (!std::isfinite(amount)) return false;
  // 1.7 is stored as 1.0 and -0.2 as 0.0.
  const double stored = std::max(std::min(amount, 1.0), 0.0);
  return mutateInspectorSelectedClips(InspectorBatchDomain::videoOnly, std::nullopt, [&](VideoClip& c) {
    const auto& effects = std::as_const(c).effects();
    const auto at = std::find_if(effects.begin(), effects.end(), [&](const ClipEffect& e) { return e.id == id; });
    // Compared after clamping: 1.7 sent to an effect already at 1.0 changes nothing.
    if (at == effects.end() || at->amount == stored) return;
    c.effects()[static_cast<std::size_t>(at - effects.begin())].amount = stored;
  });
}

}  // namespace tamrin
