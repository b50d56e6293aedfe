#pragma once

#include <optional>

#include "Platform/Geometry/CGRect.h"
#include "UI/Timeline/TimelineViewState.h"

namespace tamrin {

class ViziState;

// The pinch zoom of the timeline. The platform reports a pinch as steps of a scale delta; the
// magnification is their product of (1 + delta) since the pinch began, and changes begin once it
// differs from 1 by the minimum delta. Every change zooms the zoom captured at the start, anchored
// where the pointer was, so steps never compound. Qt-free; main actor only.
class TimelinePinch {
 public:
  static constexpr double minimumScaleDelta = 0.01;

  TimelinePinch(ViziState& state, TimelineViewState& view) : state_(state), view_(view) {}

  // The anchor for a pointer at screen x: inside the viewport's screen frame, clamped to it; half
  // the viewport without a known frame (1 pt or narrower).
  static double anchorX(const platform::CGRect& screenFrame, double pointerScreenX, double viewportWidth);

  void begin();
  // One step of the platform's pinch; true when it asked the editor state for a zoom.
  bool step(double delta, double pointerScreenX, double viewportWidth, double contentSeconds);
  // A change with magnification m, as from the start of the pinch.
  void changed(double magnification, double pointerScreenX, double viewportWidth, double contentSeconds);
  void end();

 private:
  ViziState& state_;
  TimelineViewState& view_;
  double magnification_ = 1;
  bool started_ = false;
};

}  // namespace tamrin
