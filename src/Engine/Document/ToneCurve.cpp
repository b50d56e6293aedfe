#include "Engine/Document/ToneCurve.h"

#include <algorithm>
#include <cmath>

#include "Engine/Document/JsonFields.h"

namespace tamrin {

namespace {

double clampUnit(double v) { return std::min(1.0, std::max(0.0, v)); }

}  // namespace

ToneCurvePoint ToneCurvePoint::make(double x, double y) {
  ToneCurvePoint p;
  p.x = std::isfinite(x) ? clampUnit(x) : 0.0;
  p.y = std::isfinite(y) ? clampUnit(y) : y;
  return p;
}

void ToneCurve::normalize() {
  std::vector<ToneCurvePoint> knots;
  knots.reserve(points.size());
  for (const auto& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    knots.push_back({clampUnit(p.x), clampUnit(p.y)});
  }
  std::stable_sort(knots.begin(), knots.end(),
                   [](const ToneCurvePoint& a, const ToneCurvePoint& b) { return a.x < b.x; });

  std::vector<ToneCurvePoint> merged;
  merged.reserve(knots.size());
  for (const auto& k : knots) {
    if (!merged.empty() && k.x - merged.back().x < xEpsilon) {
      merged.back() = k;
    } else {
      merged.push_back(k);
    }
  }
  if (merged.size() < 2) {
    points = identityPoints();
    return;
  }
  merged.front().x = 0;
  merged.back().x = 1;

  if (merged.size() > maxPointCount) {
    const std::size_t count = merged.size();
    std::vector<ToneCurvePoint> thinned;
    thinned.reserve(maxPointCount);
    thinned.push_back(merged.front());
    for (std::size_t i = 0; i <= 13; ++i) {
      thinned.push_back(merged[std::min(count - 2, i * (count - 3) / 13 + 1)]);
    }
    thinned.push_back(merged.back());
    merged = std::move(thinned);
  }
  for (auto& k : merged) k.y = std::isfinite(k.y) ? clampUnit(k.y) : 0.0;
  for (std::size_t i = 1; i < merged.size(); ++i) {
    merged[i].y = std::max(merged[i].y, merged[i - 1].y);
  }
  points = std::move(merged);
}

ToneCurve ToneCurve::normalized() const {
  ToneCurve copy = *this;
  copy.normalize();
  return copy;
}

bool ToneCurve::isNeutral() const {
  const ToneCurve n = normalized();
  return std::all_of(n.points.begin(), n.points.end(),
                     [](const ToneCurvePoint& p) { return std::abs(p.y - p.x) <= 1e-12; });
}

nlohmann::json toJson(const ToneCurve& curve) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& p : curve.points) list.push_back({{"x", p.x}, {"y", p.y}});
  return {{"points", list}};
}

ToneCurve toneCurveFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "ToneCurve");
  ToneCurve curve;
  const auto* list = fields::member(json, "points");
  // A list with an element that is not a knot object is malformed as a whole.
  const bool wellFormed = list && list->is_array() && !list->empty() &&
                          std::all_of(list->begin(), list->end(),
                                      [](const nlohmann::json& e) { return e.is_object(); });
  if (wellFormed) {
    curve.points.clear();
    for (const auto& element : *list) {
      curve.points.push_back(ToneCurvePoint::make(fields::numberOr(element, "x", 0),
                                                  fields::numberOr(element, "y", 0)));
    }
  }
  curve.normalize();
  return curve;
}

}  // namespace tamrin
