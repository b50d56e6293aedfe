/*
 * Passes transition edits on to timelineTransitions and answers lookups of clips by time and of
 * track kinds by clip.
 */
#include <cmath>

#include "Editor/ViziState.h"
#include "Engine/Timeline/TimelineResolver.h"

namespace tamrin {

using platform::CMTime;
using platform::UUID;

namespace {
using IDs = std::optional<std::vector<UUID>>;
}  // namespace

void ViziState::setInspectorSelectedTransitions(double seconds) {
  // NaN and infinity are dropped here without a message; other values, negative ones included, are
  // passed on.
  if (std::isnan(seconds) || std::isinf(seconds)) return;
  timelineTransitions.setInspectorSelectedTransitions(seconds);
}

void ViziState::clearSelectedTransition(const IDs& ids) {
  // Absent ids mean the cuts selected now. A list that is present but empty is passed on as it is,
  // so it does not fall back to the selection; the two methods below work the same way.
  timelineTransitions.clearSelectedTransition(ids ? *ids : selectedVideoCutIDs());
}

void ViziState::applyInspectorTransitionToSelectedCuts(TransitionKind kind, const IDs& ids) {
  timelineTransitions.applyInspectorTransitionToSelectedCuts(kind, ids ? *ids : selectedVideoCutIDs());
}

void ViziState::setSelectedTransition(TransitionKind kind, const CMTime& duration, const IDs& ids) {
  timelineTransitions.setSelectedTransition(kind, duration, ids ? *ids : selectedVideoCutIDs());
}

std::optional<UUID> ViziState::clipID(const CMTime& time, int onTrack) const {
  const auto& tracks = project().tracks;
  // The sign is tested before the cast, since -1 as a size_t would be a huge number.
  if (onTrack < 0 || static_cast<std::size_t>(onTrack) >= tracks.size()) return std::nullopt;
  const auto resolved = TimelineResolver::clip(tracks[static_cast<std::size_t>(onTrack)], time);
  if (!resolved) return std::nullopt;
  return resolved->clipID;
}

std::optional<VideoTrack::Kind> ViziState::trackKind(const UUID& clipID) const {
  const auto index = trackIndex(clipID);
  if (!index) return std::nullopt;
  return project().tracks[static_cast<std::size_t>(*index)].kind;
}

}  // namespace tamrin
