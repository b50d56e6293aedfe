/*
 * Rebuilds one track by walking the given clips with a running cursor: each is copied, placed at
 * the cursor through TimelineOps, and the cursor then moves on by its duration. The work happens
 * on a copy, so the base project is still at hand as the fallback.
 */
#include "Engine/Vizi/ManualCutBuilder.h"

#include "Engine/Timeline/TimelineOps.h"
#include "Engine/Timeline/TitlePinReconciler.h"

namespace tamrin::ManualCutBuilder {

VideoProject makeProject(const std::vector<VideoClip>& orderedClips, int trackIndex, const VideoProject& baseProject) {
  if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= baseProject.tracks.size() || orderedClips.empty()) {
    return baseProject;
  }
  const auto track = static_cast<std::size_t>(trackIndex);
  VideoProject result = baseProject;
  result.tracks[track].clips.clear();
  platform::CMTime cursor = platform::kCMTimeZero;
  for (const VideoClip& source : orderedClips) {
    const platform::CMTime duration = source.duration.cmTime();
    // Skipped before the cursor moves, so a clip without length leaves no gap.
    if (platform::CMTimeCompare(duration, platform::kCMTimeZero) <= 0) continue;
    VideoClip clip = source;
    clip.timelineStart = CodableCMTime(cursor);
    clip.transitionToNext.reset();
    clip.transitionAlignment.reset();
    clip.zoomPunchAnchor.reset();
    clip.transitionSoftness.reset();
    clip.lumaCutDirection.reset();
    clip.transitionMask.reset();
    result = TimelineOps::addClip(std::move(clip), result, trackIndex);
    cursor = platform::CMTimeAdd(cursor, duration);
  }
  // The old clips are already gone from `result` here, so falling back means returning the base.
  if (result.tracks[track].clips.empty()) return baseProject;
  return TitlePinReconciler::clearingDanglingPins(std::move(result));
}

}  // namespace tamrin::ManualCutBuilder
