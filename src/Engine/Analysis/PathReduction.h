#pragma once

#include <cstddef>
#include <vector>

namespace tamrin::StabilizationAnalyzer {

// Time-aware Ramer–Douglas–Peucker reduction of a two-axis path: the ascending indices to keep
// so that every dropped sample lies within `tol` of the chord between its kept neighbours,
// interpolated by time and measured per axis (not perpendicular to the chord). The first and
// last samples are always kept; fewer than three samples are all kept. A deviation that is not a
// number is never above `tol`. Callers pass lists of equal length; extra entries of a longer x
// or y are ignored, and a shorter x or y keeps every sample.
std::vector<std::size_t> rdpKeepIndices(const std::vector<double>& times, const std::vector<double>& x,
                                        const std::vector<double>& y, double tol);

}  // namespace tamrin::StabilizationAnalyzer
