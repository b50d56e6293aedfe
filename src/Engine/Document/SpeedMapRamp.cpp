// Speed ramp integration and its adaptive cutting into constant-rate segments.

#include <algorithm>
#include <cmath>

#include "Engine/Document/SpeedGrid.h"
#include "Engine/Document/SpeedMap.h"

namespace tamrin {

using namespace speedgrid;
using platform::CMTime;

namespace {

[[noreturn]] void fail(SpeedMapError::Case kind) { throw SpeedMapError(kind); }

double keySeconds(const Keyframe<double>& k) { return seconds(k.time.cmTime()); }

// Two seeded ends plus two values for each accepted piece: 2 + 2 × 4096 = 8194, so piece 4097
// fails.
constexpr std::size_t maximumBoundaryValues = 8194;
constexpr int maximumDepth = 32;

// The state one segmentation shares with its recursive subdivision.
struct Subdivision {
  double remainderSeconds;  // h
  double duration;          // d
  double tolerance;         // τ
  std::vector<double> bounds;

  // Halves [a, b] until one constant rate can stand in for the curve within the tolerance. A
  // linear ramp from 1 to 2 over one second with no remainder has g = 1 and a worst error of w²/8:
  // at w = 1/16 that is 0.000488 s, above the 0.000416 s allowed, and at 1/32 it is 0.000122 s, so
  // the second becomes 32 pieces.
  void append(double a, double b, double s0, double s1, double rho0, double rho1,
              KeyframeEasing easing, int depth) {
    if (depth > maximumDepth) fail(SpeedMapError::Case::rampTooComplex);
    const double w = b - a;
    // Measured over the whole key interval, not the piece, so the slope g stays the same at each
    // level of the recursion.
    const double L = s1 - s0;
    if (!(w > 0 && std::isfinite(w)) || !(L > 0 && std::isfinite(L))) {
      fail(SpeedMapError::Case::invalidRampKeyframes);
    }
    // The steepest slope of the eased rate curve over this key interval.
    const double c = easing == KeyframeEasing::linear ? 1.0 : 2.0;
    const double g = std::fabs(rho1 - rho0) * c / L;
    const double h = remainderSeconds;
    const double d = duration;
    // Error bound at x: the share of the remainder gathered by then, plus the largest gap between
    // a curve whose slope is at most g and its chord.
    auto err = [&](double x) { return h * x / d + (b - x) * (g * (x - a)) * 0.5; };
    // At both ends the chord term is zero, which leaves the remainder share.
    double E = std::max(a * h / d, b * h / d);
    if (g > 0) {
      // Where the derivative of err is zero. A flat interval has g = 0 and is kept out, since this
      // would divide by zero and its error is already greatest at an end.
      double x = (a + b) * 0.5 + h / (d * g);
      if (x < a) x = a;
      if (x > b) x = b;
      E = std::max(E, err(x));
    }
    if (E <= tolerance) {
      // Neighbouring pieces both store their shared end; makeRampSegments removes the duplicates.
      bounds.push_back(std::max(a, 0.0));
      bounds.push_back(std::min(b, d));
      if (bounds.size() > maximumBoundaryValues) fail(SpeedMapError::Case::rampTooComplex);
      return;
    }
    const double m = a + w * 0.5;
    // Once a and b are adjacent doubles the midpoint equals one of them, and further halving would
    // make no progress.
    if (!(a < m && m < b)) fail(SpeedMapError::Case::rampTooComplex);
    append(a, m, s0, s1, rho0, rho1, easing, depth + 1);
    append(m, b, s0, s1, rho0, rho1, easing, depth + 1);
  }
};

}  // namespace

namespace {

// The source seconds the ramp plays over [o, t], a span inside one key interval (or before the
// first key or after the last).
std::optional<double> pieceSeconds(double o, double t, const std::vector<Keyframe<double>>& keys) {
  const std::size_t n = keys.size();
  const double w = t - o;
  // The midpoint picks the interval, so a span that starts or ends exactly on a key is not
  // ambiguous.
  const double m = o + w * 0.5;
  // The end keys hold their rate outward. A single key is settled by these two tests, so the
  // search below has at least two keys; callers rule out an empty list.
  if (m <= keySeconds(keys.front())) return keys.front().value * w;
  if (m >= keySeconds(keys.back())) return keys.back().value * w;
  std::size_t j = n - 1;
  while (j > 1 && !(keySeconds(keys[j - 1]) <= m)) --j;
  const auto& k0 = keys[j - 1];
  const auto& k1 = keys[j];
  const double t0 = keySeconds(k0);
  const double L = keySeconds(k1) - t0;
  if (!(L > 0 && std::isfinite(L))) return std::nullopt;
  // Integrates k0.value plus the eased share of the rate change. With linear easing (integral
  // u²/2), a ramp from 1 to 2 over 0 to 2 s gives 1 + 1 × 2 × 0.125 = 1.25 source seconds for its
  // first second.
  return w * k0.value + (k1.value - k0.value) * L * (integral(k0.easing, (t - t0) / L) - integral(k0.easing, (o - t0) / L));
}

// The integral from 0 to each of a rising series of times, summed piece by piece in the order the
// integral over [0, t] sums them, so every value equals that integral bit for bit; keys ascending.
class RunningIntegral {
 public:
  // Holds a reference, so the keys must outlive this object.
  explicit RunningIntegral(const std::vector<Keyframe<double>>& keys) : keys_(keys) {}

  // Times must not decrease between calls, because next_ and last_ move forward only.
  std::optional<double> to(double t) {
    if (!std::isfinite(t) || t < 0 || keys_.empty()) return std::nullopt;
    if (t == 0) return 0.0;
    for (; next_ < keys_.size() && keySeconds(keys_[next_]) < t; ++next_) {
      const double k = keySeconds(keys_[next_]);
      // The integral starts at zero, so keys at or before it end no piece; pieceSeconds still
      // reads them for the rate.
      if (!(k > 0)) continue;
      if (last_ < k) {
        const auto piece = pieceSeconds(last_, k, keys_);
        // A failed piece spoils every later sum too, so the flag is not reset.
        if (!piece) broken_ = true;
        else prefix_ += *piece;
      }
      last_ = k;
    }
    if (broken_) return std::nullopt;
    // The stretch after the last passed key goes into a local sum; adding it to prefix_ would
    // count it again on the next call.
    double sum = prefix_;
    if (last_ < t) {
      const auto piece = pieceSeconds(last_, t, keys_);
      if (!piece) return std::nullopt;
      sum += *piece;
    }
    if (!std::isfinite(sum) || sum < 0) return std::nullopt;
    return sum;
  }

 private:
  const std::vector<Keyframe<double>>& keys_;
  std::size_t next_ = 0;
  double last_ = 0;
  double prefix_ = 0;
  bool broken_ = false;
};

}  // namespace

std::optional<double> SpeedMap::integratedSourceSeconds(double a, double b,
                                                        const std::vector<Keyframe<double>>& keys) {
  if (!std::isfinite(a) || !std::isfinite(b) || a > b || keys.empty()) return std::nullopt;
  if (a == b) return 0.0;
  std::vector<double> points{a, b};
  // Cutting at each key strictly inside the span keeps every piece within one key interval, as
  // pieceSeconds requires.
  for (const auto& k : keys) {
    const double t = keySeconds(k);
    if (t > a && t < b) points.push_back(t);
  }
  std::sort(points.begin(), points.end());

  double sum = 0;
  for (std::size_t p = 0; p + 1 < points.size(); ++p) {
    const double o = points[p];
    const double t = points[p + 1];
    if (!(o < t)) continue;
    const auto piece = pieceSeconds(o, t, keys);
    if (!piece) return std::nullopt;
    sum += *piece;
  }
  if (!std::isfinite(sum) || sum < 0) return std::nullopt;
  return sum;
}

// Rounds once, after the whole integral: 2 s rising linearly from 1 to 2 give 3 s, or 7,200,000
// ticks. A result that rounds to zero ticks is refused.
std::optional<CMTime> SpeedMap::nominalRampSourceDuration(const CMTime& duration,
                                                          const std::vector<Keyframe<double>>& keys) {
  if (!isFinite(duration) || compare(duration, zero()) <= 0) return std::nullopt;
  const auto integral = integratedSourceSeconds(0, seconds(duration), keys);
  if (!integral) return std::nullopt;
  const auto t = gridTime(*integral);
  if (!t || compare(*t, zero()) <= 0) return std::nullopt;
  return t;
}

// Picks the timeline cuts first, then finds the source point of each, and last takes differences
// between neighbours, so adjoining segments share their boundary exactly.
std::vector<SpeedMap::Segment> SpeedMap::makeRampSegments(const CMTime& D,
                                                          const std::vector<Keyframe<double>>& keys,
                                                          const CMTime& N, const CMTime& S) {
  const double d = seconds(D);
  // 998 of the 1000 permitted ticks; the other two are left for grid rounding.
  const double tolerance = seconds(onGrid(maximumRampRemainderTicks));
  const auto sTicks = ticks(S);
  const auto nTicks = ticks(N);
  const auto delta = sTicks && nTicks ? checkedSub(*sTicks, *nTicks) : std::nullopt;
  if (!delta) fail(SpeedMapError::Case::invalidSourceDurationOverride);

  // Zero and the clip's end are seeded because the keys need not reach them; outside the keys the
  // rate is constant and needs no cuts.
  Subdivision sub{std::fabs(static_cast<double>(*delta)) / retimeTimescale, d, tolerance, {0.0, d}};
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    const double ti = keySeconds(keys[i]);
    const double tj = keySeconds(keys[i + 1]);
    // Keys may lie outside the clip. With keys at −1 s and 3 s and a 2 s clip, the piece is 0 to 2
    // s but the slope still spans 4 s.
    const double from = std::max(ti, 0.0);
    const double to = std::min(tj, d);
    if (from < to) {
      sub.append(from, to, ti, tj, keys[i].value, keys[i + 1].value, keys[i].easing, 0);
    }
  }

  std::vector<double> kept;
  kept.reserve(sub.bounds.size());
  for (double v : sub.bounds) {
    if (!std::isfinite(v) || v < 0 || v > d) continue;
    kept.push_back(v == 0 ? 0.0 : v);  // −0 is zero
  }
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());

  std::vector<CMTime> times{zero()};
  for (double v : kept) {
    if (!(v > 0 && v < d)) continue;
    const auto t = roundedTicks(v * retimeTimescale);
    if (!t) fail(SpeedMapError::Case::invalidRampSegments);
    const CMTime T = clamped(onGrid(*t), zero(), D);
    // Rounding can move a cut onto an end or onto the previous cut, which would leave an empty
    // segment.
    if (compare(T, zero()) > 0 && compare(T, D) < 0 && compare(T, times.back()) != 0) {
      times.push_back(T);
    }
  }
  times.push_back(D);
  std::stable_sort(times.begin(), times.end(),
                   [](const CMTime& x, const CMTime& y) { return compare(x, y) < 0; });
  times.erase(std::unique(times.begin(), times.end(),
                          [](const CMTime& x, const CMTime& y) { return compare(x, y) == 0; }),
              times.end());
  const std::size_t n = times.size();
  // n − 2 interior cuts make n − 1 segments, so 4095 cuts is the limit.
  if (n < 2 || n - 2 > static_cast<std::size_t>(maximumRampSegments - 1)) {
    fail(SpeedMapError::Case::rampTooComplex);
  }

  std::vector<CMTime> sourcePoints;
  sourcePoints.reserve(n);
  // One pass over the keys for every cut rather than one per cut.
  const bool ascending = std::is_sorted(keys.begin(), keys.end(), [](const auto& x, const auto& y) {
    return keySeconds(x) < keySeconds(y);
  });
  RunningIntegral running(keys);
  for (const CMTime& T : times) {
    if (compare(T, zero()) == 0) {
      sourcePoints.push_back(zero());
      continue;
    }
    if (compare(T, D) == 0) {
      // The end takes the stored duration itself, so rounding in the integral cannot change the
      // total.
      sourcePoints.push_back(S);
      continue;
    }
    const double Ts = seconds(T);
    // The running form steps through the keys by index and needs them ascending; the cut times are
    // already sorted.
    const auto I = ascending ? running.to(Ts) : integratedSourceSeconds(0, Ts, keys);
    if (!I) fail(SpeedMapError::Case::invalidRampSegments);
    const auto P = roundedTicks(*I * retimeTimescale);
    if (!P) fail(SpeedMapError::Case::invalidRampSegments);
    // Each interior point carries the share of the remainder proportional to its position.
    const auto Q = roundedTicks(Ts / d * static_cast<double>(*delta));
    // For a cut at 0.5 s of a 2 s clip and a remainder of 400 ticks, Q is 100.
    const auto point = Q ? checkedAdd(*P, *Q) : std::nullopt;
    if (!point || *point < 1) fail(SpeedMapError::Case::invalidRampSegments);
    sourcePoints.push_back(onGrid(*point));
  }

  std::vector<Segment> segments;
  segments.reserve(n - 1);
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const CMTime tl = platform::CMTimeSubtract(times[k + 1], times[k]);
    const CMTime src = platform::CMTimeSubtract(sourcePoints[k + 1], sourcePoints[k]);
    // Rounding or a negative remainder can make two source points meet or cross.
    if (compare(tl, zero()) <= 0 || compare(src, zero()) <= 0) {
      fail(SpeedMapError::Case::invalidRampSegments);
    }
    // Taken from the rounded ranges, not the key rates, so it agrees with the durations stored
    // beside it.
    const double rate = seconds(src) / seconds(tl);
    if (!(rate > 0 && std::isfinite(rate))) fail(SpeedMapError::Case::invalidRampSegments);
    Segment seg;
    seg.timelineRange.start = times[k];
    seg.timelineRange.duration = tl;
    seg.sourceRange.start = sourcePoints[k];
    seg.sourceRange.duration = src;
    seg.effectiveRate = rate;
    segments.push_back(seg);
  }

  const bool countOK = !segments.empty() &&
                       segments.size() <= static_cast<std::size_t>(maximumRampSegments);
  const bool startsAtZero =
      countOK && compare(segments.front().timelineRange.start, zero()) == 0 &&
      compare(segments.front().sourceRange.start, zero()) == 0;
  const bool endsExactly =
      countOK &&
      compare(platform::CMTimeAdd(segments.back().timelineRange.start,
                                  segments.back().timelineRange.duration), D) == 0 &&
      compare(platform::CMTimeAdd(segments.back().sourceRange.start,
                                  segments.back().sourceRange.duration), S) == 0;
  if (!countOK || !startsAtZero || !endsExactly) fail(SpeedMapError::Case::invalidRampSegments);
  return segments;
}

}  // namespace tamrin
