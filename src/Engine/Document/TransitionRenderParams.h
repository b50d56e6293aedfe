#pragma once

#include <optional>

#include "Engine/Document/ClipMask.h"
#include "Engine/Document/ClipTransitionAlignment.h"
#include "Engine/Document/LumaCutDirection.h"
#include "Engine/Document/TransitionKind.h"
#include "Engine/Document/ZoomPunchAnchor.h"

namespace tamrin {

// Everything needed to draw one transition; filled from the outgoing clip, never stored.
struct TransitionRenderParams {
  TransitionKind kind = TransitionKind::dissolve;
  std::optional<ClipTransitionAlignment> alignment;
  std::optional<ZoomPunchAnchor> punchAnchor;
  std::optional<double> softness;
  std::optional<LumaCutDirection> lumaDirection;
  std::optional<ClipMask> mask;

  bool operator==(const TransitionRenderParams&) const = default;
};

}  // namespace tamrin
