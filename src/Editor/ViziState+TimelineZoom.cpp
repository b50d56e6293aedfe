#include "Editor/ViziState.h"

namespace tamrin {

void ViziState::reportTimelineViewport(double width, double scrollX, double contentSeconds) {
  // The view reports on every scroll; the geometry is read by the next zoom, so nobody watches it.
  timelineZoomState_.reportTimelineViewport(width, scrollX, contentSeconds);
}

void ViziState::setTimelineZoom(double zoom, const TimelineZoomAnchor& anchor,
                                const std::optional<TimelineZoomBase>& relativeTo) {
  timelineZoomState_.setTimelineZoom(zoom, anchor, relativeTo, playback_->currentTime.value());
  publishTimelineZoomState();
}

void ViziState::zoomTimelineIn() {
  timelineZoomState_.zoomTimelineIn(playback_->currentTime.value());
  publishTimelineZoomState();
}

void ViziState::zoomTimelineOut() {
  timelineZoomState_.zoomTimelineOut(playback_->currentTime.value());
  publishTimelineZoomState();
}

void ViziState::zoomTimelineToFit() {
  timelineZoomState_.zoomTimelineToFit(playback_->currentTime.value());
  publishTimelineZoomState();
}

// The zoom first, then the scroll target, so a view scrolls against the new scale. The target is
// written even when unchanged: a zoom without geometry still tells the view to look again.
void ViziState::publishTimelineZoomState() {
  publish(timelineZoom_, timelineZoomState_.timelineZoom);
  publish(timelineScrollTarget_, timelineZoomState_.timelineScrollTarget);
}

}  // namespace tamrin
