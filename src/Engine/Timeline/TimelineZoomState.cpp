/*
 * Changes the zoom factor and computes the scroll position that holds an anchor point still. The
 * step and fit commands all go through setTimelineZoom, which reads the geometry last stored by
 * reportTimelineViewport and writes back the zoom, a scroll request and the geometry it expects to
 * result.
 */
#include "Engine/Timeline/TimelineZoomState.h"

#include <algorithm>
#include <cmath>

#include "Engine/Timeline/TimelineMetrics.h"

namespace tamrin {

bool TimelineZoomState::reportTimelineViewport(double width, double scrollX, double contentSeconds) {
  const TimelineViewportGeo reported{width, scrollX, contentSeconds};
  if (timelineViewport == reported) return false;
  timelineViewport = reported;
  return true;
}

void TimelineZoomState::setTimelineZoom(double zoom, const TimelineZoomAnchor& anchor,
                                        const std::optional<TimelineZoomBase>& relativeTo,
                                        const platform::CMTime& playhead) {
  const double z = TimelineMetrics::clampZoom(zoom);
  // With a base, every step of a gesture is measured from where the gesture began, so the steps do
  // not build on each other.
  const double z0 = relativeTo ? relativeTo->zoom : timelineZoom;
  // The negated comparisons also reject NaN; without usable geometry no anchor can be computed.
  if (!timelineViewport || !(timelineViewport->width > 0) || !(timelineViewport->contentSeconds > 0)) {
    timelineZoom = z;
    if (z <= 1) timelineScrollTarget = TimelineScrollTarget{0, 0};
    return;
  }
  const double width = timelineViewport->width;
  const double content = timelineViewport->contentSeconds;
  const double s = relativeTo ? relativeTo->scrollX : timelineViewport->scrollX;

  const auto newScale = TimelineMetrics::scale(content, z);
  const auto oldScale = TimelineMetrics::scale(content, z0);
  const double oldPps = oldScale.pixelsPerSecond(width);
  const double newPps = newScale.pixelsPerSecond(width);
  const double contentWidth = newScale.contentWidth(width);

  double a = width / 2;
  if (anchor.kind == TimelineZoomAnchor::Kind::viewportX) {
    a = anchor.x;
  } else if (oldPps > 0) {
    const double p = oldPps * playhead.seconds();
    // With s = 100 and width 800, a playhead at p = 300 gives a = 200, while p = 1000 is off
    // screen and leaves the middle, 400.
    if (p >= s - 0.5 && p <= s + width + 0.5) a = p - s;
  }

  double x = 0;
  if (z > 1) {
    const double limit = std::max(contentWidth - width, 0.0);
    // With the zoom unchanged or a scale unusable, the old scroll is kept, clamped to 0…limit, and
    // NaN becomes 0.
    if (std::abs(z0 - z) < 1e-15 || !(oldPps > 0) || !(newPps > 0)) {
      x = std::min(std::max(std::isnan(s) ? 0.0 : s, 0.0), limit);
    } else {
      x = TimelineMetrics::anchoredScrollX(s, a, oldPps, newPps, contentWidth, width);
    }
  }
  timelineZoom = z;
  timelineScrollTarget = TimelineScrollTarget{x, contentWidth};
  // Storing the expected scroll lets a second zoom start from it before the view reports again.
  timelineViewport = TimelineViewportGeo{width, x, content};
}

void TimelineZoomState::zoomTimelineIn(const platform::CMTime& playhead) {
  setTimelineZoom(timelineZoom * TimelineMetrics::zoomStep, TimelineZoomAnchor::playheadOrCenter(), std::nullopt,
                  playhead);
}

void TimelineZoomState::zoomTimelineOut(const platform::CMTime& playhead) {
  setTimelineZoom(timelineZoom / TimelineMetrics::zoomStep, TimelineZoomAnchor::playheadOrCenter(), std::nullopt,
                  playhead);
}

void TimelineZoomState::zoomTimelineToFit(const platform::CMTime& playhead) {
  setTimelineZoom(1, TimelineZoomAnchor::playheadOrCenter(), std::nullopt, playhead);
}

}  // namespace tamrin
