/*
 * Turns canvas gestures into new tone curves without touching the one passed in. Positions pass
 * through toModel, which scales them to the unit square and flips y, and each gesture then checks
 * its limits and returns an edited copy or nothing.
 */
#include "UI/Inspector/InspectorToneCurveCanvas.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tamrin {

namespace {
double unit(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }
}  // namespace

ToneCurvePoint ToneCurveCanvas::toModel(double x, double y, double w, double h) {
  // On a canvas 200 high, y = 50 gives 1 - 0.25 = 0.75.
  return {unit(x / std::max(w, 1.0)), unit(1 - y / std::max(h, 1.0))};
}

std::optional<ToneCurve> ToneCurveCanvas::addPoint(const ToneCurve& curve, double x, double y, double w, double h) {
  if (curve.points.size() >= ToneCurve::maxPointCount) return std::nullopt;
  const auto p = toModel(x, y, w, h);
  const bool crowded =
      std::any_of(curve.points.begin(), curve.points.end(), [&](const ToneCurvePoint& k) { return std::abs(k.x - p.x) < 0.02; });
  if (crowded) return std::nullopt;
  ToneCurve longer = curve;
  // Appended at the end whatever its x, so the result may be out of order until the host
  // normalises it.
  longer.points.push_back(p);
  return longer;
}

std::optional<ToneCurve> ToneCurveCanvas::dragKnot(const ToneCurve& curve, std::size_t index, double x, double y,
                                                   double w, double h) {
  const auto& knots = curve.points;
  if (index >= knots.size()) return std::nullopt;
  const auto p = toModel(x, y, w, h);
  double newX = knots[index].x;
  if (index > 0 && index + 1 < knots.size()) {
    const double lo = knots[index - 1].x + 0.01;
    // Neighbours at 0.50 and 0.505 give lo 0.51 and hi 0.495; raising hi to lo keeps the range
    // valid and puts the knot at 0.51.
    const double hi = std::max(knots[index + 1].x - 0.01, lo);
    newX = std::min(std::max(p.x, lo), hi);
  }
  const double newY = curve.movedKnotY(index, p.y);
  ToneCurve moved = curve;
  moved.points[index] = {unit(newX), unit(newY)};
  return moved;
}

std::optional<ToneCurve> ToneCurveCanvas::removeKnot(const ToneCurve& curve, std::size_t index) {
  // The end knots stay, so a curve never drops below two points here.
  if (curve.points.size() <= 2 || index == 0 || index + 1 >= curve.points.size()) return std::nullopt;
  ToneCurve shorter = curve;
  shorter.points.erase(shorter.points.begin() + static_cast<std::ptrdiff_t>(index));
  return shorter;
}

std::string ToneCurveCanvas::knotValue(const ToneCurvePoint& point) { return fmt::format("{:.2f} → {:.2f}", point.x, point.y); }

}  // namespace tamrin
