#pragma once

#include <variant>
#include <vector>

#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/Compositor/PinnedBaseLayerRef.h"
#include "Engine/Document/ClipEffect.h"
#include "Engine/Document/VideoClip.h"
#include "Engine/Document/VideoProject.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// Whether a title can be pinned at all, and to which base clip, judged at the title's start
// against the project's current plan. Pure.
namespace TitlePinAcquisition {

enum class Rejection {
  titleNotFound,
  noInstruction,
  titleNotFirstActive,
  gap,
  dissolve,
  pipPresent,
  spatialEffect,
  invalidRetime,
};

using Result = std::variant<PinnedBaseLayerRef, Rejection>;

// The base of the one clip under the title's start, or the first test that fails.
Result eligibleBase(const platform::UUID& titleID, const CompositionPlan& plan, const VideoProject& project);

}  // namespace TitlePinAcquisition

// A shake or zoom pulse that moves the picture anywhere in the list.
bool hasSpatialEffect(const std::vector<ClipEffect>& effects);

// The base a pinned title follows, made from its clip and that clip's placement in the plan.
PinnedBaseLayerRef pinnedBase(const VideoClip& clip, const SpeedMap& speedMap, const CompositionPlan::Placement& placement);

}  // namespace tamrin
