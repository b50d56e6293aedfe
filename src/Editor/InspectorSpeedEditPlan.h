/*
 * Describes how a speed change is requested and answered. One intent goes in with the project, the
 * selection and an optional anchor clip, and a plan listing a new speed per clip comes out. The
 * project is taken by const reference, so applying the targets is left to the caller. A refusal
 * arrives as an exception whose Case gives the reason, while availability reports the state of a
 * selection as a plain enum value.
 */
#pragma once

#include <exception>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Engine/Document/CodableCMTime.h"
#include "Engine/Document/KeyframeEasing.h"
#include "Engine/Document/SpeedSpec.h"
#include "Engine/Document/VideoProject.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// One requested speed-ramp edit. Every time is an offset from the anchor clip's start on the
// composed timeline.
struct InspectorSpeedEditIntent {
  struct UpsertPoint {
    platform::CMTime anchorTime;
    double rate = 1;
  };
  struct SetPointRate {
    platform::CMTime anchorTime;
    double rate = 1;
  };
  struct SetPointEasing {
    platform::CMTime anchorTime;
    KeyframeEasing easing = KeyframeEasing::linear;
  };
  struct MovePoint {
    platform::CMTime fromAnchorTime;
    platform::CMTime toAnchorTime;
  };
  struct RemovePoint {
    platform::CMTime anchorTime;
  };
  struct EnableRamp {};
  struct ClearRamp {};
  using Value = std::variant<UpsertPoint, SetPointRate, SetPointEasing, MovePoint, RemovePoint, EnableRamp, ClearRamp>;
  // Holds one edit at a time. A default-built intent holds an UpsertPoint with rate 1, because
  // that type comes first in the variant, so reordering the list changes the default.
  Value value;
};

class InspectorSpeedEditPlanError : public std::exception {
 public:
  enum class Case {
    noSelection,
    incompatibleSelection,
    invalidTime,
    mappedTimeOutsidePeer,
    invalidRate,
    rampMustBeCleared,
    rampAlreadyEnabled,
    rampRequired,
    pointNotFound,
    pointCollision,
    tooFewPoints,
    tooManyPoints,
    invalidSpeedMap,
    noChange,
  };
  explicit InspectorSpeedEditPlanError(Case kind) : kind_(kind) {}
  Case kind() const noexcept { return kind_; }
  const char* what() const noexcept override;
  // Compares the case alone; the exception base takes no part.
  bool operator==(const InspectorSpeedEditPlanError& o) const noexcept { return kind_ == o.kind_; }

 private:
  Case kind_;
};

enum class InspectorSpeedRampAvailability { noSelection, incompatibleSelection, constant, ramp };
// Lists the usable states by name, so an enumerator added later counts as unavailable until it is
// named here.
inline bool isAvailable(InspectorSpeedRampAvailability a) {
  return a == InspectorSpeedRampAvailability::constant || a == InspectorSpeedRampAvailability::ramp;
}

// The new speed of every clip one speed request reaches, planned for a linked group as a whole
// (or refused with an InspectorSpeedEditPlanError). Pure: reads nothing but its arguments.
struct InspectorSpeedEditPlan {
  struct Target {
    platform::UUID clipID;
    SpeedSpec speed;
    // Takes part in equality: two targets with the same clip and speed still differ when just one
    // has an override.
    std::optional<CodableCMTime> sourceDurationOverride;
    bool operator==(const Target&) const = default;
  };

  // Order matters to the plan's equality, so the same targets in another order make an unequal
  // plan.
  std::vector<Target> targets;  // project order

  std::set<platform::UUID> targetIDs() const;
  bool operator==(const InspectorSpeedEditPlan&) const = default;

  static InspectorSpeedEditPlan make(const VideoProject& project, const std::set<platform::UUID>& selection,
                                     const std::optional<platform::UUID>& anchorID,
                                     const InspectorSpeedEditIntent& intent);
  static InspectorSpeedEditPlan makeConstant(const VideoProject& project, const std::set<platform::UUID>& selection,
                                             const std::optional<platform::UUID>& anchorID, double rate);
  static InspectorSpeedRampAvailability availability(const VideoProject& project,
                                                     const std::set<platform::UUID>& selection,
                                                     const std::optional<platform::UUID>& anchorID);
};

}  // namespace tamrin
