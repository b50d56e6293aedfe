#pragma once

#include <optional>
#include <string>

#include "Engine/Document/ClipStabilization.h"
#include "Engine/Document/VideoClip.h"

namespace tamrin {

// The values the stabilization section prints and the coverage check, from the primary clip and
// the controller's progress.
struct InspectorStabilizationModel {
  // The clip now reads source media outside the analysed range by more than 1/600 s; false
  // without a clip or a stored correction. A source duration that cannot be mapped counts as
  // reaching beyond every range.
  static bool coverageExceeded(const std::optional<VideoClip>& clip);
  // "Auto-Zoom 1.25× · ~20% Crop" from the first keyframe's cover; none when it is not above 1.
  static std::optional<std::string> cropSummary(const ClipStabilization& stabilization);
  // "Analyzing… 42%" for 0.427.
  static std::string progressText(double progress);

  InspectorStabilizationModel() = delete;
};

}  // namespace tamrin
