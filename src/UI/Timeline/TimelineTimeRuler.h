#pragma once

#include <string>
#include <vector>

namespace tamrin {

// The time ruler over the lanes: a baseline, one tick per step and a label beside each, drawn in
// the viewport's own coordinates (it subtracts the lanes' scroll itself). Qt-free and pure; the
// view paints what `layout` gives.
struct TimelineTimeRuler {
  double scrollX = 0;
  double viewportWidth = 0;
  double pps = 0;
  double extentSeconds = 0.001;

  static constexpr double labelFreeTrailingWidth = 110;

  struct Tick {
    double x = 0;
    // Empty in the trailing 110 pt.
    std::string label;
  };
  struct Layout {
    bool hasBaseline = false;
    std::vector<Tick> ticks;
  };
  // For a strip `width` wide.
  Layout layout(double width) const;

  // "m:ss" for steps of a second or more, "m:ss.t" under; minutes are not folded into hours.
  static std::string formatTime(double seconds, double step);
};

}  // namespace tamrin
