#pragma once

#include <optional>

#include "Platform/CoreMedia/CMTime.h"

namespace tamrin {

// What the timeline view last reported of its geometry.
struct TimelineViewportGeo {
  double width = 0;
  double scrollX = 0;
  double contentSeconds = 0;
  bool operator==(const TimelineViewportGeo&) const = default;
};

// A scroll the view should make once its content is at least `minContentWidth` wide.
struct TimelineScrollTarget {
  double x = 0;
  double minContentWidth = 0;
  bool operator==(const TimelineScrollTarget&) const = default;
};

// The timeline point a zoom keeps in place: the one at an x in the viewport (a pinch's pointer),
// or the playhead while it is on screen and else the middle of the viewport.
struct TimelineZoomAnchor {
  enum class Kind { viewportX, playheadOrCenter };
  Kind kind = Kind::playheadOrCenter;
  double x = 0;  // only for viewportX

  static TimelineZoomAnchor viewportX(double x) { return {Kind::viewportX, x}; }
  static TimelineZoomAnchor playheadOrCenter() { return {Kind::playheadOrCenter, 0}; }
  bool operator==(const TimelineZoomAnchor& o) const { return kind == o.kind && (kind != Kind::viewportX || x == o.x); }
};

// The zoom and scroll position a continuous gesture started from.
struct TimelineZoomBase {
  double zoom = 1;
  double scrollX = 0;
};

// The editor's zoom factor, the view's reported geometry and the scroll request, with the zoom
// command that keeps a chosen point in place. The editor state holds one and publishes its fields
// after each call in declaration order (a zoom always rewrites the scroll target, even to its
// own value, so observers hear of every zoom).
struct TimelineZoomState {
  double timelineZoom = 1.0;
  std::optional<TimelineViewportGeo> timelineViewport;
  std::optional<TimelineScrollTarget> timelineScrollTarget;

  // True when the report differed from what was stored and was stored.
  bool reportTimelineViewport(double width, double scrollX, double contentSeconds);
  void setTimelineZoom(double zoom, const TimelineZoomAnchor& anchor, const std::optional<TimelineZoomBase>& relativeTo,
                       const platform::CMTime& playhead);
  void zoomTimelineIn(const platform::CMTime& playhead);
  void zoomTimelineOut(const platform::CMTime& playhead);
  void zoomTimelineToFit(const platform::CMTime& playhead);

  bool operator==(const TimelineZoomState&) const = default;
};

}  // namespace tamrin
