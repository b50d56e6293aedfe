/*
 * Guards a speed-diamond drag from start to release. `begin` leaves the idle phase for active or
 * tombstoned, `invalidate` turns active into tombstoned, and `finish` returns to idle, handing out
 * the captured context if the drag was still active. The caller then checks that context with
 * `matches` before it commits.
 */
#include "UI/Inspector/SpeedDiamondGestureSession.h"

#include <algorithm>

namespace tamrin {

bool SpeedDiamondGestureContext::matches(const std::optional<platform::UUID>& currentClipID,
                                         const std::set<platform::UUID>& currentSelection,
                                         const CodableCMTime& currentDuration,
                                         const std::vector<CodableCMTime>& currentPointTimes,
                                         std::uint64_t currentEpoch) const {
  if (!currentClipID || *currentClipID != clipID) return false;
  if (currentSelection != selectionIDs) return false;
  if (!(currentDuration == duration)) return false;
  if (currentPointTimes != pointTimes) return false;
  // The captured layout equals the current one by now, so this checks that the dragged point
  // belongs to it.
  if (std::find(pointTimes.begin(), pointTimes.end(), pointTime) == pointTimes.end()) return false;
  return currentEpoch == interactionEpoch;
}

void SpeedDiamondGestureSession::begin(const SpeedDiamondGestureStartEligibility& eligibility,
                                       const std::optional<SpeedDiamondGestureContext>& context) {
  // A tombstoned drag is not idle either, so its later events cannot start it afresh before it
  // ends.
  if (!isIdle()) return;
  phase = eligibility.canStart && context ? Phase::active(*context) : Phase::tombstoned();
}

bool SpeedDiamondGestureSession::allowsUpdate(const CodableCMTime& pointTime) const {
  return phase.kind == Phase::Kind::active && phase.context->pointTime == pointTime;
}

void SpeedDiamondGestureSession::invalidate() {
  if (phase.kind == Phase::Kind::active) phase = Phase::tombstoned();
}

std::optional<SpeedDiamondGestureContext> SpeedDiamondGestureSession::finish() {
  // Copied out first, because the next assignment replaces the phase and its context.
  auto context = phase.kind == Phase::Kind::active ? phase.context : std::nullopt;
  phase = Phase::idle();
  return context;
}

}  // namespace tamrin
