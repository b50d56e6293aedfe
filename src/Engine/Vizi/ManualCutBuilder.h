#pragma once

#include <vector>

#include "Engine/Document/VideoClip.h"
#include "Engine/Document/VideoProject.h"

namespace tamrin {

// The first cut in the user's order: the track at the index is refilled with the clips end to
// end from zero, each with its own length and without its outgoing transition; clips without
// length are left out. Everything else of the project stays. The base project comes back
// unchanged when the index is out of range or nothing could be placed.
namespace ManualCutBuilder {

VideoProject makeProject(const std::vector<VideoClip>& orderedClips, int trackIndex, const VideoProject& baseProject);

}  // namespace ManualCutBuilder

}  // namespace tamrin
