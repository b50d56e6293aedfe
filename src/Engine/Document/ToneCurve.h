#pragma once

#include <vector>

#include <nlohmann/json.hpp>

namespace tamrin {

struct ToneCurvePoint {
  double x = 0;
  double y = 0;

  // x is clamped into 0…1 (non-finite → 0); y is clamped into 0…1 when finite.
  static ToneCurvePoint make(double x, double y);
  bool operator==(const ToneCurvePoint&) const = default;
};

// A tone curve as stored: the knots may be unclean until normalised. A normal curve has 2…16
// knots, finite coordinates in 0…1, x strictly increasing (≥ 1e-4 apart) from 0 to 1, and
// non-decreasing y.
struct ToneCurve {
  static constexpr double xEpsilon = 0.0001;
  static constexpr std::size_t maxPointCount = 16;
  static std::vector<ToneCurvePoint> identityPoints() { return {{0, 0}, {1, 1}}; }

  std::vector<ToneCurvePoint> points = identityPoints();

  void normalize();
  ToneCurve normalized() const;
  // Every knot of the normalised curve lies on the diagonal within 1e-12.
  bool isNeutral() const;

  // The curve arithmetic works on the normalised knots and never changes the stored list: a
  // monotone cubic Hermite through the knots (mean tangents limited by three times the adjacent
  // secants), continued linearly outside 0…1 with the end slopes capped at 1.
  double evaluate(double x) const;
  double y(double atX) const { return evaluate(atX); }
  // count + 1 outputs for i/count (a count below 2 counts as 1), held flat at the end knots.
  std::vector<double> sampled(int count) const;
  struct EndpointExtrapolation {
    double y0, m0, y1, m1;
  };
  EndpointExtrapolation endpointExtrapolation() const;
  static double continuationSlope(double slope) { return slope < 1 ? slope : 1; }
  // The y a dragged knot of the stored list may take: between its neighbours, within 0…1.
  double movedKnotY(std::size_t index, double proposedY) const;

  bool operator==(const ToneCurve&) const = default;
};

nlohmann::json toJson(const ToneCurve& curve);
// Lenient: bad knots read as 0, a missing or empty list as the identity; the result is
// normalised. Throws only when `json` is not an object.
ToneCurve toneCurveFromJson(const nlohmann::json& json);

}  // namespace tamrin
