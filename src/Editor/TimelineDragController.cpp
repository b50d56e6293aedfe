/*
 * Feeds drag positions through snapping into TimelineOps and returns edited copies of the project.
 * The snapped calls run the pointer's time through resolveSnap, then pass the result to the
 * matching preview method, which leaves the host untouched. resolveSnap itself does write to the
 * host: it sets or clears the snap line on each call. The commit methods store the outcome and
 * clear that line, so a drag should end in one of them.
 */
#include "Editor/TimelineDragController.h"

#include "Editor/ProjectLookup.h"
#include "Engine/Timeline/TimelineOps.h"
#include "Engine/Timeline/TimelineSnap.h"

namespace tamrin {

using platform::CMTime;
using platform::UUID;

// An unknown clip gives the project back unchanged, but a missing host gives an empty project,
// which is no result to commit.
VideoProject TimelineDragController::previewMove(const UUID& clipID, const CMTime& toTimelineStart) const {
  if (!host) return VideoProject();
  const VideoProject& project = host->project();
  const auto track = ProjectLookup::trackIndex(project, clipID);
  if (!track) return project;
  return TimelineOps::move(clipID, toTimelineStart, project, *track, std::nullopt);
}

// The ripple setting is read on each call, so a change during a drag shows in the next preview.
VideoProject TimelineDragController::previewTrimStart(const UUID& clipID, const CMTime& toTimelineStart) const {
  if (!host) return VideoProject();
  const VideoProject& project = host->project();
  const auto track = ProjectLookup::trackIndex(project, clipID);
  if (!track) return project;
  return TimelineOps::trimStart(clipID, toTimelineStart, project, *track, host->rippleEnabled(), std::nullopt);
}

VideoProject TimelineDragController::previewTrimEnd(const UUID& clipID, const CMTime& toTimelineEnd) const {
  if (!host) return VideoProject();
  const VideoProject& project = host->project();
  const auto track = ProjectLookup::trackIndex(project, clipID);
  if (!track) return project;
  return TimelineOps::trimEnd(clipID, toTimelineEnd, project, *track, host->rippleEnabled(), std::nullopt);
}

// Stores the project as given; nothing is snapped or computed again, so what was previewed is what
// is kept.
void TimelineDragController::commitDrag(VideoProject project) {
  if (!host) return;
  host->setProject(std::move(project));
  host->setActiveSnapLineSeconds(std::nullopt);
}

// 8 pixels at 100 pixels per second are 0.08 s. A zoom that is zero, negative or NaN gives a zero
// tolerance instead of a division.
CMTime TimelineDragController::snapTolerance(double pixelsPerSecond, double pixels) const {
  if (!host || !(pixelsPerSecond > 0)) return platform::kCMTimeZero;
  return platform::CMTimeMakeWithSeconds(pixels / pixelsPerSecond, host->project().timescale);
}

CMTime TimelineDragController::resolveSnap(const CMTime& time, const std::optional<UUID>& excluding, double pps,
                                           bool bypass, std::optional<int> crossLaneTarget) {
  if (!host) return time;
  const VideoProject& project = host->project();
  const auto ownTrack = excluding ? ProjectLookup::trackIndex(project, *excluding) : std::nullopt;
  // Snapping needs a clip found in the project and a usable zoom. The line is cleared on this path
  // too, or one from an earlier move would stay on screen.
  if (!ownTrack || !host->snapEnabled() || bypass || !(pps > 0)) {
    host->setActiveSnapLineSeconds(std::nullopt);
    return time;
  }
  std::optional<int> onlyTrack;
  // A target equal to the clip's own lane is treated as no target, so the candidates are not
  // narrowed to one lane.
  if (crossLaneTarget && *crossLaneTarget != *ownTrack) onlyTrack = crossLaneTarget;
  std::vector<CMTime> markerTimes;
  markerTimes.reserve(project.markers.size());
  for (const auto& marker : project.markers) markerTimes.push_back(marker.time.cmTime());
  const auto beatSpan = platform::CMTimeRangeMake(platform::kCMTimeZero, project.editableDuration());
  const auto candidates = TimelineSnap::candidates(project.tracks, excluding, onlyTrack, host->playback().currentTime.value(),
                                                   project.beatGrid, markerTimes, beatSpan);
  // The reach in time shrinks as the zoom grows: 8 points are 0.16 s at 50 points per second and
  // 0.04 s at 200.
  const CMTime tolerance = platform::CMTimeMakeWithSeconds(snapPoints / pps, project.timescale);
  const auto result = TimelineSnap::snap(time, candidates, tolerance);
  host->setActiveSnapLineSeconds(result.snappedTo ? std::optional<double>(result.snappedTo->seconds()) : std::nullopt);
  return result.time;
}

// `targetTrack` affects only the snapping; the preview still moves the clip within the lane it is
// on.
VideoProject TimelineDragController::snappedMove(const UUID& clipID, const CMTime& toTimelineStart, double pps,
                                                 bool bypass, std::optional<int> targetTrack) {
  const CMTime start = resolveSnap(toTimelineStart, clipID, pps, bypass, targetTrack);
  return previewMove(clipID, start);
}

// Does no snapping of its own: the start is used as given.
void TimelineDragController::commitMoveToTrack(const UUID& clipID, int destTrackIndex, const CMTime& toTimelineStart) {
  if (!host) return;
  host->setProject(TimelineOps::moveToTrack(clipID, destTrackIndex, toTimelineStart, host->project(), std::nullopt));
  host->setSelectedClipID(clipID);
  host->setActiveSnapLineSeconds(std::nullopt);
}

CMTime TimelineDragController::snappedCrossLaneStart(const UUID& clipID, const CMTime& toTimelineStart,
                                                     int targetTrack, double pps, bool bypass) {
  return resolveSnap(toTimelineStart, clipID, pps, bypass, targetTrack);
}

VideoProject TimelineDragController::snappedTrimStart(const UUID& clipID, const CMTime& toTimelineStart, double pps,
                                                      bool bypass) {
  return previewTrimStart(clipID, resolveSnap(toTimelineStart, clipID, pps, bypass, std::nullopt));
}

VideoProject TimelineDragController::snappedTrimEnd(const UUID& clipID, const CMTime& toTimelineEnd, double pps,
                                                    bool bypass) {
  return previewTrimEnd(clipID, resolveSnap(toTimelineEnd, clipID, pps, bypass, std::nullopt));
}

}  // namespace tamrin
