/*
 * Cleans, evaluates, samples and serialises tone curves made of knots. The evaluating methods work
 * on a normalised copy, pass its knots to tangents, and let hermite interpolate within one
 * segment. tangents and hermite rely on what normalize ensures, at least two knots with rising x,
 * so they must not be given a raw list.
 */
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

// Each step leans on the one before: merging compares neighbours and so needs sorted x, and
// pinning the ends after merging can only widen the outer gaps, so the minimum spacing still
// holds.
void ToneCurve::normalize() {
  std::vector<ToneCurvePoint> knots;
  knots.reserve(points.size());
  for (const auto& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    knots.push_back({clampUnit(p.x), clampUnit(p.y)});
  }
  // Stable, so of knots with equal x the one later in the list wins the merge below.
  std::stable_sort(knots.begin(), knots.end(),
                   [](const ToneCurvePoint& a, const ToneCurvePoint& b) { return a.x < b.x; });

  std::vector<ToneCurvePoint> merged;
  merged.reserve(knots.size());
  for (const auto& k : knots) {
    if (!merged.empty() && k.x - merged.back().x < xEpsilon) {
      // The comparison is with the knot just kept, so a close run shrinks to its last: 0.5,
      // 0.50006 and 0.50012 leave only 0.50012.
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
    // Fourteen interior picks plus both ends make 16. With 17 knots the picks are 1 to 13 and then
    // 15, so only index 14 is lost.
    for (std::size_t i = 0; i <= 13; ++i) {
      thinned.push_back(merged[std::min(count - 2, i * (count - 3) / 13 + 1)]);
    }
    thinned.push_back(merged.back());
    merged = std::move(thinned);
  }
  for (auto& k : merged) k.y = std::isfinite(k.y) ? clampUnit(k.y) : 0.0;
  // A running maximum: y values 0.2, 0.6, 0.4 become 0.2, 0.6, 0.6.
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

// Checking knots is enough: on the diagonal all secants are 1, so the interpolation is a straight
// line too.
bool ToneCurve::isNeutral() const {
  const ToneCurve n = normalized();
  return std::all_of(n.points.begin(), n.points.end(),
                     [](const ToneCurvePoint& p) { return std::abs(p.y - p.x) <= 1e-12; });
}

namespace {

// Tangents of normal knots: the monotone cubic Hermite rule.
std::vector<double> tangents(const std::vector<ToneCurvePoint>& k) {
  const std::size_t n = k.size();
  std::vector<double> secant(n - 1), m(n, 0.0);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double dx = k[i + 1].x - k[i].x;
    secant[i] = dx > 0 ? (k[i + 1].y - k[i].y) / dx : 0.0;
  }
  auto limit = [](double value, double bound) {
    return bound >= 0 ? std::min(bound, std::max(value, 0.0)) : std::max(bound, std::min(value, 0.0));
  };
  m[0] = limit(secant[0], 3 * secant[0]);
  m[n - 1] = limit(secant[n - 2], 3 * secant[n - 2]);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double a = secant[i - 1], b = secant[i];
    if (a * b <= 0) continue;
    // The cap at three times either secant prevents overshoot: secants 0.5 and 4 average 2.25,
    // which is cut to 1.5.
    m[i] = limit(limit((a + b) / 2, 3 * a), 3 * b);
  }
  return m;
}

double hermite(const std::vector<ToneCurvePoint>& k, const std::vector<double>& m, std::size_t i,
               double x) {
  const double h = k[i + 1].x - k[i].x;
  if (h <= 0) return k[i + 1].y;
  const double t = (x - k[i].x) / h, t2 = t * t, t3 = t2 * t;
  // Tangents are slopes per unit of x while t runs over 0…1, so h scales them.
  return (2 * t3 - 3 * t2 + 1) * k[i].y + (t3 - 2 * t2 + t) * h * m[i] + (-2 * t3 + 3 * t2) * k[i + 1].y +
         (t3 - t2) * h * m[i + 1];
}

}  // namespace

double ToneCurve::evaluate(double x) const {
  const auto k = normalized().points;
  const auto m = tangents(k);
  if (!std::isfinite(x)) x = 0;
  const auto& first = k.front();
  const auto& last = k.back();
  // The result may leave 0…1 out here: an end knot at (1, 1) with slope 0.5 gives 1.1 at x = 1.2.
  if (x < first.x) return first.y + (x - first.x) * continuationSlope(m.front());
  if (x > last.x) return last.y + (x - last.x) * continuationSlope(m.back());
  if (x == first.x) return first.y;
  if (x == last.x) return last.y;
  std::size_t i = 0;
  while (i + 2 < k.size() && x > k[i + 1].x) ++i;
  return hermite(k, m, i, x);
}

std::vector<double> ToneCurve::sampled(int count) const {
  const int steps = count < 2 ? 1 : count;
  const auto k = normalized().points;
  const auto m = tangents(k);
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(steps) + 1);
  // x only grows in the loop, so the search carries on from the previous sample's segment.
  std::size_t segment = 0;
  for (int i = 0; i <= steps; ++i) {
    const double x = static_cast<double>(i) / steps;
    if (x <= k.front().x) {
      out.push_back(k.front().y);
      continue;
    }
    if (x >= k.back().x) {
      out.push_back(k.back().y);
      continue;
    }
    while (segment + 2 < k.size() && x > k[segment + 1].x) ++segment;
    out.push_back(hermite(k, m, segment, x));
  }
  return out;
}

ToneCurve::EndpointExtrapolation ToneCurve::endpointExtrapolation() const {
  const auto k = normalized().points;
  const auto m = tangents(k);
  return {k.front().y, continuationSlope(m.front()), k.back().y, continuationSlope(m.back())};
}

// Reads the stored knots, not normalised ones, so index matches points. With neighbours at 0.3 and
// 0.6 a proposed 0.8 becomes 0.6; an index past the list gets only the 0…1 clamp.
double ToneCurve::movedKnotY(std::size_t index, double proposedY) const {
  const double y = std::isfinite(proposedY) ? clampUnit(proposedY) : 0.0;
  if (index >= points.size()) return y;
  if (index == 0) return std::min(y, points.size() > 1 ? points[1].y : 1.0);
  if (index == points.size() - 1) return std::max(y, points[index - 1].y);
  return std::min(std::max(y, points[index - 1].y), points[index + 1].y);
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
  // Otherwise the curve keeps the identity knots it was constructed with.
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
