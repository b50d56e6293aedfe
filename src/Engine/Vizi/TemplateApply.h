#pragma once

#include <vector>

#include "Engine/Document/VideoClip.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Vizi/ViziTemplate.h"

namespace tamrin {

// Rebuilds one track from a template: the n-th source clip fills the n-th slot, cut to the slot's
// frame-snapped length, laid end to end from 0, graded as the slot says and joined by the slots'
// transitions; the template's music bed and beat grid replace the project's. Never fails: when
// nothing can be placed the project comes back unchanged.
namespace TemplateApply {

VideoProject apply(const ViziTemplate& viziTemplate, const VideoProject& project,
                   const std::vector<VideoClip>& sourceClips, int trackIndex);

}  // namespace TemplateApply

}  // namespace tamrin
