/*
 * Takes the project's render size and total duration as they stand and counts the clips of each
 * track, in track order.
 */
#include "Editor/CompositionPlan.h"

namespace tamrin {

CompositionPlan CompositionPlan::make(const VideoProject& project, bool) {
  CompositionPlan plan;
  plan.renderSize = project.renderSize();
  plan.duration = project.totalDuration();
  plan.clipsPerTrack.reserve(project.tracks.size());
  for (const auto& track : project.tracks) plan.clipsPerTrack.push_back(track.clips.size());
  return plan;
}

}  // namespace tamrin
