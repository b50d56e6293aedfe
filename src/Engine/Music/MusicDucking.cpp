/*
 * Turns a bed's fades and the dialogue ranges into a list of volume points. volumePoints first
 * collects the corner times of the fades and ducks, then multiplies the bed's own level by the
 * duck factor at each of them; the course between points is left to the caller.
 */
#include "Engine/Music/MusicDucking.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tamrin::MusicDucking {

namespace {

double nonNegative(const platform::CMTime& time) {
  const double s = time.seconds();
  return std::isnan(s) || s < 0 ? 0.0 : s;
}

struct Range {
  double start;
  double end;
};

// The bed's level at t before ducking.
float baseLevel(double t, double start, double end, double fadeIn, double fadeOut, float gain) {
  const double d = end - start;
  // When the fades do not fit, the bed rises to full gain at its middle and falls again: 4 s with
  // two 3 s fades peaks at 2 s and stands at half gain at 1 s.
  if (!(d > fadeIn + fadeOut)) {
    const double mid = start + d * 0.5;
    const double ratio = t <= mid ? (t - start) / std::max(mid - start, 1e-9) : (end - t) / std::max(end - mid, 1e-9);
    return gain * static_cast<float>(ratio);
  }
  if (t < start + fadeIn) return fadeIn > 0 ? gain * static_cast<float>((t - start) / fadeIn) : gain;
  if (fadeOut > 0 && t > end - fadeOut) return gain * static_cast<float>((end - t) / fadeOut);
  return gain;
}

// The deepest duck of every range covering t; 1 outside all of them.
double duckFactor(double t, const std::vector<Range>& ranges, double m, double attack, double release) {
  double q = 1;
  for (const Range& r : ranges) {
    // The release tail still belongs to the range, so times up to r.end + release stay in.
    if (t < r.start || t > r.end + release) continue;
    double y = m;
    if (attack > 0 && t < r.start + attack) {
      // With m at 0.2 and a 0.5 s attack, 0.25 s in gives 1 - 0.8 * 0.5 = 0.6.
      y = 1 - (1 - m) * ((t - r.start) / attack);
    } else if (release > 0 && t > r.end) {
      y = m + (1 - m) * ((t - r.end) / release);
    }
    q = std::min(q, y);
  }
  return q;
}

}  // namespace

std::vector<Point> volumePoints(const platform::CMTime& bedStart, const platform::CMTime& bedDuration, float gain,
                                const platform::CMTime& fadeIn, const platform::CMTime& fadeOut,
                                const std::vector<platform::CMTimeRange>& duckRanges, float duckMultiplier,
                                const platform::CMTime& attack, const platform::CMTime& release) {
  const double start = bedStart.seconds();
  const double d = bedDuration.seconds();
  if (!(d > 0) || !std::isfinite(start) || !std::isfinite(d)) return {};
  const double end = start + d;
  const double in = nonNegative(fadeIn);
  const double out = nonNegative(fadeOut);
  const double att = nonNegative(attack);
  const double rel = nonNegative(release);
  const double m = std::isnan(duckMultiplier) ? 1.0 : std::clamp(static_cast<double>(duckMultiplier), 0.0, 1.0);

  // The set sorts the times and drops equal ones, for instance when a fade of 0 puts its corner on
  // the bed's start.
  std::set<double> times = {start, end};
  if (d > in + out) {
    times.insert(start + in);
    times.insert(end - out);
  } else {
    times.insert(start + d * 0.5);
  }
  std::vector<Range> ranges;
  for (const auto& range : duckRanges) {
    const double rs = range.start.seconds();
    const double re = platform::CMTimeAdd(range.start, range.duration).seconds();
    // Written so that a NaN end fails the comparison and is dropped too.
    if (!(rs < re)) continue;
    ranges.push_back({rs, re});
    for (const double t : {rs, rs + att, re, re + rel}) {
      // Corners outside the bed are left out, yet duckFactor still sees the range, so a bed that
      // starts mid-dialogue starts ducked.
      if (t >= start && t <= end) times.insert(t);
    }
  }

  std::vector<Point> points;
  points.reserve(times.size());
  for (const double t : times) {
    double level = baseLevel(t, start, end, in, out, gain);
    if (!ranges.empty()) level *= duckFactor(t, ranges, m, att, rel);
    const float volume = std::isnan(level) ? 0.0f : std::max(0.0f, static_cast<float>(level));
    points.push_back({platform::CMTimeMakeWithSeconds(t, 600), volume});
  }
  return points;
}

}  // namespace tamrin::MusicDucking
