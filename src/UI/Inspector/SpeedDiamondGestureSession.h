#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "Engine/Document/CodableCMTime.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// Whether a drag on a speed diamond may start now.
struct SpeedDiamondGestureStartEligibility {
  bool canStart = false;

  SpeedDiamondGestureStartEligibility(bool canEdit, bool isBusy) : canStart(canEdit && !isBusy) {}
  bool allowsNavigation() const { return canStart; }
  bool allowsAccessibilityAction() const { return canStart; }
  bool isVisiblyDisabled() const { return !canStart; }
  bool allowsCompletion(bool canEdit, bool isBusy) const { return canStart && canEdit && !isBusy; }

  bool operator==(const SpeedDiamondGestureStartEligibility&) const = default;
};

// What a speed-diamond drag captured at its start. Times compare by instant.
struct SpeedDiamondGestureContext {
  platform::UUID clipID;
  std::set<platform::UUID> selectionIDs;
  CodableCMTime duration;
  std::vector<CodableCMTime> pointTimes;
  CodableCMTime pointTime;
  std::uint64_t interactionEpoch = 0;

  // Whether the release still refers to what the drag started on; the dragged point must still
  // be among the captured layout.
  bool matches(const std::optional<platform::UUID>& clipID, const std::set<platform::UUID>& selectionIDs,
               const CodableCMTime& duration, const std::vector<CodableCMTime>& pointTimes,
               std::uint64_t interactionEpoch) const;

  bool operator==(const SpeedDiamondGestureContext&) const = default;
};

// The phase of the one speed-diamond drag: a drag refused at its start or invalidated while it
// runs is tombstoned and changes nothing until it ends.
struct SpeedDiamondGestureSession {
  struct Phase {
    enum class Kind { active, idle, tombstoned };
    Kind kind = Kind::idle;
    std::optional<SpeedDiamondGestureContext> context;  // only while active

    static Phase active(SpeedDiamondGestureContext c) { return {Kind::active, std::move(c)}; }
    static Phase idle() { return {}; }
    static Phase tombstoned() { return {Kind::tombstoned, std::nullopt}; }
    bool operator==(const Phase&) const = default;
  };

  Phase phase;

  bool isIdle() const { return phase.kind == Phase::Kind::idle; }
  bool isTombstoned() const { return phase.kind == Phase::Kind::tombstoned; }
  void begin(const SpeedDiamondGestureStartEligibility& eligibility,
             const std::optional<SpeedDiamondGestureContext>& context);
  bool allowsUpdate(const CodableCMTime& pointTime) const;
  void invalidate();
  std::optional<SpeedDiamondGestureContext> finish();
  void cancelInterruptedGesture() { phase = Phase::idle(); }
  void resetOnDisappear() { phase = Phase::idle(); }

  bool operator==(const SpeedDiamondGestureSession&) const = default;
};

}  // namespace tamrin
