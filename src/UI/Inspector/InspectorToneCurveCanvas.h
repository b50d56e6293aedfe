#pragma once

#include <optional>
#include <string>

#include "Engine/Document/ToneCurve.h"

namespace tamrin {

// What a click, a knot drag and a removal do to a curve on a canvas of w × h points (origin top
// left, y down). Each gives the list to commit, or nothing when the gesture changes nothing; the
// host normalises what it stores. Qt-free.
struct ToneCurveCanvas {
  // The model point under a location: each coordinate clamped to 0…1, a non-finite one 0; a
  // canvas under a point across counts as one point.
  static ToneCurvePoint toModel(double x, double y, double w, double h);
  static double viewX(double modelX, double w) { return w * modelX; }
  static double viewY(double modelY, double h) { return h * (1 - modelY); }

  // Appends the clicked point unless the curve is full or a knot lies within 0.02 of its input.
  static std::optional<ToneCurve> addPoint(const ToneCurve& curve, double x, double y, double w, double h);
  // The end knots move only vertically; an interior one stays 0.01 from its neighbours.
  static std::optional<ToneCurve> dragKnot(const ToneCurve& curve, std::size_t index, double x, double y, double w,
                                           double h);
  // Interior knots only.
  static std::optional<ToneCurve> removeKnot(const ToneCurve& curve, std::size_t index);
  // "0.25 → 0.40".
  static std::string knotValue(const ToneCurvePoint& point);
};

}  // namespace tamrin
