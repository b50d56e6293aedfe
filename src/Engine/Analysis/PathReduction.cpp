/*
 * Thins a two-axis path by splitting index ranges at the sample that strays furthest from the
 * straight line between the range's ends. Ranges wait on a stack, splits are recorded as flags,
 * and a last pass turns the flags into ascending indices.
 */
#include "Engine/Analysis/PathReduction.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace tamrin::StabilizationAnalyzer {

std::vector<std::size_t> rdpKeepIndices(const std::vector<double>& times, const std::vector<double>& x,
                                        const std::vector<double>& y, double tol) {
  const std::size_t n = times.size();
  std::vector<std::size_t> all(n);
  std::iota(all.begin(), all.end(), std::size_t{0});
  if (n < 3 || x.size() < n || y.size() < n) return all;

  std::vector<bool> keep(n, false);
  keep[0] = keep[n - 1] = true;
  // An explicit stack: a long path must not recurse once per kept sample.
  std::vector<std::pair<std::size_t, std::size_t>> stack{{0, n - 1}};
  while (!stack.empty()) {
    const auto [s, e] = stack.back();
    stack.pop_back();
    if (e - s <= 1) continue;
    const double span = times[e] - times[s];
    // A deviation that is not a number never wins the comparison, so it is never kept.
    double largest = -std::numeric_limits<double>::infinity();
    std::size_t imax = s + 1;
    for (std::size_t i = s + 1; i < e; ++i) {
      // With times 0, 1, 4 and x 0, 3, 4, u is 0.25, the chord gives 1 and dx is 2. When both ends
      // share one time, u is 0, so samples are measured against the start sample.
      const double u = span != 0 ? (times[i] - times[s]) / span : 0.0;
      const double dx = std::abs(x[i] - (x[s] + (x[e] - x[s]) * u));
      const double dy = std::abs(y[i] - (y[s] + (y[e] - y[s]) * u));
      const double d = std::max(dx, dy);
      if (d > largest) {
        largest = d;
        imax = i;
      }
    }
    if (largest > tol) {
      keep[imax] = true;
      stack.emplace_back(s, imax);
      stack.emplace_back(imax, e);
    }
  }
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < n; ++i) {
    if (keep[i]) kept.push_back(i);
  }
  return kept;
}

}  // namespace tamrin::StabilizationAnalyzer
