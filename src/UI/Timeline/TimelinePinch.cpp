/*
 * Turns pinch steps into zoom requests to the editor state. The first change that passes the
 * threshold stores zoom, scroll and anchor in the view state, and later ones scale that base until
 * end() drops it.
 */
#include "UI/Timeline/TimelinePinch.h"

#include <algorithm>
#include <cmath>

#include "Editor/ViziState.h"

namespace tamrin {

double TimelinePinch::anchorX(const platform::CGRect& screenFrame, double pointerScreenX, double viewportWidth) {
  if (!(screenFrame.size.width > 1)) return viewportWidth / 2;
  const double x = pointerScreenX - screenFrame.minX();
  return std::min(std::max(x, 0.0), viewportWidth);
}

void TimelinePinch::begin() {
  magnification_ = 1;
  started_ = false;
}

bool TimelinePinch::step(double delta, double pointerScreenX, double viewportWidth, double contentSeconds) {
  if (!std::isfinite(delta)) return false;
  magnification_ *= 1 + delta;
  // Steps of 0.004 give 1.004, 1.008 and 1.012, so the third starts the zoom. After that the
  // threshold no longer applies, and pinching back to 1 restores the base zoom.
  if (!started_ && std::abs(magnification_ - 1) < minimumScaleDelta) return false;
  started_ = true;
  changed(magnification_, pointerScreenX, viewportWidth, contentSeconds);
  return true;
}

void TimelinePinch::changed(double magnification, double pointerScreenX, double viewportWidth, double contentSeconds) {
  if (!view_.pinchBase) {
    view_.pinchBase = TimelineViewState::PinchBase{state_.timelineZoom(), view_.scrollX,
                                                   anchorX(view_.timelineScreenFrame, pointerScreenX, viewportWidth)};
    // Unchanged values write nothing.
    state_.reportTimelineViewport(viewportWidth, view_.scrollX, contentSeconds);
  }
  const auto base = *view_.pinchBase;
  state_.setTimelineZoom(base.zoom * magnification, TimelineZoomAnchor::viewportX(base.anchorX),
                         TimelineZoomBase{base.zoom, base.scrollX});
}

void TimelinePinch::end() {
  // A base left behind would make the next pinch scale from the old zoom and anchor.
  view_.pinchBase.reset();
  begin();
}

}  // namespace tamrin
