#pragma once

#include <optional>

#include "Platform/CoreMedia/CMTime.h"

class QPainter;

namespace tamrin {

// The export range on the timeline: a faint yellow band from mark-in to mark-out with a brighter
// 1-point line at each end, drawn by the timeline over its lanes and under its playhead, in the
// lane area's content coordinates (x = 0 is time zero). It is paint only: no events, no
// accessibility element.
struct ExportRangeOverlay {
  static constexpr double bandOpacity = 0.18;
  static constexpr double edgeOpacity = 0.85;

  struct Band {
    double x = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Band&) const = default;
  };

  std::optional<platform::CMTime> markIn;
  std::optional<platform::CMTime> markOut;
  double pps = 0;
  double height = 0;

  ExportRangeOverlay(std::optional<platform::CMTime> markIn, std::optional<platform::CMTime> markOut, double pps,
                     double height);

  // None without two valid marks with mark-out after mark-in; never narrower than 1 point, never
  // left of time zero.
  std::optional<Band> band() const;
  void paint(QPainter& painter) const;
};

}  // namespace tamrin
